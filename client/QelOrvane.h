#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

// The connection settings of one account: endpoints, the user acted for and its token.
// Shared by the account record, the tree roots and the browser; read from any thread. Each
// property is read and written atomically on its own; nothing locks several together. None
// and the empty text are different values.
class QelOrvane
{
public:
    static std::shared_ptr<QelOrvane> orvane();

    std::optional<QString> authURL() const;
    void setAuthURL(const std::optional<QString>& authURL);
    std::optional<QString> authUser() const;
    void setAuthUser(const std::optional<QString>& authUser);
    std::optional<QString> authKey() const;
    void setAuthKey(const std::optional<QString>& authKey);
    std::optional<QString> storageURLPrefix() const;
    void setStorageURLPrefix(const std::optional<QString>& storageURLPrefix);
    // The stored storage URL when one was set (an empty text included); otherwise the prefix,
    // "/" and the percent-encoded user; none without prefix or user.
    std::optional<QString> storageURL() const;
    void setStorageURL(const std::optional<QString>& storageURL);
    // Only the explicitly stored value, for copying settings without deriving.
    std::optional<QString> storedStorageURL() const;
    std::optional<QString> authToken() const;
    void setAuthToken(const std::optional<QString>& authToken);
    std::optional<QString> publicURLPrefix() const;
    void setPublicURLPrefix(const std::optional<QString>& publicURLPrefix);
    std::optional<QString> userCatalogURL() const;
    void setUserCatalogURL(const std::optional<QString>& userCatalogURL);

    // The storage URL of another user's account: prefix, "/", the user percent-encoded; none
    // without a prefix. Ignores the stored storage URL and authUser.
    std::optional<QString> storageURLWithAuthUser(const QString& authUser) const;

    // URLs and user for diagnostics; never the key or the token.
    QString description() const;

private:
    mutable std::mutex m_mutex;
    // All guarded by m_mutex.
    std::optional<QString> m_authURL;
    std::optional<QString> m_authUser;
    std::optional<QString> m_authKey;
    std::optional<QString> m_storageURLPrefix;
    std::optional<QString> m_storageURL;
    std::optional<QString> m_authToken;
    std::optional<QString> m_publicURLPrefix;
    std::optional<QString> m_userCatalogURL;
};

using QelOrvanePtr = std::shared_ptr<QelOrvane>;
