#pragma once

#include <QRect>

class QWidget;

// Keeps the application's windows inside the screen's available area (without panels and
// docks), whatever size their layout asks for or where they were left.
class OrvaneWindowPlacement
{
public:
    OrvaneWindowPlacement() = delete;

    // The frame moved, and shrunk where it is larger, to lie inside available.
    static QRect fitted(const QRect& frame, const QRect& available);
    // Fits the window into its screen, then shows, raises and activates it.
    static void showInsideScreen(QWidget* window);
    // Fits the window into its screen as it stands (its frame as far as known).
    static void fitIntoScreen(QWidget* window);
};
