// The check for a newer release.
#include "app/delegate/orvane_macosAppDelegate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "app/delegate/OrvaneUpdatePropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/UserPrompt.h"
#include "platform/Workspace.h"
#include "platform/http/HttpRequest.h"

bool orvane_macosAppDelegate::checkForUpdatesCalledFromMenu() const
{
    std::lock_guard lock(m_updateMutex);
    return m_checkForUpdatesCalledFromMenu;
}

QString orvane_macosAppDelegate::updateURL() const
{
    const auto stored = m_userDefaults->stringForKey(kUpdateURLKey);
    return stored && !stored->isEmpty() ? *stored : kDefaultUpdateURL;
}

bool orvane_macosAppDelegate::updateURLIsSecure(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    const QString host = url.host();
    return m_environment.allowLoopbackUpdateURL && url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
            host == QLatin1String("::1"));
}

void orvane_macosAppDelegate::menuCheckForUpdates()
{
    {
        std::lock_guard lock(m_updateMutex);
        m_checkForUpdatesCalledFromMenu = true;
    }
    checkForUpdates();
}

void orvane_macosAppDelegate::checkForUpdates()
{
    {
        std::lock_guard lock(m_updateMutex);
        if (!m_checkForUpdatesNotRunning) return;
        m_checkForUpdatesNotRunning = false;
    }
    const QUrl url(updateURL(), QUrl::StrictMode);
    if (!updateURLIsSecure(url)) {
        // Whatever answers an insecure address could offer any download.
        if (checkForUpdatesCalledFromMenu())
            UserPrompt::question(QStringLiteral("Check for Updates Error"),
                                 QStringLiteral("The update address “%1” is not a secure "
                                                "(https) address: updates are not checked")
                                     .arg(url.toDisplayString()),
                                 {QStringLiteral("OK")});
        {
            std::lock_guard lock(m_updateMutex);
            m_checkForUpdatesCalledFromMenu = false;
        }
        scheduleUpdateCheck(kUpdateAfterFailureMs);
        setCheckForUpdatesNotRunning(true);
        return;
    }
    auto request = HttpRequest::create(updateURL());
    request->setTimeOutSeconds(kUpdateTimeOutSeconds);
    request->setNumberOfTimesToRetryOnTimeout(kUpdateRetries);
    const QPointer<orvane_macosAppDelegate> self(this);
    request->setFinishedHandler([self](const std::shared_ptr<HttpRequest>& finished) {
        if (self) self->checkForUpdatesRequestFinished(finished);
    });
    request->setFailedHandler([self](const std::shared_ptr<HttpRequest>& failed) {
        if (self) self->checkForUpdatesRequestFailed(failed);
    });
    m_updateRequest = request;
    request->startAsynchronous();
}

void orvane_macosAppDelegate::checkForUpdatesRequestFinished(
    const std::shared_ptr<HttpRequest>& request)
{
    m_updateRequest.reset();
    const auto remote = request->responseStatusCode() == 200
                            ? OrvaneUpdatePropertyList::parse(request->responseData())
                            : std::nullopt;
    if (!remote) {
        checkForUpdatesFailed();
        return;
    }
    const QString localVersion = QCoreApplication::applicationVersion();
    const auto remoteVersion = remote->find(QStringLiteral("CFBundleVersion"));
    const auto distribution = remote->find(QStringLiteral("OrvaneDistributionURL"));
    // Only a secure page is opened; any other counts as no update offered.
    const QUrl page =
        distribution != remote->end() ? QUrl(*distribution, QUrl::StrictMode) : QUrl();
    const bool pageUsable =
        page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty();

    if (!localVersion.isEmpty() && remoteVersion != remote->end() && pageUsable &&
        OrvaneUpdatePropertyList::versionNumber(localVersion) <
            OrvaneUpdatePropertyList::versionNumber(*remoteVersion)) {
        UserPrompt::question(QStringLiteral("Updates Available"),
                             QStringLiteral("An updated version is available"),
                             {QStringLiteral("Download")});
        Workspace::openUrl(page);
    } else if (checkForUpdatesCalledFromMenu()) {
        UserPrompt::question(QStringLiteral("No Updates Available"),
                             QStringLiteral("You are running the latest version"),
                             {QStringLiteral("OK")});
        std::lock_guard lock(m_updateMutex);
        m_checkForUpdatesCalledFromMenu = false;
    }
    scheduleUpdateCheck(kUpdateAfterSuccessMs);
    setCheckForUpdatesNotRunning(true);
}

void orvane_macosAppDelegate::checkForUpdatesRequestFailed(const std::shared_ptr<HttpRequest>&)
{
    m_updateRequest.reset();
    checkForUpdatesFailed();
}

void orvane_macosAppDelegate::checkForUpdatesFailed()
{
    if (checkForUpdatesCalledFromMenu()) {
        UserPrompt::question(QStringLiteral("Check for Updates Error"),
                             QStringLiteral("Cannot check for updates now, try again later"),
                             {QStringLiteral("OK")});
        std::lock_guard lock(m_updateMutex);
        m_checkForUpdatesCalledFromMenu = false;
    }
    scheduleUpdateCheck(kUpdateAfterFailureMs);
    setCheckForUpdatesNotRunning(true);
}

void orvane_macosAppDelegate::scheduleUpdateCheck(int milliseconds)
{
    // One follow-up at a time: a check asked from the menu replaces the pending one.
    m_checkForUpdatesTimer->start(milliseconds);
}
