#include "TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QThread>

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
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
    label.setTextFormat(Qt::PlainText);
    const QImage plain = label.grab().toImage();
    label.setTextFormat(format);
    return shown == plain;
}
