#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from the service (object and container names, display names, values) on its way into
// a widget. Labels and tool tips take a string that looks like markup for rich text, so a
// name such as "<h1>Invoice.pdf" or "<img src=file:…>" would be drawn as markup; these show
// it exactly as written.
class ServerText
{
public:
    // Makes label show its text as written, this text and every later one.
    static void setLabelText(QLabel& label, const QString& text);
    // A new label that shows its text as written, for a dialog to take over (a progress
    // dialog's label).
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    // The text as a tool tip (setToolTip, Qt::ToolTipRole) reads it: shown as written;
    // empty, so no tip, for empty text.
    static QString toolTip(const QString& text);
};
