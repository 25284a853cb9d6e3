#include "tree/info/OrvaneInspectorPane.h"

#include <QToolButton>
#include <QWidget>

OrvaneInspectorPane::OrvaneInspectorPane(QToolButton* toggle, QWidget* content)
    : QObject(toggle), m_toggle(toggle), m_content(content)
{
    // Not checkable: a checked tool button is drawn pressed, so an open pane's toggle would
    // look like a different control from a closed one's. The arrow tells the state.
    connect(m_toggle, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    setCollapsed(m_collapsed);
}

bool OrvaneInspectorPane::isCollapsed() const
{
    return m_collapsed;
}

void OrvaneInspectorPane::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_toggle->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    m_content->setVisible(!collapsed);
}
