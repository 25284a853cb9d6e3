/*
 * Serves fixed replies from a thread of its own, one connection at a time. The thread starts in
 * the constructor and ends after the last reply, on a time-out or when the destructor writes to
 * the stop pipe. Recorded request heads are shared with the test under the mutex.
 */
#include "ScriptedReplyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kWaitMilliseconds = 5000;
} // namespace

ScriptedReplyServer::ScriptedReplyServer(std::vector<QByteArray> replies)
    : m_replies(std::move(replies))
{
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) m_stopPipe[0] = m_stopPipe[1] = -1;
    m_thread = std::thread([this] { serve(); });
}

ScriptedReplyServer::~ScriptedReplyServer()
{
    // The byte is never read, so the pipe stays readable and every later wait ends at once too.
    if (m_stopPipe[1] >= 0) (void)::write(m_stopPipe[1], "x", 1);
    // Join before closing, since the thread may still be polling these descriptors.
    m_thread.join();
    for (const int fd : m_stopPipe)
        if (fd >= 0) ::close(fd);
}

QString ScriptedReplyServer::url(const QString& path) const
{
    return m_port.url(path);
}

std::vector<QByteArray> ScriptedReplyServer::requestHeads() const
{
    std::lock_guard lock(m_mutex);
    return m_requestHeads;
}

bool ScriptedReplyServer::waitReadable(int fd) const
{
    pollfd entries[] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // A stop request wins even when fd is readable as well.
    return ::poll(entries, 2, kWaitMilliseconds) > 0 && (entries[0].revents & POLLIN) &&
           !(entries[1].revents & POLLIN);
}

void ScriptedReplyServer::serve()
{
    for (const QByteArray& reply : m_replies) {
        if (!waitReadable(m_port.socket())) return;
        const int client = ::accept4(m_port.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        QByteArray head;
        char buffer[4096];
        // A request head may arrive in several pieces, so reading goes on until its blank line.
        while (!head.contains("\r\n\r\n") && waitReadable(client)) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, got);
        }
        {
            // Recorded before the reply is sent, so a client that has its reply finds its request
            // listed.
            std::lock_guard lock(m_mutex);
            m_requestHeads.push_back(head.left(head.indexOf("\r\n\r\n")));
        }
        // send() may take only part of the reply. MSG_NOSIGNAL turns a closed connection into an
        // error instead of a SIGPIPE that would end the process.
        for (qsizetype sent = 0; sent < reply.size();) {
            const ssize_t wrote = ::send(client, reply.constData() + sent,
                                         static_cast<size_t>(reply.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += wrote;
        }
        ::close(client);
    }
}
