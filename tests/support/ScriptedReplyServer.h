#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "LoopbackPort.h"

// A loopback HTTP server that answers the connections it gets, in order, each with the next
// of a list of fixed replies, and then closes it. For reply shapes the storage service never
// gives (a server that ignores If-Range, header bytes that are not UTF-8). Gives up after a
// few seconds without a client; the destructor stops it at once.
class ScriptedReplyServer
{
public:
    explicit ScriptedReplyServer(std::vector<QByteArray> replies);
    ~ScriptedReplyServer();
    ScriptedReplyServer(const ScriptedReplyServer&) = delete;
    ScriptedReplyServer& operator=(const ScriptedReplyServer&) = delete;

    QString url(const QString& path) const;
    // The request line and headers of each request answered so far.
    std::vector<QByteArray> requestHeads() const;

private:
    void serve();
    // Waits until fd is readable; false on time-out or when the server stops.
    bool waitReadable(int fd) const;

    const std::vector<QByteArray> m_replies;
    const LoopbackPort m_port{LoopbackPort::Silent};
    int m_stopPipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_requestHeads; // guarded by m_mutex
    std::thread m_thread;                   // last: starts once the rest is set up
};
