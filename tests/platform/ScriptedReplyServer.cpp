/*
 * Serves a fixed list of raw HTTP replies on a loopback port, one connection per reply and in list
 * order, from a thread of its own. The constructor is listening before it starts that thread, so
 * url() can be used at once. For each connection serve() stores the request head under the mutex,
 * sends the reply and closes. The destructor wakes the thread through a pipe and joins it.
 */
#include "ScriptedReplyServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kWaitMilliseconds = 5000;
} // namespace

ScriptedReplyServer::ScriptedReplyServer(std::vector<QByteArray> replies)
    : m_replies(std::move(replies))
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_socket, 8);
    // poll ignores negative descriptors, so without a pipe the waits still work and end by their
    // timeout.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) m_stopPipe[0] = m_stopPipe[1] = -1;
    m_thread = std::thread([this] { serve(); });
}

ScriptedReplyServer::~ScriptedReplyServer()
{
    // The byte is never read, so the pipe stays readable and every later wait fails too. The
    // descriptors are closed only after the join, as the thread uses them until then.
    if (m_stopPipe[1] >= 0) (void)::write(m_stopPipe[1], "x", 1);
    m_thread.join();
    for (const int fd : {m_socket, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0) ::close(fd);
}

QString ScriptedReplyServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

std::vector<QByteArray> ScriptedReplyServer::requestHeads() const
{
    std::lock_guard lock(m_mutex);
    return m_requestHeads;
}

bool ScriptedReplyServer::waitReadable(int fd) const
{
    pollfd entries[] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // False on timeout, on error, and on a stop request even if fd is readable as well.
    return ::poll(entries, 2, kWaitMilliseconds) > 0 && (entries[0].revents & POLLIN) &&
           !(entries[1].revents & POLLIN);
}

void ScriptedReplyServer::serve()
{
    for (const QByteArray& reply : m_replies) {
        if (!waitReadable(m_socket)) return;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n") && waitReadable(client)) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, got);
        }
        {
            // Stored before the reply goes out, so a client that has its reply will find its head
            // in requestHeads().
            std::lock_guard lock(m_mutex);
            m_requestHeads.push_back(head.left(head.indexOf("\r\n\r\n")));
        }
        for (qsizetype sent = 0; sent < reply.size();) {
            // May send just part of the reply, hence the loop. MSG_NOSIGNAL turns a connection
            // closed by the client into an error instead of a SIGPIPE that would end the process.
            const ssize_t wrote = ::send(client, reply.constData() + sent,
                                         static_cast<size_t>(reply.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += wrote;
        }
        ::close(client);
    }
}
