#include "app/OrvaneBrowserPlaceholder.h"

OrvaneBrowserPlaceholder::OrvaneBrowserPlaceholder() : m_window(std::make_unique<QMainWindow>())
{
    m_window->setWindowTitle(QStringLiteral("Orvane"));
    m_window->resize(900, 600);
}

OrvaneBrowserPlaceholder::~OrvaneBrowserPlaceholder() = default;

void OrvaneBrowserPlaceholder::setOrvaneAccountManager(
    const std::shared_ptr<OrvaneAccount>& account)
{
    m_account = account;
}

void OrvaneBrowserPlaceholder::setOrvane(const QelOrvanePtr& orvane)
{
    if (orvane) m_orvane = orvane;
}

bool OrvaneBrowserPlaceholder::operationsPending() const
{
    return false;
}

void OrvaneBrowserPlaceholder::resetBrowser()
{
    m_orvane.reset();
}

void OrvaneBrowserPlaceholder::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OrvaneBrowserPlaceholder::closeWindow()
{
    m_window->close();
}
