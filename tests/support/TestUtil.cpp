/*
 * Helpers for tests on the GUI thread: waiting for asynchronous work, running the application's
 * loop for its exit status, comparing a label's drawing and reading a file. The waiting helpers
 * pump events for up to 10 ms, then sleep 1 ms, so queued slots and timers run meanwhile.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QThread>
#include <QTimer>

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() does not carry out deleteLater(), so a condition that waits for an
        // object to go needs this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

int runApplicationUntilExit(const std::function<void()>& whileRunning, int timeoutMs)
{
    // Timers of this frame: neither may fire into a later test's event loop.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, whileRunning);
    start.start(0);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(timeoutMs);
    return QCoreApplication::exec();
}

void processEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

bool drawsTextAsTyped(QLabel& label)
{
    label.resize(400, 60);
    const QImage shown = label.grab().toImage();
    const Qt::TextFormat format = label.textFormat();
    // Same label, same size: only the format differs between the two images, and it is put back
    // afterwards.
    label.setTextFormat(Qt::PlainText);
    const QImage plain = label.grab().toImage();
    label.setTextFormat(format);
    return shown == plain;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
