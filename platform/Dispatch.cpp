#include "platform/Dispatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtDebug>

#include "platform/GrowingThreadPool.h"

namespace {

// Hands fn to the GUI thread; without an application there is none, so fn is dropped.
void invokeOnGuiThread(std::function<void()> fn, Qt::ConnectionType type, const char* caller)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("Dispatch::%s: no application, work dropped", caller);
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), type);
}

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
    invokeOnGuiThread(std::move(fn), Qt::QueuedConnection, "mainAsync");
}

void mainSync(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    // Returns also when the application goes away before running fn: the pending call is
    // then destroyed, which releases the caller.
    invokeOnGuiThread(std::move(fn), Qt::BlockingQueuedConnection, "mainSync");
}

void globalAsync(std::function<void()> fn)
{
    GrowingThreadPool::global().start(std::move(fn));
}

} // namespace Dispatch
