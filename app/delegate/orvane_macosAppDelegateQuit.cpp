// Quitting, account switching, account removal and the open-at-login setting.
#include "app/delegate/orvane_macosAppDelegate.h"

#include <utility>

#include <QAction>
#include <QCoreApplication>

#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/desktop/OrvaneLoginItems.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneAccount.h"

bool orvane_macosAppDelegate::proceedDespitePendingOperations(const QString& text)
{
    if (!orvaneBrowserController()->operationsPending()) return true;
    return UserPrompt::question(QStringLiteral("Pending Operations"), text,
                                {QStringLiteral("OK"), QStringLiteral("Cancel")}) != 1;
}

bool orvane_macosAppDelegate::applicationShouldTerminate()
{
    // Saved before the question: a cancelled quit has saved the list too.
    saveOrvaneAccounts();
    if (!proceedDespitePendingOperations(
            QStringLiteral("There are pending operations in the browser, do you want to quit "
                           "and cancel them?")))
        return false;
    m_loginItems.reset();
    return true;
}

bool orvane_macosAppDelegate::sessionEnds(bool mayAsk)
{
    if (mayAsk) return applicationShouldTerminate();
    saveOrvaneAccounts();
    return true;
}

void orvane_macosAppDelegate::requestQuit()
{
    if (applicationShouldTerminate()) quitWhenLoginsEnded();
}

void orvane_macosAppDelegate::quitOnSignal()
{
    // Before start-up read the stored list, saving would replace it with an empty one.
    if (m_accountsLoaded) saveOrvaneAccounts();
    m_loginItems.reset();
    quitWhenLoginsEnded();
}

void orvane_macosAppDelegate::quitWhenLoginsEnded()
{
    if (m_manualLogins > 0) {
        m_quitWhenLoginsEnd = true;
        return;
    }
    // Not quit(): that first closes every window, and a window that refuses (the status
    // window, the preferences before a login) would cancel it. The decision is made.
    QCoreApplication::exit(0);
}

void orvane_macosAppDelegate::manualLoginStarted()
{
    ++m_manualLogins;
}

void orvane_macosAppDelegate::manualLoginEnded()
{
    if (m_manualLogins == 0 || --m_manualLogins > 0) return;
    if (std::exchange(m_saveWhenLoginsEnd, false)) saveOrvaneAccounts();
    if (std::exchange(m_quitWhenLoginsEnd, false)) quitWhenLoginsEnded();
}

void orvane_macosAppDelegate::menuChangeOrvaneAccount(const std::shared_ptr<OrvaneAccount>& account)
{
    if (!account || !account->active() || account == currentOrvaneAccount() ||
        !m_orvaneAccounts.contains(account))
        return;
    if (!proceedDespitePendingOperations(
            QStringLiteral("There are pending operations in the browser, do you want to change "
                           "accounts and cancel them?")))
        return;
    endPendingWebLogins();
    setCurrentOrvaneAccount(account);
    orvaneBrowserController()->setOrvaneAccountManager(account);
    showOrvaneBrowser();
    orvaneBrowserController()->setOrvane(account->orvane());
}

void orvane_macosAppDelegate::endPendingWebLogins(const std::shared_ptr<OrvaneAccount>& except)
{
    for (const auto& account : m_orvaneAccounts)
        if (account != except) account->endPendingWebLogin();
}

void orvane_macosAppDelegate::removedOrvaneAccount(const std::shared_ptr<OrvaneAccount>& account)
{
    if (!account) return;
    if (account == currentOrvaneAccount()) {
        for (const auto& candidate : m_orvaneAccounts) {
            if (!candidate->active()) continue;
            setCurrentOrvaneAccount(candidate);
            orvaneBrowserController()->setOrvaneAccountManager(candidate);
            orvaneBrowserController()->setOrvane(candidate->orvane());
            break;
        }
    }
    if (account == currentOrvaneAccount()) {
        // No logged-in account is left.
        m_activated = false;
        orvaneBrowserController()->closeWindow();
        orvaneBrowserController()->resetBrowser();
        const auto first = m_orvaneAccounts.isEmpty() ? nullptr : m_orvaneAccounts.first();
        setCurrentOrvaneAccount(first);
        orvaneBrowserController()->setOrvaneAccountManager(first);
    }
    if (account == m_syncOrvaneAccount) m_syncOrvaneAccount.reset();
}

void orvane_macosAppDelegate::openLoginItems()
{
    if (m_loginItems) return;
    m_loginItems = OrvaneLoginItems::open(m_environment.executablePath);
    if (!m_loginItems) return;
    connect(m_loginItems.get(), &OrvaneLoginItems::changed, this,
            &orvane_macosAppDelegate::loginItemsChanged);
    // With the setting still inactive this only records whether the application is listed.
    loginItemsChanged();
    setOpenAtLoginEnabled(true);
}

void orvane_macosAppDelegate::setOpenAtLogin(bool openAtLogin)
{
    if (m_openAtLoginEnabled && openAtLogin != m_openAtLogin && m_loginItems) {
        const bool listed = m_loginItems->containsApplication();
        if (openAtLogin && !listed) m_loginItems->insertApplication();
        if (!openAtLogin && listed) m_loginItems->removeApplication();
    }
    m_openAtLogin = openAtLogin;
    if (m_openAtLoginAction) m_openAtLoginAction->setChecked(openAtLogin);
    emit openAtLoginChanged(openAtLogin);
}

void orvane_macosAppDelegate::loginItemsChanged()
{
    if (!m_loginItems) return;
    const bool listed = m_loginItems->containsApplication();
    if (listed && !(m_openAtLogin && m_openAtLoginEnabled))
        setOpenAtLogin(true);
    else if (!listed && (m_openAtLogin || !m_openAtLoginEnabled))
        setOpenAtLogin(false);
}
