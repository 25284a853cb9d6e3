/*
 * Fits window frames into the screen's available area by shrinking them first and moving them
 * second. showInsideScreen() does so twice, before showing and again from the event loop, when the
 * real frame may be known.
 */
#include "app/desktop/OrvaneWindowPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QRect OrvaneWindowPlacement::fitted(const QRect& frame, const QRect& available)
{
    const QSize size = frame.size().boundedTo(available.size());
    // right() is the last column inside, hence the + 1. With columns 0 to 1919 available, a frame
    // 400 wide at x 1800 moves to 1520. Bounding the size first keeps the upper limit from falling
    // below the lower, which std::clamp requires.
    const int x = std::clamp(frame.x(), available.left(), available.right() + 1 - size.width());
    const int y = std::clamp(frame.y(), available.top(), available.bottom() + 1 - size.height());
    return {QPoint(x, y), size};
}

void OrvaneWindowPlacement::fitIntoScreen(QWidget* window)
{
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QRect target = fitted(frame, screen->availableGeometry());
    if (target == frame) return;
    // resize() takes the size without the frame, so the frame's margins are subtracted from the
    // target.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    if (target.size() != frame.size()) window->resize(target.size().shrunkBy(margins));
    // A window's position is that of its frame.
    window->move(target.topLeft());
}

void OrvaneWindowPlacement::showInsideScreen(QWidget* window)
{
    if (!window) return;
    // The layout settles its size when first shown; the frame is known once the window
    // manager has framed it.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
    fitIntoScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    QTimer::singleShot(0, window,
                       [guarded = QPointer<QWidget>(window)] { fitIntoScreen(guarded); });
}
