/*
 * Shows the status menu behind a button in a window of its own, and turns a request to close that
 * window into minimising it.
 */
#include "app/desktop/OrvaneStatusWindow.h"

#include <QCloseEvent>
#include <QMenu>

#include "ui_OrvaneStatusWindow.h"

OrvaneStatusWindow::OrvaneStatusWindow(QMenu* statusMenu, const QIcon& icon, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::OrvaneStatusWindow>())
{
    m_ui->setupUi(this);
    m_ui->iconLabel->setPixmap(icon.pixmap(18, 18));
    // The button does not take ownership of the menu.
    m_ui->menuButton->setMenu(statusMenu);
    setWindowIcon(icon);
}

OrvaneStatusWindow::~OrvaneStatusWindow() = default;

QPushButton* OrvaneStatusWindow::menuButton() const
{
    return m_ui->menuButton;
}

void OrvaneStatusWindow::closeEvent(QCloseEvent* event)
{
    // The menu must stay reachable while the application runs; Quit is in it.
    event->ignore();
    showMinimized();
}
