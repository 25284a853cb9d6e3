#pragma once

#include <mutex>
#include <thread>

#include <QByteArray>
#include <QString>

#include "LoopbackPort.h"

// A loopback HTTP server that answers one connection with a fixed reply and closes it;
// gives up after a few seconds without a client. For running single requests against a
// known reply.
class OneReplyServer
{
public:
    explicit OneReplyServer(QByteArray reply);
    ~OneReplyServer();
    OneReplyServer(const OneReplyServer&) = delete;
    OneReplyServer& operator=(const OneReplyServer&) = delete;

    QString url(const QString& path) const;
    // The request line and headers received, once the reply was sent.
    QByteArray requestHead() const;

private:
    void serve();

    const QByteArray m_reply;
    const LoopbackPort m_port{LoopbackPort::Silent};
    mutable std::mutex m_mutex;
    QByteArray m_requestHead; // guarded by m_mutex
    std::thread m_thread;
};
