#pragma once

#include <QByteArray>
#include <QString>

#include "support/ScriptedReplyServer.h"

// A loopback HTTP server that answers one connection with a fixed reply and closes it;
// gives up after a few seconds without a client. For running single requests against a
// known reply.
class OneReplyServer
{
public:
    explicit OneReplyServer(QByteArray reply) : m_server({std::move(reply)}) {}

    QString url(const QString& path) const { return m_server.url(path); }
    // The request line and headers received, once the reply was sent.
    QByteArray requestHead() const
    {
        const std::vector<QByteArray> heads = m_server.requestHeads();
        return heads.empty() ? QByteArray() : heads.front();
    }

private:
    ScriptedReplyServer m_server;
};
