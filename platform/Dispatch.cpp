#include "platform/Dispatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtDebug>

#include "platform/GrowingThreadPool.h"
#include "platform/HandOff.h"

namespace {

// Hands fn to the GUI thread; without an application there is none, so fn is dropped.
template <typename Fn> void invokeOnGuiThread(Fn fn, Qt::ConnectionType type, const char* caller)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("Dispatch::%s: no application, work dropped", caller);
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), type);
}

#ifdef ORVANE_THREAD_SANITIZER
// Released by the last copy of the posted work, whether it ran or was dropped unrun (the
// application went away), as Qt's own blocking call is.
struct SyncWaiter
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};
class SyncRelease
{
public:
    explicit SyncRelease(std::shared_ptr<SyncWaiter> waiter) : m_waiter(std::move(waiter)) {}
    SyncRelease(const SyncRelease&) = delete;
    SyncRelease& operator=(const SyncRelease&) = delete;
    ~SyncRelease()
    {
        std::lock_guard lock(m_waiter->mutex);
        m_waiter->finished = true;
        m_waiter->done.notify_all();
    }

private:
    std::shared_ptr<SyncWaiter> m_waiter;
};
#endif

} // namespace

namespace Dispatch {

bool isMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void requireMainThread(const char* what)
{
    if (!isMainThread()) qFatal("%s: called off the GUI thread", what);
}

void mainAsync(std::function<void()> fn)
{
    invokeOnGuiThread(HandOff::announced(std::move(fn)), Qt::QueuedConnection, "mainAsync");
}

void mainSync(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
#ifdef ORVANE_THREAD_SANITIZER
    // Qt's blocking call waits on a semaphore the sanitizer cannot see; this one it can.
    auto waiter = std::make_shared<SyncWaiter>();
    {
        auto release = std::make_shared<SyncRelease>(waiter);
        invokeOnGuiThread(HandOff::announced([fn = std::move(fn), release] { fn(); }),
                          Qt::QueuedConnection, "mainSync");
    }
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
#else
    // Returns also when the application goes away before running fn: the pending call is
    // then destroyed, which releases the caller.
    invokeOnGuiThread(std::move(fn), Qt::BlockingQueuedConnection, "mainSync");
#endif
}

void globalAsync(std::function<void()> fn)
{
    GrowingThreadPool::global().start(std::move(fn));
}

} // namespace Dispatch
