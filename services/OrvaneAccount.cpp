#include "services/OrvaneAccount.h"

#include <atomic>
#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

#include "client/QelOrvaneRequest.h"
#include "client/QelOrvaneUserCatalog.h"
#include "platform/CredentialStore.h"
#include "platform/Dispatch.h"
#include "platform/UserPrompt.h"
#include "platform/Workspace.h"
#include "services/archive/KeyedArchive.h"
#include "services/archive/KeyedArchiver.h"
#include "services/archive/KeyedUnarchiver.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneAppDelegateServices.h"
#include "services/OrvaneSyncDaemonFactory.h"
#include "services/OrvaneSyncDaemonInterface.h"
#include "services/OrvaneSyncFolderRule.h"
#include "services/OrvaneTreeRootFactory.h"
#include "services/OrvaneTreeRootInterface.h"
#include "services/OrvaneUtilities.h"

namespace {

const QString kOwnAccountKey;
const QString kOrvaneContainer = QStringLiteral("orvane");
const QString kSharedWithMe = QStringLiteral("shared with me");

// Seconds from the Unix epoch to the platform's reference date, 1 January 2001 UTC.
constexpr qint64 kReferenceDateOffsetSeconds = 978307200;

std::shared_ptr<OrvaneAccountsDictionary> accountsDictionary()
{
    OrvaneAppDelegateServices* services = OrvaneAppDelegateServices::instance();
    return services ? services->orvaneAccountsDictionary() : nullptr;
}

bool existsInFolder(const QString& folder, const QString& name)
{
    const QFileInfo info(QDir(folder).filePath(name));
    // A dangling link still takes the name.
    return info.exists() || info.isSymLink();
}

OrvaneSyncAccountsDictionary defaultSyncAccountsDictionary()
{
    OrvaneSyncAccountsDictionary dictionary;
    dictionary[kOwnAccountKey][kOrvaneContainer] = QSet<QString>();
    return dictionary;
}

KeyedArchiveValue syncAccountsToValue(const OrvaneSyncAccountsDictionary& dictionary)
{
    KeyedArchiveValue::Dictionary accounts;
    for (auto account = dictionary.cbegin(); account != dictionary.cend(); ++account) {
        KeyedArchiveValue::Dictionary containers;
        for (auto container = account->cbegin(); container != account->cend(); ++container)
            containers.insert(container.key(), KeyedArchiveValue::fromStringSet(container.value()));
        accounts.insert(account.key(), KeyedArchiveValue::fromDictionary(containers));
    }
    return KeyedArchiveValue::fromDictionary(accounts);
}

// Levels of the wrong type are left out, as if absent.
std::optional<OrvaneSyncAccountsDictionary> syncAccountsFromValue(const KeyedArchiveValue& value)
{
    const auto accounts = value.toDictionary();
    if (!accounts) return std::nullopt;
    OrvaneSyncAccountsDictionary dictionary;
    for (auto account = accounts->cbegin(); account != accounts->cend(); ++account) {
        const auto containers = account.value().toDictionary();
        if (!containers) continue;
        QMap<QString, QSet<QString>>& filed = dictionary[account.key()];
        for (auto container = containers->cbegin(); container != containers->cend(); ++container) {
            if (const auto excluded = container.value().toStringSet())
                filed.insert(container.key(), *excluded);
        }
    }
    return dictionary;
}

KeyedArchiveValue userCatalogToValue(const QMap<QString, QString>& catalog)
{
    KeyedArchiveValue::Dictionary entries;
    for (auto it = catalog.cbegin(); it != catalog.cend(); ++it)
        entries.insert(it.key(), KeyedArchiveValue::fromString(it.value()));
    return KeyedArchiveValue::fromDictionary(entries);
}

std::optional<QMap<QString, QString>> userCatalogFromValue(const KeyedArchiveValue& value)
{
    const auto entries = value.toDictionary();
    if (!entries) return std::nullopt;
    QMap<QString, QString> catalog;
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        if (const auto displayname = it.value().toString()) catalog.insert(it.key(), *displayname);
    }
    return catalog;
}

// The account's name as exactly one path component below the Documents folder: a name
// such as "/etc", ".." or "a/b" must not lead the folder anywhere else.
QString folderComponentOfName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return OrvaneAccount::kDefaultName;
    return name;
}

bool isEmpty(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

// An empty stored text is kept: only none takes the default.
QString storedOrDefault(std::optional<QString>& stored, const QString& fallback)
{
    if (!stored) stored = fallback;
    return *stored;
}

QString describe(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("(null)");
}

// The tree roots are GUI objects that must die on the GUI thread; an account, or a root
// that lost the race to be filed, may be let go on a worker or a sync thread.
void releaseOnGuiThread(std::shared_ptr<OrvaneTreeRootInterface> root)
{
    if (!root || Dispatch::isMainThread()) return;
    Dispatch::mainAsync([root = std::move(root)] {});
}

} // namespace

OrvaneAccount::OrvaneAccount(Passkey) {}

OrvaneAccount::~OrvaneAccount()
{
    releaseOnGuiThread(std::move(m_accountNode));
    releaseOnGuiThread(std::move(m_sharingAccountsNode));
}

std::shared_ptr<OrvaneAccount> OrvaneAccount::orvaneAccount()
{
    auto account = std::make_shared<OrvaneAccount>(Passkey{});
    account->m_uniqueName = makeUniqueName();
    account->m_clientVersion = runningClientVersion();
    return account;
}

QString OrvaneAccount::runningClientVersion()
{
    return QCoreApplication::applicationVersion();
}

// Built from whole microseconds so that the text is exact and needs no locale. Two records
// made within one microsecond would share their sync files and credential item, so each
// name is at least one microsecond after the last one made.
QString OrvaneAccount::makeUniqueName()
{
    static std::atomic<qint64> lastMicroseconds{0};
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() -
                       kReferenceDateOffsetSeconds * 1000000;
    qint64 last = lastMicroseconds.load();
    qint64 chosen = 0;
    do {
        chosen = std::max(now, last + 1);
    } while (!lastMicroseconds.compare_exchange_weak(last, chosen));
    return QStringLiteral("orvaneAccount-%1.%2")
        .arg(chosen / 1000000)
        .arg(chosen % 1000000, 6, 10, QLatin1Char('0'));
}

bool OrvaneAccount::urlIsValid(const std::optional<QString>& url)
{
    if (!url) return false;
    const QUrl parsed(*url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty();
}

QString OrvaneAccount::uniqueName() const
{
    std::lock_guard lock(m_lock);
    return m_uniqueName;
}

bool OrvaneAccount::active() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

void OrvaneAccount::setActive(bool active)
{
    std::lock_guard lock(m_lock);
    m_active = active;
}

QString OrvaneAccount::name() const
{
    std::lock_guard lock(m_lock);
    if (!isEmpty(m_name)) return *m_name;
    const auto dictionary = accountsDictionary();
    const QString documents = Workspace::documentsDirectory();
    QString candidate = kDefaultName;
    for (qint64 number = 2; (dictionary && dictionary->contains(candidate)) ||
                            (!documents.isEmpty() && existsInFolder(documents, candidate));
         ++number) {
        candidate = kDefaultName + QString::number(number);
    }
    m_name = candidate;
    return candidate;
}

void OrvaneAccount::setName(const QString& name)
{
    std::lock_guard lock(m_lock);
    if (name.isEmpty() || name == this->name()) return;
    if (const auto dictionary = accountsDictionary()) {
        if (!dictionary->moveAccount(m_name.value_or(QString()), name, shared_from_this())) return;
    }
    m_name = name;
}

std::optional<QString> OrvaneAccount::clientVersion() const
{
    std::lock_guard lock(m_lock);
    return m_clientVersion;
}

void OrvaneAccount::setClientVersion(const std::optional<QString>& clientVersion)
{
    std::lock_guard lock(m_lock);
    m_clientVersion = clientVersion;
}

bool OrvaneAccount::syncActive() const
{
    std::lock_guard lock(m_lock);
    return m_active && m_syncActive;
}

void OrvaneAccount::setSyncActive(bool syncActive)
{
    std::shared_ptr<OrvaneSyncDaemonInterface> daemonToStop;
    {
        std::lock_guard lock(m_lock);
        m_syncActive = syncActive;
        if (m_syncDaemon && !this->syncActive()) daemonToStop = m_syncDaemon;
    }
    if (daemonToStop) daemonToStop->resetDaemon();
}

QString OrvaneAccount::syncDirectoryPath() const
{
    std::lock_guard lock(m_lock);
    if (isEmpty(m_syncDirectoryPath)) {
        // Joined as text: QDir would take a component starting with ":" for a resource path.
        QString documents = Workspace::documentsDirectory();
        if (!documents.isEmpty() && !documents.endsWith(QLatin1Char('/')))
            documents += QLatin1Char('/');
        m_syncDirectoryPath = documents + folderComponentOfName(name());
    }
    return *m_syncDirectoryPath;
}

void OrvaneAccount::setSyncDirectoryPath(const QString& syncDirectoryPath)
{
    QString usable;
    if (OrvaneSyncFolderRule::problemOf(syncDirectoryPath, &usable) !=
        OrvaneSyncFolderRule::Problem::None)
        return;
    std::lock_guard lock(m_lock);
    if (usable == this->syncDirectoryPath()) return;
    m_syncDirectoryPath = usable;
    invalidateSyncState();
}

OrvaneSyncAccountsDictionary OrvaneAccount::syncAccountsDictionary() const
{
    std::lock_guard lock(m_lock);
    if (!m_syncAccountsDictionary) m_syncAccountsDictionary = defaultSyncAccountsDictionary();
    return *m_syncAccountsDictionary;
}

void OrvaneAccount::setSyncAccountsDictionary(
    const std::optional<OrvaneSyncAccountsDictionary>& dictionary)
{
    std::lock_guard lock(m_lock);
    if (!dictionary || *dictionary == syncAccountsDictionary()) return;
    OrvaneSyncAccountsDictionary normalised;
    for (auto account = dictionary->cbegin(); account != dictionary->cend(); ++account) {
        QMap<QString, QSet<QString>> containers;
        for (auto container = account->cbegin(); container != account->cend(); ++container) {
            if (account.key() == kOwnAccountKey && container.key().toLower() == kSharedWithMe)
                continue;
            containers.insert(container.key(), container.value());
        }
        if (!containers.isEmpty()) normalised.insert(account.key(), containers);
    }
    m_syncAccountsDictionary = normalised;
    invalidateSyncState();
}

bool OrvaneAccount::syncSkipHidden() const
{
    std::lock_guard lock(m_lock);
    return m_syncSkipHidden;
}

void OrvaneAccount::setSyncSkipHidden(bool syncSkipHidden)
{
    std::lock_guard lock(m_lock);
    m_syncSkipHidden = syncSkipHidden;
}

std::optional<QDateTime> OrvaneAccount::syncLastCompleted() const
{
    // The daemon is asked outside the lock: it takes its own locks and may call back here.
    const auto daemon = syncDaemon();
    const std::optional<QDateTime> fromDaemon =
        daemon ? daemon->lastCompletedSync() : std::optional<QDateTime>();
    std::lock_guard lock(m_lock);
    if (fromDaemon && fromDaemon->isValid() && fromDaemon != m_syncLastCompleted)
        m_syncLastCompleted = fromDaemon;
    return m_syncLastCompleted;
}

void OrvaneAccount::setSyncLastCompleted(const std::optional<QDateTime>& syncLastCompleted)
{
    std::lock_guard lock(m_lock);
    m_syncLastCompleted = syncLastCompleted;
}

QString OrvaneAccount::serverURL() const
{
    std::lock_guard lock(m_lock);
    if (!urlIsValid(m_serverURL)) m_serverURL = kDefaultServerURL;
    return *m_serverURL;
}

void OrvaneAccount::setServerURL(const std::optional<QString>& serverURL)
{
    std::lock_guard lock(m_lock);
    if (!urlIsValid(serverURL) || *serverURL == this->serverURL()) return;
    m_serverURL = serverURL;
    m_storageURLPrefix.reset();
    m_authURL.reset();
    m_publicURLPrefix.reset();
    m_loginURLPrefix.reset();
    m_userCatalogURL.reset();
    m_updateOrvane = true;
    invalidateSyncState();
}

QString OrvaneAccount::versionResource() const
{
    std::lock_guard lock(m_lock);
    return storedOrDefault(m_versionResource, QStringLiteral("v1"));
}

void OrvaneAccount::setVersionResource(const std::optional<QString>& versionResource)
{
    std::lock_guard lock(m_lock);
    m_versionResource = versionResource;
}

QString OrvaneAccount::loginResource() const
{
    std::lock_guard lock(m_lock);
    return storedOrDefault(m_loginResource, QStringLiteral("login"));
}

void OrvaneAccount::setLoginResource(const std::optional<QString>& loginResource)
{
    std::lock_guard lock(m_lock);
    m_loginResource = loginResource;
}

std::optional<QString> OrvaneAccount::publicResource() const
{
    std::lock_guard lock(m_lock);
    return m_publicResource;
}

void OrvaneAccount::setPublicResource(const std::optional<QString>& publicResource)
{
    std::lock_guard lock(m_lock);
    m_publicResource = publicResource;
}

QString OrvaneAccount::userCatalogResource() const
{
    std::lock_guard lock(m_lock);
    return storedOrDefault(m_userCatalogResource, QStringLiteral("user_catalogs"));
}

void OrvaneAccount::setUserCatalogResource(const std::optional<QString>& userCatalogResource)
{
    std::lock_guard lock(m_lock);
    m_userCatalogResource = userCatalogResource;
}

std::optional<QString> OrvaneAccount::authUser() const
{
    std::lock_guard lock(m_lock);
    return m_authUser;
}

void OrvaneAccount::setAuthUser(const std::optional<QString>& authUser)
{
    std::lock_guard lock(m_lock);
    if (isEmpty(authUser) || authUser == m_authUser) return;
    m_authUser = authUser;
    m_updateOrvane = true;
    invalidateSyncState();
}

std::optional<QString> OrvaneAccount::authToken() const
{
    std::lock_guard lock(m_lock);
    return m_authToken;
}

void OrvaneAccount::setAuthToken(const std::optional<QString>& authToken)
{
    if (isEmpty(authToken)) return;
    storeAuthToken(*authToken, true);
}

void OrvaneAccount::storeAuthToken(const QString& token, bool writeToStore)
{
    QString key;
    {
        std::lock_guard lock(m_lock);
        if (m_authToken == token) return;
        m_authToken = token;
        m_updateOrvane = true;
        key = m_uniqueName;
    }
    if (!writeToStore) return;
    const CredentialStore::Result result = CredentialStore::shared().setSecret(key, token);
    if (result.status == CredentialStore::Status::Ok) return;
    qWarning() << "cannot store the access token of" << key << ":" << result.description;
    bool showAlert = false;
    QString name;
    {
        std::lock_guard lock(m_lock);
        showAlert = !m_credentialAlertShown;
        m_credentialAlertShown = true;
        if (showAlert) name = this->name();
    }
    if (showAlert) {
        UserPrompt::alert(QStringLiteral("Keyring Error"),
                          QStringLiteral("The access token of the account '%1' cannot be saved "
                                         "in the keyring: %2\nIt is kept until the application "
                                         "quits; you will have to log in again next time.")
                              .arg(name, result.description));
    }
}

QString OrvaneAccount::derivedURL(std::optional<QString>& stored, const QString& derived) const
{
    if (!urlIsValid(stored)) stored = derived;
    return *stored;
}

void OrvaneAccount::setDerivedURL(std::optional<QString>& stored, const std::optional<QString>& url,
                                  QString (OrvaneAccount::*getter)() const)
{
    std::lock_guard lock(m_lock);
    if (!urlIsValid(url) || *url == (this->*getter)()) return;
    stored = url;
}

QString OrvaneAccount::storageURLPrefix() const
{
    std::lock_guard lock(m_lock);
    return derivedURL(m_storageURLPrefix, serverURL() + QLatin1Char('/') + versionResource());
}

void OrvaneAccount::setStorageURLPrefix(const std::optional<QString>& storageURLPrefix)
{
    setDerivedURL(m_storageURLPrefix, storageURLPrefix, &OrvaneAccount::storageURLPrefix);
}

QString OrvaneAccount::authURL() const
{
    std::lock_guard lock(m_lock);
    return derivedURL(m_authURL, serverURL() + QLatin1Char('/') + versionResource());
}

void OrvaneAccount::setAuthURL(const std::optional<QString>& authURL)
{
    setDerivedURL(m_authURL, authURL, &OrvaneAccount::authURL);
}

QString OrvaneAccount::loginURLPrefix() const
{
    std::lock_guard lock(m_lock);
    return derivedURL(m_loginURLPrefix, serverURL() + QLatin1Char('/') + loginResource());
}

void OrvaneAccount::setLoginURLPrefix(const std::optional<QString>& loginURLPrefix)
{
    setDerivedURL(m_loginURLPrefix, loginURLPrefix, &OrvaneAccount::loginURLPrefix);
}

QString OrvaneAccount::publicURLPrefix() const
{
    std::lock_guard lock(m_lock);
    const QString derived =
        m_publicResource ? serverURL() + QLatin1Char('/') + *m_publicResource : serverURL();
    return derivedURL(m_publicURLPrefix, derived);
}

void OrvaneAccount::setPublicURLPrefix(const std::optional<QString>& publicURLPrefix)
{
    setDerivedURL(m_publicURLPrefix, publicURLPrefix, &OrvaneAccount::publicURLPrefix);
}

QString OrvaneAccount::userCatalogURL() const
{
    std::lock_guard lock(m_lock);
    return derivedURL(m_userCatalogURL, serverURL() + QLatin1Char('/') + userCatalogResource());
}

void OrvaneAccount::setUserCatalogURL(const std::optional<QString>& userCatalogURL)
{
    setDerivedURL(m_userCatalogURL, userCatalogURL, &OrvaneAccount::userCatalogURL);
}

bool OrvaneAccount::resetSyncDaemonLocalState() const
{
    std::lock_guard lock(m_lock);
    return m_resetSyncDaemonLocalState;
}

bool OrvaneAccount::updateOrvane() const
{
    std::lock_guard lock(m_lock);
    return m_updateOrvane;
}

void OrvaneAccount::invalidateSyncState()
{
    m_resetSyncDaemonLocalState = true;
    ++m_syncStateGeneration;
    m_syncLastCompleted.reset();
}

QMap<QString, QString> OrvaneAccount::userCatalog() const
{
    std::lock_guard lock(m_lock);
    if (!m_userCatalog) m_userCatalog.emplace();
    return *m_userCatalog;
}

void OrvaneAccount::setUserCatalog(const QMap<QString, QString>& userCatalog)
{
    std::lock_guard lock(m_lock);
    m_userCatalog = userCatalog;
}

QelOrvanePtr OrvaneAccount::orvane() const
{
    std::lock_guard lock(m_lock);
    if (m_orvane && !m_updateOrvane) return m_orvane;
    QelOrvanePtr orvane = QelOrvane::orvane();
    orvane->setAuthUser(m_authUser);
    orvane->setAuthToken(m_authToken);
    orvane->setStorageURLPrefix(storageURLPrefix());
    orvane->setAuthURL(authURL());
    orvane->setPublicURLPrefix(publicURLPrefix());
    orvane->setUserCatalogURL(userCatalogURL());
    m_orvane = orvane;
    m_updateOrvane = false;
    return orvane;
}

std::shared_ptr<OrvaneSyncDaemonInterface> OrvaneAccount::syncDaemon() const
{
    QString directoryPath;
    OrvaneSyncAccountsDictionary dictionary;
    bool skipHidden = false;
    bool resetLocalState = false;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_syncDaemon || !syncActive()) return m_syncDaemon;
        directoryPath = syncDirectoryPath();
        dictionary = syncAccountsDictionary();
        skipHidden = m_syncSkipHidden;
        resetLocalState = m_resetSyncDaemonLocalState;
        generation = m_syncStateGeneration;
    }
    OrvaneSyncDaemonFactory* factory = OrvaneSyncDaemonFactory::instance();
    if (!factory) return nullptr;
    // Made without the lock: the daemon may call back into the record from its own threads
    // while it starts. Should two threads race here, the first daemon filed wins.
    auto self = std::const_pointer_cast<OrvaneAccount>(shared_from_this());
    std::shared_ptr<OrvaneSyncDaemonInterface> made = factory->initWithDirectoryPath(
        directoryPath, self, dictionary, skipHidden, resetLocalState);
    if (!made) return nullptr;
    std::lock_guard lock(m_lock);
    if (m_syncDaemon) return m_syncDaemon;
    m_syncDaemon = std::move(made);
    // A setter that invalidated the state meanwhile leaves its reset request pending.
    if (generation == m_syncStateGeneration) m_resetSyncDaemonLocalState = false;
    return m_syncDaemon;
}

std::shared_ptr<OrvaneTreeRootInterface>
OrvaneAccount::treeRoot(std::shared_ptr<OrvaneTreeRootInterface>& root, RootMaker maker) const
{
    {
        std::lock_guard lock(m_lock);
        if (root) return root;
    }
    OrvaneTreeRootFactory* factory = OrvaneTreeRootFactory::instance();
    if (!factory) return nullptr;
    // Made without the lock: the node may call back into the record. Should two threads
    // race here, the first root filed wins and the other, which has listed nothing, goes.
    auto self = std::const_pointer_cast<OrvaneAccount>(shared_from_this());
    std::shared_ptr<OrvaneTreeRootInterface> made = (factory->*maker)(self, orvane());
    if (!made) return nullptr;
    made->setChildrenUpdatedNotificationName(std::nullopt);
    made->setInheritChildrenUpdatedNotificationName(true);
    std::shared_ptr<OrvaneTreeRootInterface> filed;
    {
        std::lock_guard lock(m_lock);
        if (!root) root = std::move(made);
        filed = root;
    }
    releaseOnGuiThread(std::move(made));
    return filed;
}

std::shared_ptr<OrvaneTreeRootInterface> OrvaneAccount::accountNode() const
{
    return treeRoot(m_accountNode, &OrvaneTreeRootFactory::accountNodeWithOrvaneAccountManager);
}

std::shared_ptr<OrvaneTreeRootInterface> OrvaneAccount::sharingAccountsNode() const
{
    return treeRoot(m_sharingAccountsNode,
                    &OrvaneTreeRootFactory::sharingAccountsNodeWithOrvaneAccountManager);
}

void OrvaneAccount::authenticateWithServerURL(const std::optional<QString>& serverURL,
                                              const std::optional<QString>& authUser,
                                              const std::optional<QString>& authToken)
{
    setServerURL(serverURL);
    setAuthUser(authUser);
    setAuthToken(authToken);
    const std::optional<QString> user = this->authUser();
    if (isEmpty(user) || isEmpty(this->authToken())) {
        setActive(false);
        setSyncActive(false);
        return;
    }
    // A failed refresh has shown its alert; the login goes on.
    updateUserCatalogForForDisplaynames(std::nullopt, QStringList{*user});
    setActive(true);

    std::shared_ptr<OrvaneSyncDaemonInterface> daemon;
    std::shared_ptr<OrvaneTreeRootInterface> accountRoot;
    std::shared_ptr<OrvaneTreeRootInterface> sharingRoot;
    {
        std::lock_guard lock(m_lock);
        daemon = m_syncDaemon;
        accountRoot = m_accountNode;
        sharingRoot = m_sharingAccountsNode;
    }
    const QelOrvanePtr settings = orvane();
    if (daemon) {
        daemon->setOrvane(settings);
        if (syncActive()) daemon->startDaemon();
    }
    if (accountRoot) accountRoot->setOrvane(settings);
    if (sharingRoot) sharingRoot->setOrvane(settings);
    if (accountRoot) {
        accountRoot->requestChildren();
        accountRoot->refreshInfo();
    }
    if (sharingRoot) sharingRoot->requestChildren();
}

QString OrvaneAccount::webLoginURL() const
{
    return QStringLiteral("%1?next=orvane://%2/%3&force=")
        .arg(loginURLPrefix(), QString::number(QCoreApplication::applicationPid()),
             QelOrvaneRequest::encodeToPercentEscape(name()));
}

bool OrvaneAccount::loginWithServerURL(const std::optional<QString>& serverURL)
{
    setServerURL(serverURL);
    const QUrl url(webLoginURL());
    {
        std::lock_guard lock(m_lock);
        m_webLoginStarted = std::chrono::steady_clock::now();
    }
    if (Workspace::openUrl(url)) return true;
    endPendingWebLogin();
    return false;
}

bool OrvaneAccount::consumePendingWebLogin()
{
    return consumePendingWebLogin(std::chrono::steady_clock::now());
}

bool OrvaneAccount::consumePendingWebLogin(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_lock);
    const auto started = std::exchange(m_webLoginStarted, std::nullopt);
    return started && now >= *started && now - *started <= kWebLoginLifetime;
}

bool OrvaneAccount::hasPendingWebLogin() const
{
    std::lock_guard lock(m_lock);
    return m_webLoginStarted.has_value();
}

void OrvaneAccount::endPendingWebLogin()
{
    std::lock_guard lock(m_lock);
    m_webLoginStarted.reset();
}

void OrvaneAccount::updateSyncWithSyncActive(
    bool syncActive, const QString& syncDirectoryPath,
    const std::optional<OrvaneSyncAccountsDictionary>& dictionary, bool syncSkipHidden)
{
    setSyncAccountsDictionary(dictionary);
    setSyncDirectoryPath(syncDirectoryPath);
    setSyncSkipHidden(syncSkipHidden);
    setSyncActive(syncActive);
    std::shared_ptr<OrvaneSyncDaemonInterface> daemon;
    {
        std::lock_guard lock(m_lock);
        daemon = m_syncDaemon;
    }
    if (!daemon) return;
    daemon->setAccountsDictionary(syncAccountsDictionary());
    daemon->setDirectoryPath(this->syncDirectoryPath());
    daemon->setSkipHidden(this->syncSkipHidden());
    if (this->syncActive()) daemon->startDaemon();
}

std::shared_ptr<QelOrvaneRequest>
OrvaneAccount::updateUserCatalogForForDisplaynames(const std::optional<QStringList>& displaynames,
                                                   const std::optional<QStringList>& UUIDs)
{
    const QelOrvanePtr settings = orvane();
    std::shared_ptr<QelOrvaneRequest> request =
        QelOrvaneUserCatalog::userCatalogRequestWithOrvane(*settings, displaynames, UUIDs);
    OrvaneUtilities::startAndWaitForRequest(request);
    const int status = request->responseStatusCode();
    if (request->error() || (status != 200 && status != 404)) {
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        return request;
    }
    if (status != 200) return request;

    const std::optional<QJsonObject> catalogs = QelOrvaneUserCatalog::catalogs(*request);
    const auto member = [&](const QString& name) {
        return catalogs ? QelOrvaneUserCatalog::catalogMember(*catalogs, name)
                        : std::optional<QelOrvaneUserCatalog::Catalog>();
    };
    const auto byDisplayname = member(QStringLiteral("displayname_catalog"));
    const auto byUUID = member(QStringLiteral("uuid_catalog"));
    std::lock_guard lock(m_lock);
    if (!m_userCatalog) m_userCatalog.emplace();
    if (byDisplayname) {
        for (auto it = byDisplayname->cbegin(); it != byDisplayname->cend(); ++it)
            m_userCatalog->insert(it.value(), it.key());
    }
    if (UUIDs) {
        for (const QString& uuid : *UUIDs) {
            if (byUUID && byUUID->contains(uuid))
                m_userCatalog->insert(uuid, byUUID->value(uuid));
            else
                m_userCatalog->remove(uuid);
        }
    }
    return request;
}

std::optional<QString> OrvaneAccount::displaynameForUUID(const QString& UUID, bool safe) const
{
    std::lock_guard lock(m_lock);
    if (m_userCatalog) {
        const auto filed = m_userCatalog->constFind(UUID);
        if (filed != m_userCatalog->cend()) return filed.value();
    }
    return safe ? std::optional<QString>(UUID) : std::nullopt;
}

void OrvaneAccount::encodeWithCoder(KeyedArchiver& coder) const
{
    // Read before the lock: the getter may ask the daemon.
    const std::optional<QDateTime> lastCompleted = syncLastCompleted();
    std::lock_guard lock(m_lock);
    coder.encodeString(QStringLiteral("uniqueName"), m_uniqueName);
    coder.encodeBool(QStringLiteral("active"), m_active);
    coder.encodeString(QStringLiteral("name"), m_name);
    coder.encodeString(QStringLiteral("clientVersion"), m_clientVersion);
    coder.encodeBool(QStringLiteral("syncActive"), m_syncActive);
    coder.encodeString(QStringLiteral("syncDirectoryPath"), m_syncDirectoryPath);
    coder.encodeValue(QStringLiteral("syncAccountsDictionary"),
                      m_syncAccountsDictionary ? syncAccountsToValue(*m_syncAccountsDictionary)
                                               : KeyedArchiveValue());
    coder.encodeBool(QStringLiteral("syncSkipHidden"), m_syncSkipHidden);
    coder.encodeDate(QStringLiteral("syncLastCompleted"), lastCompleted);
    coder.encodeString(QStringLiteral("serverURL"), m_serverURL);
    coder.encodeString(QStringLiteral("versionResource"), m_versionResource);
    coder.encodeString(QStringLiteral("publicResource"), m_publicResource);
    coder.encodeString(QStringLiteral("loginResource"), m_loginResource);
    coder.encodeString(QStringLiteral("userCatalogResource"), m_userCatalogResource);
    coder.encodeString(QStringLiteral("authUser"), m_authUser);
    // "authToken" is only ever read: the token lives in the credential store.
    coder.encodeString(QStringLiteral("storageURLPrefix"), m_storageURLPrefix);
    coder.encodeString(QStringLiteral("authURL"), m_authURL);
    coder.encodeString(QStringLiteral("publicURLPrefix"), m_publicURLPrefix);
    coder.encodeString(QStringLiteral("loginURLPrefix"), m_loginURLPrefix);
    coder.encodeString(QStringLiteral("userCatalogURL"), m_userCatalogURL);
    coder.encodeValue(QStringLiteral("userCatalog"),
                      m_userCatalog ? userCatalogToValue(*m_userCatalog) : KeyedArchiveValue());
}

std::shared_ptr<OrvaneAccount> OrvaneAccount::initWithCoder(const KeyedUnarchiver& coder)
{
    auto account = std::make_shared<OrvaneAccount>(Passkey{});
    std::lock_guard lock(account->m_lock);
    account->m_uniqueName = coder.decodeString(QStringLiteral("uniqueName")).value_or(QString());
    if (account->m_uniqueName.isEmpty()) {
        // Without one its sync files and credential item would have no name of their own.
        account->m_uniqueName = makeUniqueName();
    }
    account->m_active = coder.decodeBool(QStringLiteral("active"));
    account->m_name = coder.decodeString(QStringLiteral("name"));
    const std::optional<QString> archivedVersion =
        coder.decodeString(QStringLiteral("clientVersion"));
    account->m_clientVersion = archivedVersion;
    account->setSyncActive(coder.decodeBool(QStringLiteral("syncActive")));
    // Kept as stored even where the folder rules refuse it, so that start-up turns
    // synchronisation off for it rather than syncing into a folder the user never chose.
    const QString storedFolder =
        coder.decodeString(QStringLiteral("syncDirectoryPath")).value_or(QString());
    const QFileInfo storedInfo(storedFolder);
    if (!storedFolder.isEmpty() && !(storedInfo.exists() && !storedInfo.isDir()))
        account->m_syncDirectoryPath = storedFolder;
    account->setSyncAccountsDictionary(
        syncAccountsFromValue(coder.decodeValue(QStringLiteral("syncAccountsDictionary"))));
    account->m_syncSkipHidden = coder.decodeBool(QStringLiteral("syncSkipHidden"));
    const std::optional<QDateTime> lastCompleted =
        coder.decodeDate(QStringLiteral("syncLastCompleted"));
    account->setServerURL(coder.decodeString(QStringLiteral("serverURL")));
    account->m_versionResource = coder.decodeString(QStringLiteral("versionResource"));
    account->m_loginResource = coder.decodeString(QStringLiteral("loginResource"));
    account->m_publicResource = coder.decodeString(QStringLiteral("publicResource"));
    account->m_userCatalogResource = coder.decodeString(QStringLiteral("userCatalogResource"));
    account->setAuthUser(coder.decodeString(QStringLiteral("authUser")));

    const std::optional<QString> legacyToken = coder.decodeString(QStringLiteral("authToken"));
    if (!isEmpty(legacyToken)) {
        account->setAuthToken(legacyToken);
    } else {
        const CredentialStore::Result stored =
            CredentialStore::shared().secret(account->m_uniqueName);
        if (stored.status == CredentialStore::Status::Ok && !stored.secret.isEmpty())
            account->storeAuthToken(stored.secret, false);
        else if (stored.status == CredentialStore::Status::Failed)
            qWarning() << "cannot read the access token of" << account->m_uniqueName << ":"
                       << stored.description;
    }

    account->setStorageURLPrefix(coder.decodeString(QStringLiteral("storageURLPrefix")));
    account->setAuthURL(coder.decodeString(QStringLiteral("authURL")));
    account->setPublicURLPrefix(coder.decodeString(QStringLiteral("publicURLPrefix")));
    account->setLoginURLPrefix(coder.decodeString(QStringLiteral("loginURLPrefix")));
    account->setUserCatalogURL(coder.decodeString(QStringLiteral("userCatalogURL")));
    account->m_userCatalog = userCatalogFromValue(coder.decodeValue(QStringLiteral("userCatalog")));

    if (isEmpty(account->m_authUser) || isEmpty(account->m_authToken) ||
        account->storageURLPrefix().isEmpty()) {
        account->m_active = false;
    }
    const QString running = runningClientVersion();
    if (archivedVersion && *archivedVersion == running) {
        account->m_resetSyncDaemonLocalState = false;
    } else {
        account->m_resetSyncDaemonLocalState = true;
        account->m_clientVersion = running;
    }
    // Applied last: the server URL and user setters above clear it whenever they store.
    account->m_syncLastCompleted = lastCompleted;
    return account;
}

KeyedArchiveValue OrvaneAccount::archivedValue() const
{
    KeyedArchiver coder(kClassName);
    encodeWithCoder(coder);
    return coder.object();
}

std::shared_ptr<OrvaneAccount> OrvaneAccount::fromArchivedValue(const KeyedArchiveValue& value)
{
    const auto coder = KeyedUnarchiver::forObject(value, kClassName);
    return coder ? initWithCoder(*coder) : nullptr;
}

QByteArray
OrvaneAccount::archivedDataWithAccounts(const QList<std::shared_ptr<OrvaneAccount>>& accounts)
{
    KeyedArchiveValue::Array list;
    for (const auto& account : accounts) {
        if (account) list.append(account->archivedValue());
    }
    return KeyedArchive::archivedData(KeyedArchiveValue::fromArray(list));
}

std::optional<QList<std::shared_ptr<OrvaneAccount>>>
OrvaneAccount::accountsWithArchivedData(const QByteArray& data)
{
    const KeyedArchive::Result result = KeyedArchive::unarchive(data);
    const auto list = result.root ? result.root->toArray() : std::nullopt;
    if (!list) {
        qWarning() << "cannot read the account list:"
                   << (result.root ? QStringLiteral("not a list") : result.error);
        return std::nullopt;
    }
    QList<std::shared_ptr<OrvaneAccount>> accounts;
    for (const KeyedArchiveValue& value : *list) {
        if (auto account = fromArchivedValue(value)) accounts.append(std::move(account));
    }
    return accounts;
}

bool OrvaneAccount::removeStoredCredential() const
{
    const CredentialStore::Result result = CredentialStore::shared().removeSecret(uniqueName());
    return result.status == CredentialStore::Status::Ok ||
           result.status == CredentialStore::Status::NotFound;
}

QString OrvaneAccount::description() const
{
    std::lock_guard lock(m_lock);
    const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    QStringList fields;
    fields << QStringLiteral("uniqueName: ") + m_uniqueName
           << QStringLiteral("active: ") + flag(m_active)
           << QStringLiteral("name: ") + describe(m_name)
           << QStringLiteral("clientVersion: ") + describe(m_clientVersion)
           << QStringLiteral("syncActive: ") + flag(m_syncActive)
           << QStringLiteral("syncDirectoryPath: ") + describe(m_syncDirectoryPath)
           << QStringLiteral("syncSkipHidden: ") + flag(m_syncSkipHidden)
           << QStringLiteral("syncLastCompleted: ") +
                  (m_syncLastCompleted ? m_syncLastCompleted->toString(Qt::ISODateWithMs)
                                       : QStringLiteral("(null)"))
           << QStringLiteral("serverURL: ") + describe(m_serverURL)
           << QStringLiteral("versionResource: ") + describe(m_versionResource)
           << QStringLiteral("publicResource: ") + describe(m_publicResource)
           << QStringLiteral("loginResource: ") + describe(m_loginResource)
           << QStringLiteral("userCatalogResource: ") + describe(m_userCatalogResource)
           << QStringLiteral("authUser: ") + describe(m_authUser)
           << QStringLiteral("storageURLPrefix: ") + describe(m_storageURLPrefix)
           << QStringLiteral("authURL: ") + describe(m_authURL)
           << QStringLiteral("publicURLPrefix: ") + describe(m_publicURLPrefix)
           << QStringLiteral("loginURLPrefix: ") + describe(m_loginURLPrefix)
           << QStringLiteral("userCatalogURL: ") + describe(m_userCatalogURL)
           << QStringLiteral("resetSyncDaemonLocalState: ") + flag(m_resetSyncDaemonLocalState)
           << QStringLiteral("updateOrvane: ") + flag(m_updateOrvane);
    return fields.join(QStringLiteral(", "));
}
