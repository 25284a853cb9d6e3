#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "services/OrvaneAppDelegateState.h"

class HttpRequest;
class OrvaneAccount;
class OrvaneBrowserAccess;
class OrvaneLoginItems;
class OrvanePreferencesAccess;
class OrvaneSingleInstance;
class OrvaneStatusWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QUrl;
class UserDefaults;

// The root object of the process: owns the ordered account list, the accounts by name
// (through OrvaneAppDelegateState, which answers the shared services from any thread), the
// current account, the account in turn to synchronise, the status item and its menu, the
// synchronisation timer and the update check's flags. Everything but the state's readers
// runs on the GUI thread.
class orvane_macosAppDelegate : public QObject, public OrvaneAppDelegateState
{
    Q_OBJECT

public:
    static constexpr double kDefaultSyncTimeInterval = 180;
    static inline const QString kSyncTimeIntervalKey = QStringLiteral("syncTimeInterval");
    static inline const QString kOrvaneAccountsKey = QStringLiteral("orvaneAccounts");
    // Where an account list that cannot be read is kept, so a save cannot destroy it.
    static inline const QString kUnreadableOrvaneAccountsKey =
        QStringLiteral("orvaneAccounts.unreadable");
    static inline const QString kStatusImage = QStringLiteral(":/orvane-large.png");
    // Where the information property list of the newest release is fetched from.
    static inline const QString kUpdateURLKey = QStringLiteral("updateURL");
    static inline const QString kDefaultUpdateURL =
        QStringLiteral("https://downloads.orvane.example/orvane/Info.plist");
    static constexpr double kUpdateTimeOutSeconds = 60;
    static constexpr int kUpdateRetries = 10;
    static constexpr int kUpdateAfterSuccessMs = 86400 * 1000;
    static constexpr int kUpdateAfterFailureMs = 600 * 1000;

    // What the delegate is built from; every member has the application's default.
    struct Environment
    {
        UserDefaults* userDefaults = nullptr; // nullptr: the standard user defaults
        std::function<std::unique_ptr<OrvaneBrowserAccess>()> makeBrowser{};
        std::function<std::unique_ptr<OrvanePreferencesAccess>()> makePreferences{};
        // Whether the menus go to the system tray when it is there (tests keep them off).
        bool useSystemTray = true;
        // Whether the desktop has a system tray; none: as Qt finds it.
        std::function<bool()> systemTrayAvailable{};
        // Whether the sync engine's and the tree model's factories are installed (tests
        // install their own).
        bool installFactories = true;
        // The executable that login items and the URL scheme start; empty: this one.
        QString executablePath{};
        // Whether the update check may fetch plain http from the loopback (the tests'
        // service speaks no TLS); any other address must be https.
        bool allowLoopbackUpdateURL = false;
        // The clock that dates a returning web login; none: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> now{};
        // How long a start waits on each step of handing its arguments to a running
        // instance that may be too busy to answer.
        int handOverTimeoutMs = 5000;
    };

    explicit orvane_macosAppDelegate(Environment environment);
    orvane_macosAppDelegate();
    ~orvane_macosAppDelegate() override;

    // The delegate of this process, or nullptr before one was made.
    static orvane_macosAppDelegate* sharedDelegate();

    // Names the application (organisation, name, version, desktop entry); call first.
    static void configureApplication();

    // The server URL of every stored account, read from the archive without making the
    // accounts (so without the keyring). The run script starts its loopback service only
    // when none names a server of the user's own.
    static QStringList storedServerURLs(UserDefaults& userDefaults);
    // Answers the command-line options that do not start the application
    // ("--print-server-urls"): the exit status, or none to start normally.
    static std::optional<int> runCommandLineTool(const QStringList& arguments);

    // Hands the command-line arguments to an instance that runs already and gives this
    // process's exit status: 0 when it took them, 1 when one runs but did not take them.
    // None when no other instance runs: this process then becomes the running instance
    // and takes the arguments of later starts.
    std::optional<int> handOverToRunningInstance(const QStringList& arguments);

    // Sets up the status item and its menu.
    void awakeFromNib();
    // Start-up, in order: defaults, account list, current account, browser or preferences,
    // the first scheduler tick, the first update check.
    void applicationDidFinishLaunching();

    OrvaneBrowserAccess* orvaneBrowserController();
    OrvanePreferencesAccess* orvanePreferencesController();

    bool alwaysNo() const { return m_alwaysNo; }
    void setAlwaysNo(bool alwaysNo) { m_alwaysNo = alwaysNo; }
    QMenu* statusMenu() const { return m_statusMenu; }
    QMenu* accountsMenu() const { return m_accountsMenu; }
    QMenu* lastSyncMenu() const { return m_lastSyncMenu; }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    // The small window that carries the menu where there is no system tray, or nullptr.
    OrvaneStatusWindow* statusWindow() const { return m_statusWindow; }
    // The login-items list, or nullptr when it was not available (or no longer observed).
    OrvaneLoginItems* loginItems() const { return m_loginItems.get(); }
    bool openAtLoginEnabled() const { return m_openAtLoginEnabled; }
    void setOpenAtLoginEnabled(bool enabled);
    bool openAtLogin() const { return m_openAtLogin; }
    void setOpenAtLogin(bool openAtLogin);
    UserDefaults& userDefaults() const { return *m_userDefaults; }
    bool activated() const { return m_activated; }
    void setActivated(bool activated) { m_activated = activated; }
    QList<std::shared_ptr<OrvaneAccount>> orvaneAccounts() const { return m_orvaneAccounts; }
    // Sets the list only; whoever changes it keeps orvaneAccountsDictionary() in step.
    void setOrvaneAccounts(const QList<std::shared_ptr<OrvaneAccount>>& accounts);
    double syncTimeInterval() const { return m_syncTimeInterval; }
    QTimer* syncTimer() const { return m_syncTimer; }
    std::shared_ptr<OrvaneAccount> syncOrvaneAccount() const { return m_syncOrvaneAccount; }
    void setSyncOrvaneAccount(std::shared_ptr<OrvaneAccount> account);
    bool checkForUpdatesNotRunning() const;
    void setCheckForUpdatesNotRunning(bool notRunning);
    bool checkForUpdatesCalledFromMenu() const;
    // The one follow-up check: restarted by every handled check.
    QTimer* checkForUpdatesTimer() const { return m_checkForUpdatesTimer; }
    QString updateURL() const;

    // Whether the application may quit now: saves the account list first, then asks when
    // the browser has pending operations; YES also stops observing the login items.
    bool applicationShouldTerminate();
    // The desktop session ends: saves the account list and, when the session lets it ask,
    // asks as applicationShouldTerminate() does. NO: the user keeps the session.
    bool sessionEnds(bool mayAsk);
    // A manual login runs on a worker between these two: meanwhile the account list is not
    // saved and quitting waits, so that a login is never saved half done.
    void manualLoginStarted();
    void manualLoginEnded();
    // Ends the pending web login of every account but except: a later return for one of
    // them is refused.
    void endPendingWebLogins(const std::shared_ptr<OrvaneAccount>& except = nullptr);
    // Called by the preferences window right after it removed the account from the list
    // and from the dictionary.
    void removedOrvaneAccount(const std::shared_ptr<OrvaneAccount>& account);
    // The login-items list changed (here or elsewhere).
    void loginItemsChanged();
    // The web login's return: the URL as text. Anything not meant for this process and a
    // known account with a web login pending is ignored.
    void handleAppleEvent(const QString& urlText);
    void checkForUpdatesRequestFinished(const std::shared_ptr<HttpRequest>& request);
    void checkForUpdatesRequestFailed(const std::shared_ptr<HttpRequest>& request);

    // Reads "syncTimeInterval" and "activityFacilityTimeInterval"; a missing or
    // non-positive value becomes its default, which is written back.
    void loadTimeIntervals();
    // Decodes "orvaneAccounts" into the account list: empty when there is none or it
    // cannot be read (then copied once under kUnreadableOrvaneAccountsKey).
    void loadOrvaneAccounts();

public slots:
    void showOrvaneBrowser();
    void showOrvanePreferences();
    void showOrvaneAbout();
    void saveOrvaneAccounts();
    // Rebuilds the accounts or last-synchronisation submenu; empties any other menu.
    void menuNeedsUpdate(QMenu* menu);
    // One tick of the synchronisation scheduler.
    void sync();
    void menuChangeOrvaneAccount(const std::shared_ptr<OrvaneAccount>& account);
    void checkForUpdates();
    void menuCheckForUpdates();
    // Quits unless applicationShouldTerminate() says NO.
    void requestQuit();
    // A termination signal: quits as requestQuit() does, without a question.
    void quitOnSignal();
    // Command-line arguments: each "orvane:" URL goes to handleAppleEvent. YES when there
    // was one.
    bool handleArguments(const QStringList& arguments);

signals:
    void openAtLoginChanged(bool openAtLogin);

private:
    // A folder stored by an earlier version that the folder rules refuse: its account's
    // synchronisation goes off, with one alert for those that were on.
    void turnOffSyncIntoRefusedFolders();
    void buildStatusMenu();
    // Leaves the event loop once no manual login runs.
    void quitWhenLoginsEnded();
    void rebuildAccountsMenu();
    void rebuildLastSyncMenu();
    void openLoginItems();
    void scheduleUpdateCheck(int milliseconds);
    // https, or plain http to the loopback where the environment allows it.
    bool updateURLIsSecure(const QUrl& url) const;
    void checkForUpdatesFailed();
    // Asks "Pending Operations" with the text; YES when there is nothing pending or the
    // answer is "OK".
    bool proceedDespitePendingOperations(const QString& text);

    Environment m_environment;
    std::unique_ptr<UserDefaults> m_ownUserDefaults; // when none was given
    UserDefaults* m_userDefaults = nullptr;
    std::unique_ptr<OrvaneBrowserAccess> m_orvaneBrowserController;
    std::unique_ptr<OrvanePreferencesAccess> m_orvanePreferencesController;
    bool m_alwaysNo = false;
    QMenu* m_statusMenu = nullptr; // owned here (deleted in the destructor)
    QMenu* m_accountsMenu = nullptr;
    QMenu* m_lastSyncMenu = nullptr;
    QAction* m_openAtLoginAction = nullptr;
    QSystemTrayIcon* m_statusItem = nullptr; // Qt child
    OrvaneStatusWindow* m_statusWindow = nullptr;
    std::unique_ptr<OrvaneLoginItems> m_loginItems;
    bool m_openAtLoginEnabled = false;
    bool m_openAtLogin = false;
    bool m_activated = false;
    bool m_accountsLoaded = false; // the list may be saved: it holds what was stored
    int m_manualLogins = 0;        // in progress
    bool m_saveWhenLoginsEnd = false;
    bool m_quitWhenLoginsEnd = false;
    QList<std::shared_ptr<OrvaneAccount>> m_orvaneAccounts;
    double m_syncTimeInterval = kDefaultSyncTimeInterval;
    QTimer* m_syncTimer = nullptr; // Qt child
    std::shared_ptr<OrvaneAccount> m_syncOrvaneAccount;
    mutable std::mutex m_updateMutex;
    bool m_checkForUpdatesNotRunning = false;         // guarded by m_updateMutex
    bool m_checkForUpdatesCalledFromMenu = false;     // guarded by m_updateMutex
    QTimer* m_checkForUpdatesTimer = nullptr;         // Qt child
    std::shared_ptr<HttpRequest> m_updateRequest;     // the check in flight; GUI thread
    OrvaneSingleInstance* m_singleInstance = nullptr; // Qt child
};
