// The web login's return through the application's URL scheme.
#include "app/delegate/orvane_macosAppDelegate.h"

#include <unistd.h>

#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/desktop/OrvaneDesktopEntry.h"
#include "app/delegate/OrvaneLoginReturnURL.h"
#include "app/delegate/OrvanePreferencesAccess.h"
#include "client/QelOrvaneRequest.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"

bool orvane_macosAppDelegate::handleArguments(const QStringList& arguments)
{
    bool handled = false;
    const QString prefix = OrvaneDesktopEntry::kUrlScheme + QLatin1Char(':');
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix, Qt::CaseInsensitive)) continue;
        handleAppleEvent(argument);
        handled = true;
    }
    return handled;
}

void orvane_macosAppDelegate::handleAppleEvent(const QString& urlText)
{
    const auto url = OrvaneLoginReturnURL::parse(urlText);
    if (!url) return;
    const auto name = QelOrvaneRequest::decodeFromPercentEscape(url->lastPathComponent);
    const auto dictionary = orvaneAccountsDictionary();
    const std::shared_ptr<OrvaneAccount> account =
        name && dictionary ? dictionary->account(*name) : nullptr;
    // Compared as text: the host names the process the login was started from.
    const QString processIdentifier = QString::number(::getpid());
    if (url->host != processIdentifier || !account || !url->query) return;

    const auto user = OrvaneLoginReturnURL::queryValue(*url->query, QStringLiteral("user"));
    if (!user) return;
    const auto token = OrvaneLoginReturnURL::queryValue(*url->query, QStringLiteral("token"));
    if (!token || user->isEmpty() || token->isEmpty()) return;
    // Anyone can open this URL: only a web login this account started here, a short while
    // ago, is completed, and only once.
    if (!account->consumePendingWebLogin(m_environment.now())) return;

    account->authenticateWithServerURL(std::nullopt, *user, *token);
    saveOrvaneAccounts();
    OrvanePreferencesAccess* preferences = orvanePreferencesController();
    if (preferences->selectedOrvaneAccount() == account) {
        preferences->setAuthUser(account->authUser().value_or(QString()));
        preferences->setAuthToken(account->authToken().value_or(QString()));
    }
    m_activated = true;
    if (account == currentOrvaneAccount()) {
        showOrvaneBrowser();
        orvaneBrowserController()->setOrvane(account->orvane());
    }
}
