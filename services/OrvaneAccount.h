#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvane.h"
#include "services/archive/KeyedArchiveValue.h"
#include "services/OrvaneSyncAccountsDictionary.h"

class KeyedArchiver;
class KeyedUnarchiver;
class OrvaneSyncDaemonInterface;
class OrvaneTreeRootFactory;
class OrvaneTreeRootInterface;
class QelOrvaneRequest;

// One account the user has configured: identity, server and the endpoints derived from it,
// the login's user and token, the synchronisation settings and the user catalog. Owned by
// the application delegate's account list (and by whatever else retains it); always held
// by shared pointer. Every field is guarded by m_lock, a recursive lock on the record;
// getters that supply a default store it under the same lock. The lock is never held
// while the record calls its sync daemon or the credential store.
class OrvaneAccount : public std::enable_shared_from_this<OrvaneAccount>
{
    struct Passkey
    {
    };

public:
    static inline const QString kClassName = QStringLiteral("OrvaneAccount");
    // The service used when no valid server URL is stored.
    static inline const QString kDefaultServerURL =
        QStringLiteral("https://storage.orvane.example");
    static inline const QString kDefaultName = QStringLiteral("talmiro");

    // A new record: a fresh unique name, the running client version, hidden names skipped,
    // logged out, synchronisation off, everything else at its default.
    static std::shared_ptr<OrvaneAccount> orvaneAccount();
    explicit OrvaneAccount(Passkey);
    ~OrvaneAccount();
    OrvaneAccount(const OrvaneAccount&) = delete;
    OrvaneAccount& operator=(const OrvaneAccount&) = delete;

    // YES when the text parses as a URL with both a scheme and a host.
    static bool urlIsValid(const std::optional<QString>& url);

    QString uniqueName() const;

    bool active() const;
    void setActive(bool active);

    // A record without a name takes the first of "talmiro", "talmiro2", ... that is neither
    // filed in the delegate's dictionary nor the name of something in the Documents folder.
    QString name() const;
    // Ignored when empty, unchanged or the name of another filed account; otherwise moves
    // this record's entry in the delegate's dictionary to the new name.
    void setName(const QString& name);

    std::optional<QString> clientVersion() const;
    void setClientVersion(const std::optional<QString>& clientVersion);

    // The stored switch while the account is logged in, NO otherwise.
    bool syncActive() const;
    // Stores the switch; stops an existing daemon when synchronisation is now off.
    void setSyncActive(bool syncActive);

    // Defaults to the Documents folder and the account's name, stored on first read.
    QString syncDirectoryPath() const;
    // Stores the usable form of the path (OrvaneSyncFolderRule: "~" expanded, made clean);
    // ignored when the rule refuses the path or the usable form is unchanged.
    void setSyncDirectoryPath(const QString& syncDirectoryPath);

    // Defaults to the own account's "orvane" container, whole.
    OrvaneSyncAccountsDictionary syncAccountsDictionary() const;
    // Ignored for none or a selection equal to the current one. Drops the own account's
    // "shared with me" container and accounts left without containers.
    void setSyncAccountsDictionary(const std::optional<OrvaneSyncAccountsDictionary>& dictionary);

    bool syncSkipHidden() const;
    void setSyncSkipHidden(bool syncSkipHidden);

    // The stored date, first refreshed from an existing sync daemon.
    std::optional<QDateTime> syncLastCompleted() const;
    void setSyncLastCompleted(const std::optional<QDateTime>& syncLastCompleted);

    // The stored URL when valid, otherwise the default service URL (then stored).
    QString serverURL() const;
    // Ignored when unchanged or invalid; otherwise the derived URLs follow it.
    void setServerURL(const std::optional<QString>& serverURL);

    // Resource path segments; the first three default when none is stored.
    QString versionResource() const;
    void setVersionResource(const std::optional<QString>& versionResource);
    QString loginResource() const;
    void setLoginResource(const std::optional<QString>& loginResource);
    std::optional<QString> publicResource() const;
    void setPublicResource(const std::optional<QString>& publicResource);
    QString userCatalogResource() const;
    void setUserCatalogResource(const std::optional<QString>& userCatalogResource);

    std::optional<QString> authUser() const;
    // Ignored when none, empty or unchanged.
    void setAuthUser(const std::optional<QString>& authUser);
    std::optional<QString> authToken() const;
    // Ignored when none, empty or unchanged; otherwise also written to the credential store
    // under uniqueName. When the store refuses, the token is kept for this session only and
    // the user is told once.
    void setAuthToken(const std::optional<QString>& authToken);

    // Derived endpoints: the stored value when valid, otherwise derived from serverURL and
    // the resources (then stored). Their setters take only a valid, changed URL.
    QString storageURLPrefix() const;
    void setStorageURLPrefix(const std::optional<QString>& storageURLPrefix);
    QString authURL() const;
    void setAuthURL(const std::optional<QString>& authURL);
    QString loginURLPrefix() const;
    void setLoginURLPrefix(const std::optional<QString>& loginURLPrefix);
    QString publicURLPrefix() const;
    void setPublicURLPrefix(const std::optional<QString>& publicURLPrefix);
    QString userCatalogURL() const;
    void setUserCatalogURL(const std::optional<QString>& userCatalogURL);

    // Pending requests raised by the setters: that the next sync daemon made discards its
    // stored local state, and that the connection settings are rebuilt on their next use.
    bool resetSyncDaemonLocalState() const;
    bool updateOrvane() const;

    // User identifier to display name.
    QMap<QString, QString> userCatalog() const;
    void setUserCatalog(const QMap<QString, QString>& userCatalog);

    // The connection settings: the same object until the server URL, the user or the token
    // changed; then a new one (holders of the old one keep an unchanged object).
    QelOrvanePtr orvane() const;

    // The sync daemon: made on the first call while synchronisation is on (through the
    // installed factory, without the record's lock held), handed the pending reset request,
    // and kept from then on whatever the switch says. When two callers race, the first daemon
    // filed is kept and returned to both. nullptr while none was made.
    std::shared_ptr<OrvaneSyncDaemonInterface> syncDaemon() const;

    // The two tree roots, made on first use through the installed factory (without the
    // record's lock held; the first filed wins a race) and kept, nullptr while none is
    // installed. They post no children notification until given a name.
    std::shared_ptr<OrvaneTreeRootInterface> accountNode() const;
    std::shared_ptr<OrvaneTreeRootInterface> sharingAccountsNode() const;

    // Takes the server, user and token a login gave (each through its setter's guards).
    // With both user and token then present: refreshes the own catalog entry (waiting for
    // the reply), logs in, and hands the new settings to the existing daemon (started when
    // synchronisation is on) and roots (listed again). Otherwise logs out and turns
    // synchronisation off. Called on the main thread.
    void authenticateWithServerURL(const std::optional<QString>& serverURL,
                                   const std::optional<QString>& authUser,
                                   const std::optional<QString>& authToken);

    // Takes the server, then opens the service's web login page in the default browser and
    // remembers that a web login is pending (see consumePendingWebLogin()). False, with
    // nothing pending, when no browser could be started.
    bool loginWithServerURL(const std::optional<QString>& serverURL);
    // The page loginWithServerURL() opens: login prefix, "?next=orvane://", the process
    // identifier, "/", the percent-encoded name and "&force=".
    QString webLoginURL() const;

    // The login-return handler asks this before taking a returned user and token: YES only
    // for a web login that this record started in this run, at most kWebLoginLifetime ago,
    // and only once. The return URL proves nothing by itself: any local program or web
    // page can open it.
    static constexpr std::chrono::minutes kWebLoginLifetime{15};
    bool consumePendingWebLogin();
    bool consumePendingWebLogin(std::chrono::steady_clock::time_point now);
    bool hasPendingWebLogin() const;
    // A later return is refused: another login or an account switch overtook this one.
    void endPendingWebLogin();

    // Applies the synchronisation settings in this order: selection, folder, skip-hidden
    // flag, switch; an existing daemon then takes them and is started when synchronisation
    // is on.
    void updateSyncWithSyncActive(bool syncActive, const QString& syncDirectoryPath,
                                  const std::optional<OrvaneSyncAccountsDictionary>& dictionary,
                                  bool syncSkipHidden);

    // Asks the service's user catalog, waiting for the reply (the record's lock is not held
    // meanwhile). 200 merges the reply into the catalog, 404 changes nothing; an error or
    // any other status shows the HTTP request error alert. Returns the finished request.
    std::shared_ptr<QelOrvaneRequest>
    updateUserCatalogForForDisplaynames(const std::optional<QStringList>& displaynames,
                                        const std::optional<QStringList>& UUIDs);
    // The display name filed for the user; otherwise the identifier itself when safe, else
    // none.
    std::optional<QString> displaynameForUUID(const QString& UUID, bool safe = false) const;

    // Keyed archiving. The token is never written; an archive that still holds one moves it
    // into the credential store.
    void encodeWithCoder(KeyedArchiver& coder) const;
    static std::shared_ptr<OrvaneAccount> initWithCoder(const KeyedUnarchiver& coder);
    KeyedArchiveValue archivedValue() const;
    // None when the value is not an archived record.
    static std::shared_ptr<OrvaneAccount> fromArchivedValue(const KeyedArchiveValue& value);

    // The ordered account list as one keyed archive (the user default "orvaneAccounts"), and
    // back; entries that are not records are skipped. None when the data is not an archive
    // of a list.
    static QByteArray
    archivedDataWithAccounts(const QList<std::shared_ptr<OrvaneAccount>>& accounts);
    static std::optional<QList<std::shared_ptr<OrvaneAccount>>>
    accountsWithArchivedData(const QByteArray& data);
    // Account data kept although it cannot be read, with each access token it holds (from
    // before the keyring held them) dropped once the token is in the credential store under
    // its record's unique name; filed there first when the store holds nothing under it.
    // The rest is left byte for byte, so what can be recovered from it still can.
    static QByteArray unreadableDataWithoutStoredTokens(const QByteArray& data);

    // Removes the account's item from the credential store, for when the account is dropped.
    bool removeStoredCredential() const;

    // Fields and values for diagnostics; never the token.
    QString description() const;

private:
    using RootMaker = std::shared_ptr<OrvaneTreeRootInterface> (OrvaneTreeRootFactory::*)(
        const std::weak_ptr<OrvaneAccount>&, const QelOrvanePtr&);
    std::shared_ptr<OrvaneTreeRootInterface>
    treeRoot(std::shared_ptr<OrvaneTreeRootInterface>& root, RootMaker maker) const;
    static QString runningClientVersion();
    static QString makeUniqueName();

    void invalidateSyncState(); // m_lock held
    void storeAuthToken(const QString& token, bool writeToStore);
    QString derivedURL(std::optional<QString>& stored, const QString& derived) const; // m_lock held
    void setDerivedURL(std::optional<QString>& stored, const std::optional<QString>& url,
                       QString (OrvaneAccount::*getter)() const);

    mutable std::recursive_mutex m_lock;
    // All guarded by m_lock. Mutable because getters store the defaults they supply.
    mutable QString m_uniqueName;
    bool m_active = false;
    mutable std::optional<QString> m_name;
    std::optional<QString> m_clientVersion;
    bool m_syncActive = false;
    mutable std::optional<QString> m_syncDirectoryPath;
    mutable std::optional<OrvaneSyncAccountsDictionary> m_syncAccountsDictionary;
    bool m_syncSkipHidden = true;
    mutable std::optional<QDateTime> m_syncLastCompleted;
    mutable std::optional<QString> m_serverURL;
    mutable std::optional<QString> m_versionResource;
    mutable std::optional<QString> m_loginResource;
    std::optional<QString> m_publicResource;
    mutable std::optional<QString> m_userCatalogResource;
    std::optional<QString> m_authUser;
    std::optional<QString> m_authToken; // memory and credential store only
    mutable std::optional<QString> m_storageURLPrefix;
    mutable std::optional<QString> m_authURL;
    mutable std::optional<QString> m_loginURLPrefix;
    mutable std::optional<QString> m_publicURLPrefix;
    mutable std::optional<QString> m_userCatalogURL;
    mutable bool m_resetSyncDaemonLocalState = false;
    quint64 m_syncStateGeneration = 0; // counts invalidateSyncState() calls
    mutable std::shared_ptr<OrvaneSyncDaemonInterface> m_syncDaemon;
    mutable bool m_updateOrvane = false;
    mutable std::optional<QMap<QString, QString>> m_userCatalog;
    mutable QelOrvanePtr m_orvane;
    mutable std::shared_ptr<OrvaneTreeRootInterface> m_accountNode;
    mutable std::shared_ptr<OrvaneTreeRootInterface> m_sharingAccountsNode;
    std::optional<std::chrono::steady_clock::time_point> m_webLoginStarted;
    bool m_credentialAlertShown = false;
};

using OrvaneAccountPtr = std::shared_ptr<OrvaneAccount>;
