#include "platform/Dispatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtDebug>

#include "platform/GrowingThreadPool.h"

namespace Dispatch {

bool isMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void mainAsync(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("Dispatch::mainAsync: no application, work dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void mainSync(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("Dispatch::mainSync: no application, work dropped");
        return;
    }
    // Returns also when the application goes away before running fn: the pending call is
    // then destroyed, which releases the caller.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::BlockingQueuedConnection);
}

void globalAsync(std::function<void()> fn)
{
    GrowingThreadPool::global().start(std::move(fn));
}

} // namespace Dispatch
