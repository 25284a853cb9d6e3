// The bookkeeping of a request queue as it grows: 4,000, 16,000 and 64,000 requests queued
// suspended, then drained against a local server that answers at once, and as many queued
// and reset. Prints the time per request of each size and its ratio to the smallest size
// (target: draining at most 1.5x per request at 64,000). Adding and resetting run on the
// calling thread and are timed in its CPU time, so that a busy machine's preemptions do not
// count.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"

namespace {

constexpr int kSizes[] = {4000, 16000, 64000};
constexpr int kRounds = 3;
constexpr double kTarget = 1.5;

// Answers every request on every connection at once with an empty 200, keeping the
// connections open.
class ImmediateServer
{
public:
    ImmediateServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 64);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~ImmediateServer()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (const int fd : m_clients)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& thread : m_connections)
            thread.join();
        for (const int fd : m_clients)
            ::close(fd);
        ::close(m_socket);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(m_mutex);
            m_clients.push_back(client);
            m_connections.emplace_back([client] { answer(client); });
        }
    }

    static void answer(int client)
    {
        static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        std::vector<char> pending;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) return;
            pending.insert(pending.end(), buffer, buffer + got);
            // Requests carry no body here: each blank line ends one.
            for (;;) {
                static const char kEnd[] = "\r\n\r\n";
                const auto end = std::search(pending.begin(), pending.end(), kEnd, kEnd + 4);
                if (end == pending.end()) break;
                pending.erase(pending.begin(), end + 4);
                if (::send(client, kReply, sizeof kReply - 1, MSG_NOSIGNAL) < 0) return;
            }
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<int> m_clients;             // guarded by m_mutex
    std::vector<std::thread> m_connections; // guarded by m_mutex
    std::thread m_acceptor;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing
{
    double add = 0;   // seconds to queue them all
    double drain = 0; // seconds from go() until the last one completed
    double reset = 0; // seconds to reset a queue holding them all
};

std::vector<HttpRequestPtr> makeRequests(const ImmediateServer& server, int count)
{
    std::vector<HttpRequestPtr> requests;
    requests.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto request = HttpRequest::create(server.url(QStringLiteral("/c/o%1").arg(i)));
        // A few priorities, as a sync run mixes them.
        request->setQueuePriority((i % 3) * 4);
        requests.push_back(std::move(request));
    }
    return requests;
}

bool measure(const ImmediateServer& server, int count, Timing& best)
{
    Timing timing;
    QElapsedTimer timer;
    {
        const auto requests = makeRequests(server, count);
        auto queue = HttpRequestQueue::create();
        const double addStart = threadSeconds();
        for (const auto& request : requests)
            queue->addOperation(request);
        timing.add = threadSeconds() - addStart;
        timer.start();
        queue->go();
        queue->waitUntilAllOperationsAreFinished();
        timing.drain = timer.nsecsElapsed() / 1e9;
        for (const auto& request : requests)
            if (request->error() || request->responseStatusCode() != 200) {
                std::fprintf(stderr, "a request failed: %s\n",
                             request->error() ? qPrintable(request->error()->description) : "");
                return false;
            }
    }
    {
        const auto requests = makeRequests(server, count);
        auto queue = HttpRequestQueue::create();
        for (const auto& request : requests)
            queue->addOperation(request);
        const double resetStart = threadSeconds();
        queue->reset();
        timing.reset = threadSeconds() - resetStart;
        if (queue->requestsCount() != 0) return false;
    }
    best.add = best.add == 0 ? timing.add : std::min(best.add, timing.add);
    best.drain = best.drain == 0 ? timing.drain : std::min(best.drain, timing.drain);
    best.reset = best.reset == 0 ? timing.reset : std::min(best.reset, timing.reset);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ImmediateServer server;
    std::vector<Timing> timings(std::size(kSizes));
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < std::size(kSizes); ++i)
            if (!measure(server, kSizes[i], timings[i])) return 1;

    auto perRequest = [](double seconds, int count) { return seconds / count * 1e6; };
    bool ok = true;
    std::printf("%8s %14s %14s %14s %12s %12s\n", "requests", "add us/req", "drain us/req",
                "reset us/req", "drain ratio", "reset ratio");
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const double drainRatio = (timings[i].drain / kSizes[i]) / (timings[0].drain / kSizes[0]);
        const double resetRatio = (timings[i].reset / kSizes[i]) / (timings[0].reset / kSizes[0]);
        std::printf("%8d %14.2f %14.2f %14.2f %12.2f %12.2f\n", kSizes[i],
                    perRequest(timings[i].add, kSizes[i]), perRequest(timings[i].drain, kSizes[i]),
                    perRequest(timings[i].reset, kSizes[i]), drainRatio, resetRatio);
        if (i + 1 == std::size(kSizes)) ok = drainRatio <= kTarget;
    }
    std::printf("draining per request at %d vs %d: target <= %.2f  %s\n", kSizes[2], kSizes[0],
                kTarget, ok ? "ok" : "BELOW TARGET");
    return 0;
}
