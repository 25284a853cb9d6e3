#include "app/delegate/orvane_macosAppDelegate.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>

#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/delegate/OrvaneBrowserControllerAccess.h"
#include "app/desktop/OrvaneLoginItems.h"
#include "app/delegate/OrvanePreferencesAccess.h"
#include "app/preferences/OrvanePreferencesController.h"
#include "app/desktop/OrvaneSingleInstance.h"
#include "app/desktop/OrvaneStatusWindow.h"
#include "app/delegate/OrvaneSyncScheduler.h"
#include "app/desktop/OrvaneURLSchemeRegistration.h"
#include "app/desktop/OrvaneWindowPlacement.h"
#include "platform/UserDefaults.h"
#include "platform/UserPrompt.h"
#include "platform/http/HttpRequest.h"
#include "services/archive/KeyedArchive.h"
#include "services/archive/KeyedArchiveValue.h"
#include "services/transformers/LastCompletedSyncTransformer.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneSyncDaemonInterface.h"
#include "services/OrvaneSyncFolderRule.h"
#include "sync/OrvaneSyncDaemon.h"
#include "tree/nodes/OrvaneTreeNodeFactory.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

static void initResources()
{
    // The resources live in a static library; its initialiser must be named to be kept.
    Q_INIT_RESOURCE(orvane);
}

namespace {

orvane_macosAppDelegate* g_sharedDelegate = nullptr; // GUI thread only

QIcon statusIcon()
{
    QPixmap image(orvane_macosAppDelegate::kStatusImage);
    if (image.isNull()) return {};
    return QIcon(image.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A name as a menu item shows it: "&" would mark the next letter as the item's shortcut.
QString menuText(QString name)
{
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// QTimer takes whole milliseconds in an int.
int timerMilliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000);
    if (milliseconds >= double(INT_MAX)) return INT_MAX;
    return std::max(1, int(milliseconds));
}

} // namespace

orvane_macosAppDelegate::orvane_macosAppDelegate() : orvane_macosAppDelegate(Environment{}) {}

orvane_macosAppDelegate::orvane_macosAppDelegate(Environment environment)
    : m_environment(std::move(environment))
{
    initResources();
    if (m_environment.userDefaults) {
        m_userDefaults = m_environment.userDefaults;
    } else {
        m_userDefaults = &UserDefaults::standard();
    }
    if (!m_environment.now) m_environment.now = [] { return std::chrono::steady_clock::now(); };
    if (m_environment.executablePath.isEmpty())
        m_environment.executablePath = QCoreApplication::applicationFilePath();
    if (!m_environment.makeBrowser)
        m_environment.makeBrowser = [] {
            return std::make_unique<OrvaneBrowserControllerAccess>();
        };
    if (!m_environment.makePreferences)
        m_environment.makePreferences = [this] {
            return std::make_unique<OrvanePreferencesController>(*this);
        };
    // Installed before any account is decoded: a record without a name takes its default
    // against the delegate's dictionary, and makes its daemon and roots through these.
    OrvaneAppDelegateServices::setInstance(this);
    if (m_environment.installFactories) {
        OrvaneSyncDaemon::installFactory();
        OrvaneTreeNodeFactory::install();
    }
    g_sharedDelegate = this;

    m_checkForUpdatesTimer = new QTimer(this);
    m_checkForUpdatesTimer->setSingleShot(true);
    connect(m_checkForUpdatesTimer, &QTimer::timeout, this,
            &orvane_macosAppDelegate::checkForUpdates);
    // Ending the session is a way of quitting too.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) {
                    // Without interaction nothing may be asked, but the list is saved.
                    if (!manager.allowsInteraction()) {
                        sessionEnds(false);
                        return;
                    }
                    const bool terminate = sessionEnds(true);
                    manager.release();
                    if (!terminate) manager.cancel();
                });
}

orvane_macosAppDelegate::~orvane_macosAppDelegate()
{
    if (OrvaneAppDelegateServices::instance() == this)
        OrvaneAppDelegateServices::setInstance(nullptr);
    if (g_sharedDelegate == this) g_sharedDelegate = nullptr;
    if (m_updateRequest) m_updateRequest->clearDelegatesAndCancel();
    delete m_statusWindow;
    delete m_statusMenu;
}

orvane_macosAppDelegate* orvane_macosAppDelegate::sharedDelegate()
{
    return g_sharedDelegate;
}

void orvane_macosAppDelegate::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvane.org"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
    QGuiApplication::setDesktopFileName(OrvaneSingleInstance::kDefaultName);
    initResources();
    QApplication::setWindowIcon(QIcon(kStatusImage));
    // The application lives in its status item; closing the last window does not quit it.
    QApplication::setQuitOnLastWindowClosed(false);
}

QStringList orvane_macosAppDelegate::storedServerURLs(UserDefaults& userDefaults)
{
    QStringList urls;
    const std::optional<QByteArray> data = userDefaults.dataForKey(kOrvaneAccountsKey);
    if (!data) return urls;
    const auto list = KeyedArchive::unarchive(*data).root;
    const auto records = list ? list->toArray() : std::nullopt;
    if (!records) return urls;
    for (const KeyedArchiveValue& record : *records) {
        if (record.className() != OrvaneAccount::kClassName) continue;
        const auto keys = record.objectKeys();
        const auto url = keys ? keys->value(QStringLiteral("serverURL")).toString() : std::nullopt;
        if (url && OrvaneAccount::urlIsValid(url)) urls.append(*url);
    }
    return urls;
}

std::optional<int> orvane_macosAppDelegate::runCommandLineTool(const QStringList& arguments)
{
    if (arguments != QStringList{QStringLiteral("--print-server-urls")}) return std::nullopt;
    QTextStream out(stdout);
    for (const QString& url : storedServerURLs(UserDefaults::standard()))
        out << url << '\n';
    return 0;
}

std::optional<int> orvane_macosAppDelegate::handOverToRunningInstance(const QStringList& arguments)
{
    if (!m_singleInstance) {
        m_singleInstance = new OrvaneSingleInstance(OrvaneSingleInstance::kDefaultName, this);
        connect(m_singleInstance, &OrvaneSingleInstance::argumentsReceived, this,
                [this](const QStringList& arguments) {
                    // Starting the application again brings it forward.
                    if (handleArguments(arguments)) return;
                    if (m_activated)
                        showOrvaneBrowser();
                    else
                        showOrvanePreferences();
                });
    }
    if (m_singleInstance->socketPath().isEmpty()) {
        // Two instances would sync the same folders: this one does not run.
        std::fprintf(stderr,
                     "Orvane: no private folder for the channel to a running instance (in "
                     "XDG_RUNTIME_DIR or %s); not starting.\n",
                     qPrintable(OrvaneSingleInstance::fallbackRuntimeFolder()));
        return 1;
    }
    const int timeoutMs = m_environment.handOverTimeoutMs;
    if (m_singleInstance->sendToRunningInstance(arguments, timeoutMs)) return 0;
    if (m_singleInstance->listen()) return std::nullopt;
    // Another start became the running instance in the meantime, or the running one is
    // too busy to answer: either way this process is not the one to run.
    return m_singleInstance->sendToRunningInstance(arguments, timeoutMs) ? 0 : 1;
}

void orvane_macosAppDelegate::awakeFromNib()
{
    buildStatusMenu();
    const QIcon icon = statusIcon();
    const bool trayAvailable = m_environment.systemTrayAvailable
                                   ? m_environment.systemTrayAvailable()
                                   : QSystemTrayIcon::isSystemTrayAvailable();
    if (m_environment.useSystemTray && trayAvailable) {
        m_statusItem = new QSystemTrayIcon(icon, this);
        m_statusItem->setContextMenu(m_statusMenu);
        m_statusItem->setToolTip(QStringLiteral("Orvane"));
        // A plain click opens the menu too, as a status item does.
        connect(m_statusItem, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) m_statusMenu->popup(QCursor::pos());
                });
        m_statusItem->show();
    } else {
        m_statusWindow = new OrvaneStatusWindow(m_statusMenu, icon);
        OrvaneWindowPlacement::showInsideScreen(m_statusWindow);
    }
    m_alwaysNo = false;
}

void orvane_macosAppDelegate::buildStatusMenu()
{
    if (m_statusMenu) return;
    m_statusMenu = new QMenu(QStringLiteral("Orvane"));
    m_statusMenu->addAction(QStringLiteral("Browser"), this,
                            &orvane_macosAppDelegate::showOrvaneBrowser);
    m_statusMenu->addAction(QStringLiteral("Preferences…"), this,
                            &orvane_macosAppDelegate::showOrvanePreferences);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(QStringLiteral("About Orvane"), this,
                            &orvane_macosAppDelegate::showOrvaneAbout);
    m_statusMenu->addAction(QStringLiteral("Check for Updates…"), this,
                            &orvane_macosAppDelegate::menuCheckForUpdates);
    m_openAtLoginAction = m_statusMenu->addAction(QStringLiteral("Open at Login"));
    m_openAtLoginAction->setCheckable(true);
    m_openAtLoginAction->setChecked(m_openAtLogin);
    m_openAtLoginAction->setEnabled(m_openAtLoginEnabled);
    connect(m_openAtLoginAction, &QAction::triggered, this,
            &orvane_macosAppDelegate::setOpenAtLogin);
    m_statusMenu->addSeparator();
    m_accountsMenu = m_statusMenu->addMenu(QStringLiteral("Accounts"));
    m_lastSyncMenu = m_statusMenu->addMenu(QStringLiteral("Last Sync"));
    connect(m_accountsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_accountsMenu); });
    connect(m_lastSyncMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_lastSyncMenu); });
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(QStringLiteral("Quit Orvane"), this,
                            &orvane_macosAppDelegate::requestQuit);
}

void orvane_macosAppDelegate::setOpenAtLoginEnabled(bool enabled)
{
    m_openAtLoginEnabled = enabled;
    if (m_openAtLoginAction) m_openAtLoginAction->setEnabled(enabled);
}

void orvane_macosAppDelegate::setOrvaneAccounts(
    const QList<std::shared_ptr<OrvaneAccount>>& accounts)
{
    m_orvaneAccounts = accounts;
}

void orvane_macosAppDelegate::setSyncOrvaneAccount(std::shared_ptr<OrvaneAccount> account)
{
    m_syncOrvaneAccount = std::move(account);
}

bool orvane_macosAppDelegate::checkForUpdatesNotRunning() const
{
    std::lock_guard lock(m_updateMutex);
    return m_checkForUpdatesNotRunning;
}

void orvane_macosAppDelegate::setCheckForUpdatesNotRunning(bool notRunning)
{
    std::lock_guard lock(m_updateMutex);
    m_checkForUpdatesNotRunning = notRunning;
}

void orvane_macosAppDelegate::loadTimeIntervals()
{
    double interval = m_userDefaults->doubleForKey(kSyncTimeIntervalKey).value_or(0);
    // "Not positive" includes NaN.
    if (!(interval > 0)) {
        interval = kDefaultSyncTimeInterval;
        m_userDefaults->setDouble(kSyncTimeIntervalKey, interval);
        m_userDefaults->sync();
    }
    m_syncTimeInterval = interval;
    loadActivityFacilityTimeInterval(*m_userDefaults);
    m_userDefaults->sync();
}

void orvane_macosAppDelegate::loadOrvaneAccounts()
{
    m_orvaneAccounts.clear();
    // A copy made before the keyring held tokens, or while it could not take them.
    if (const auto copy = m_userDefaults->dataForKey(kUnreadableOrvaneAccountsKey)) {
        const QByteArray kept = OrvaneAccount::unreadableDataWithoutStoredTokens(*copy);
        if (kept != *copy) m_userDefaults->setData(kUnreadableOrvaneAccountsKey, kept);
    }
    const std::optional<QByteArray> data = m_userDefaults->dataForKey(kOrvaneAccountsKey);
    if (!data) return;
    if (auto accounts = OrvaneAccount::accountsWithArchivedData(*data)) {
        m_orvaneAccounts = *accounts;
        return;
    }
    // Left under its key until the next save, as before, but without the tokens the keyring
    // holds; the copy outlives that save.
    const QByteArray kept = OrvaneAccount::unreadableDataWithoutStoredTokens(*data);
    if (kept != *data) m_userDefaults->setData(kOrvaneAccountsKey, kept);
    if (m_userDefaults->dataForKey(kUnreadableOrvaneAccountsKey) != kept) {
        m_userDefaults->setData(kUnreadableOrvaneAccountsKey, kept);
        m_userDefaults->sync();
    }
}

void orvane_macosAppDelegate::applicationDidFinishLaunching()
{
    // Later starts hand over their arguments, the login return's URL among them.
    if (m_singleInstance) m_singleInstance->listen();
    OrvaneURLSchemeRegistration::registerExecutable(m_environment.executablePath);

    openLoginItems();

    loadTimeIntervals();

    loadOrvaneAccounts();
    m_accountsLoaded = true;
    if (!m_orvaneAccounts.isEmpty()) {
        m_activated = true;
    } else {
        m_orvaneAccounts.append(OrvaneAccount::orvaneAccount());
        m_activated = false;
    }

    turnOffSyncIntoRefusedFolders();

    // Files every account by name and makes the first logged-in one, else the first,
    // current.
    OrvaneAppDelegateState::setOrvaneAccounts(m_orvaneAccounts);
    const std::shared_ptr<OrvaneAccount> current = currentOrvaneAccount();

    orvaneBrowserController()->setOrvaneAccountManager(current);
    if (current && current->active()) {
        saveOrvaneAccounts();
        showOrvaneBrowser();
        orvaneBrowserController()->setOrvane(current->orvane());
    } else {
        showOrvanePreferences();
    }

    if (!m_syncTimer) {
        m_syncTimer = new QTimer(this);
        m_syncTimer->setInterval(timerMilliseconds(m_syncTimeInterval));
        connect(m_syncTimer, &QTimer::timeout, this, &orvane_macosAppDelegate::sync);
        m_syncTimer->start();
    }
    // Fired once now; the timer's schedule is left as it is.
    sync();

    setCheckForUpdatesNotRunning(true);
    checkForUpdates();
}

void orvane_macosAppDelegate::turnOffSyncIntoRefusedFolders()
{
    QStringList turnedOff;
    for (const auto& account : m_orvaneAccounts) {
        const QString folder = account->syncDirectoryPath();
        const auto problem = OrvaneSyncFolderRule::problemOfStored(folder);
        if (problem == OrvaneSyncFolderRule::Problem::None) continue;
        // A logged-out account's switch goes off too: logging in must not start it.
        const bool wasOn = account->syncActive();
        account->setSyncActive(false);
        if (wasOn)
            turnedOff.append(
                QStringLiteral("“%1”, folder “%2”: %3.")
                    .arg(account->name(), folder, OrvaneSyncFolderRule::explanation(problem)));
    }
    if (turnedOff.isEmpty()) return;
    saveOrvaneAccounts();
    UserPrompt::alert(QStringLiteral("Synchronisation Turned Off"),
                      QStringLiteral("Synchronisation was turned off where its folder cannot be "
                                     "used:\n\n%1\n\nChoose another folder in Preferences, "
                                     "Synchronisation, then turn synchronisation on again.")
                          .arg(turnedOff.join(QLatin1Char('\n'))));
}

OrvaneBrowserAccess* orvane_macosAppDelegate::orvaneBrowserController()
{
    if (!m_orvaneBrowserController) m_orvaneBrowserController = m_environment.makeBrowser();
    return m_orvaneBrowserController.get();
}

OrvanePreferencesAccess* orvane_macosAppDelegate::orvanePreferencesController()
{
    if (!m_orvanePreferencesController)
        m_orvanePreferencesController = m_environment.makePreferences();
    return m_orvanePreferencesController.get();
}

void orvane_macosAppDelegate::showOrvaneBrowser()
{
    if (!m_activated) return;
    orvaneBrowserController()->showWindow();
}

void orvane_macosAppDelegate::showOrvanePreferences()
{
    orvanePreferencesController()->showWindow();
}

void orvane_macosAppDelegate::showOrvaneAbout()
{
    const QString version = QCoreApplication::applicationVersion();
    QString text = QStringLiteral("<b>Orvane</b>");
    if (!version.isEmpty())
        text += QStringLiteral("<p>Version %1</p>").arg(version.toHtmlEscaped());
    text += QStringLiteral("<p>A desktop client for cloud object storage.</p>");
    QMessageBox::about(nullptr, QStringLiteral("About Orvane"), text);
}

void orvane_macosAppDelegate::saveOrvaneAccounts()
{
    if (m_manualLogins > 0) {
        m_saveWhenLoginsEnd = true;
        return;
    }
    m_userDefaults->setData(kOrvaneAccountsKey,
                            OrvaneAccount::archivedDataWithAccounts(m_orvaneAccounts));
    m_userDefaults->sync();
}

void orvane_macosAppDelegate::menuNeedsUpdate(QMenu* menu)
{
    if (!menu) return;
    menu->clear();
    if (menu == m_accountsMenu)
        rebuildAccountsMenu();
    else if (menu == m_lastSyncMenu)
        rebuildLastSyncMenu();
}

void orvane_macosAppDelegate::rebuildAccountsMenu()
{
    const std::shared_ptr<OrvaneAccount> current = currentOrvaneAccount();
    for (const auto& account : m_orvaneAccounts) {
        QAction* item = m_accountsMenu->addAction(menuText(account->name()));
        const bool loggedIn = account->active();
        item->setEnabled(loggedIn);
        // Only the mark is checkable: other items show no empty box.
        if (loggedIn && account == current) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        const std::weak_ptr<OrvaneAccount> weak = account;
        connect(item, &QAction::triggered, this, [this, weak] {
            if (const auto chosen = weak.lock()) menuChangeOrvaneAccount(chosen);
        });
    }
}

void orvane_macosAppDelegate::rebuildLastSyncMenu()
{
    for (const auto& account : m_orvaneAccounts) {
        QString title = QStringLiteral("%1: %2").arg(
            menuText(account->name()),
            LastCompletedSyncTransformer::lastCompletedSync(account->syncLastCompleted()));
        if (account == m_syncOrvaneAccount) {
            const auto daemon = account->syncDaemon();
            if (daemon && daemon->isSyncing()) title += QStringLiteral(" (syncing)");
        }
        QAction* item = m_lastSyncMenu->addAction(title);
        item->setEnabled(false);
    }
    m_lastSyncMenu->addSeparator();
    m_lastSyncMenu->addAction(QStringLiteral("Next Sync"), this, &orvane_macosAppDelegate::sync);
}

void orvane_macosAppDelegate::sync()
{
    m_syncOrvaneAccount =
        OrvaneSyncScheduler::sync(m_activated, m_orvaneAccounts, m_syncOrvaneAccount);
}
