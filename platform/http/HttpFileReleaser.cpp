#include "platform/http/HttpFileReleaser.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {
constexpr int kThreads = 4;
// Beyond this many waiting, the caller closes the descriptor itself: a disk that cannot keep
// up must not use up the process's descriptors.
constexpr std::size_t kMaxPending = 64;

struct Releaser
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<int> pending; // guarded by mutex
    int threads = 0;         // guarded by mutex

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return !pending.empty(); });
            const int fd = pending.front();
            pending.pop_front();
            lock.unlock();
            ::close(fd);
            lock.lock();
        }
    }
};

Releaser& releaser()
{
    // Never destroyed: its threads wait on it until the process ends, which closes whatever
    // is still pending.
    static Releaser* const shared = new Releaser;
    return *shared;
}
} // namespace

void HttpFileReleaser::release(int fd)
{
    if (fd < 0) return;
    Releaser& r = releaser();
    {
        std::unique_lock lock(r.mutex);
        if (r.pending.size() >= kMaxPending) {
            lock.unlock();
            ::close(fd);
            return;
        }
        r.pending.push_back(fd);
        for (; r.threads < kThreads; ++r.threads)
            std::thread([&r] { r.run(); }).detach();
    }
    r.wake.notify_one();
}
