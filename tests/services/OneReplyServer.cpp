#include "OneReplyServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMilliseconds = 5000;

bool waitReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, kWaitMilliseconds) == 1;
}

} // namespace

OneReplyServer::OneReplyServer(QByteArray reply) : m_reply(std::move(reply))
{
    m_thread = std::thread([this] { serve(); });
}

OneReplyServer::~OneReplyServer()
{
    m_thread.join();
}

QString OneReplyServer::url(const QString& path) const
{
    return m_port.url(path);
}

QByteArray OneReplyServer::requestHead() const
{
    std::lock_guard lock(m_mutex);
    return m_requestHead;
}

void OneReplyServer::serve()
{
    if (!waitReadable(m_port.socket())) return;
    const int client = ::accept4(m_port.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    QByteArray head;
    char buffer[4096];
    while (!head.contains("\r\n\r\n") && waitReadable(client)) {
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, got);
    }
    {
        std::lock_guard lock(m_mutex);
        m_requestHead = head.left(head.indexOf("\r\n\r\n"));
    }
    for (qsizetype sent = 0; sent < m_reply.size();) {
        const ssize_t wrote =
            ::write(client, m_reply.constData() + sent, static_cast<size_t>(m_reply.size() - sent));
        if (wrote <= 0) break;
        sent += wrote;
    }
    ::close(client);
}
