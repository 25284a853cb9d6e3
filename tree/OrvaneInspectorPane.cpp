/*
 * Ties a checkable tool button to a content widget: checked means open, and a click or a call to
 * setCollapsed() updates button, arrow and visibility alike.
 */
#include "tree/OrvaneInspectorPane.h"

#include <QToolButton>
#include <QWidget>

OrvaneInspectorPane::OrvaneInspectorPane(QToolButton* toggle, QWidget* content)
    : QObject(toggle), m_toggle(toggle), m_content(content)
{
    m_toggle->setCheckable(true);
    connect(m_toggle, &QToolButton::toggled, this, [this](bool open) { setCollapsed(!open); });
}

bool OrvaneInspectorPane::isCollapsed() const
{
    return !m_toggle->isChecked();
}

void OrvaneInspectorPane::setCollapsed(bool collapsed)
{
    // setChecked() emits toggled, which enters this method again; the nested call finds the state
    // already right and stops there.
    if (m_toggle->isChecked() == collapsed) m_toggle->setChecked(!collapsed);
    m_toggle->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    m_content->setVisible(!collapsed);
}
