/*
 * Supplies a loopback URL that refuses connections, and a log of which handler ended each watched
 * request. A test passes a request to watch under a tag of its own, lets it end, then compares
 * tags() or the entries with the expected order.
 */
#include "HttpTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>

QString refusedUrl(const QString& path)
{
    // Bind an ephemeral port and close it again: nothing listens there afterwards.
    static const int port = [] {
        // The lambda initialises a function-local static, so the port is picked on the first call
        // and reused by later ones.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

void HandlerLog::watch(const HttpRequestPtr& request, const QString& tag)
{
    // Both handlers capture this, so the log must stay alive and in place until the request has
    // ended.
    request->setFinishedHandler([this, tag](const HttpRequestPtr&) {
        entries.push_back({tag, false, std::nullopt});
    });
    request->setFailedHandler([this, tag](const HttpRequestPtr& r) {
        entries.push_back({tag, true, r->error() ? std::optional(r->error()->kind) : std::nullopt});
    });
}

QStringList HandlerLog::tags() const
{
    QStringList result;
    for (const auto& entry : entries)
        result.append(entry.tag);
    return result;
}
