#pragma once

#include <QObject>

class QToolButton;
class QWidget;

// A collapsible pane of an information window: a toggle button over the pane's content.
// Collapsing is immediate (no animation). Parented to the button.
class OrvaneInspectorPane : public QObject
{
    Q_OBJECT

public:
    OrvaneInspectorPane(QToolButton* toggle, QWidget* content);

    bool isCollapsed() const;
    void setCollapsed(bool collapsed);

private:
    QToolButton* m_toggle;
    QWidget* m_content;
    bool m_collapsed = false; // GUI thread
};
