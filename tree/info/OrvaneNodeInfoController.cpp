#include "tree/info/OrvaneNodeInfoController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>

#include "tree/nodes/OrvaneNode.h"

OrvaneNodeInfoController::OrvaneNodeInfoController(QWidget* parent) : QDialog(parent)
{
    setModal(false);
}

OrvaneNodeInfoController::~OrvaneNodeInfoController() = default;

void OrvaneNodeInfoController::endEditing()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus))) return;
    // An open cell editor commits through its delegate when it loses focus, a line edit
    // says editingFinished: taking the focus away ends either.
    focus->clearFocus();
    setFocus(Qt::OtherFocusReason);
}

void OrvaneNodeInfoController::showAndActivate()
{
    show();
    raise();
    activateWindow();
}

void OrvaneNodeInfoController::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted()) tellNodeWillClose();
}

void OrvaneNodeInfoController::done(int result)
{
    QDialog::done(result);
    tellNodeWillClose();
}

void OrvaneNodeInfoController::tellNodeWillClose()
{
    if (const std::shared_ptr<OrvaneNode> node = m_node.lock()) node->orvaneNodeInfoWillClose(this);
}
