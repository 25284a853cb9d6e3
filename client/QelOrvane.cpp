#include "client/QelOrvane.h"

#include "client/QelOrvaneRecordText.h"
#include "client/QelOrvaneRequest.h"

std::shared_ptr<QelOrvane> QelOrvane::orvane()
{
    return std::make_shared<QelOrvane>();
}

#define ORVANE_PROPERTY(getter, setter, member)                                                    \
    std::optional<QString> QelOrvane::getter() const                                               \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void QelOrvane::setter(const std::optional<QString>& value)                                    \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

ORVANE_PROPERTY(authURL, setAuthURL, m_authURL)
ORVANE_PROPERTY(authUser, setAuthUser, m_authUser)
ORVANE_PROPERTY(authKey, setAuthKey, m_authKey)
ORVANE_PROPERTY(storageURLPrefix, setStorageURLPrefix, m_storageURLPrefix)
ORVANE_PROPERTY(storedStorageURL, setStorageURL, m_storageURL)
ORVANE_PROPERTY(authToken, setAuthToken, m_authToken)
ORVANE_PROPERTY(publicURLPrefix, setPublicURLPrefix, m_publicURLPrefix)
ORVANE_PROPERTY(userCatalogURL, setUserCatalogURL, m_userCatalogURL)

#undef ORVANE_PROPERTY

std::optional<QString> QelOrvane::storageURL() const
{
    std::optional<QString> stored;
    std::optional<QString> prefix;
    std::optional<QString> user;
    {
        std::lock_guard lock(m_mutex);
        stored = m_storageURL;
        prefix = m_storageURLPrefix;
        user = m_authUser;
    }
    if (stored) return stored;
    if (!prefix || !user) return std::nullopt;
    return *prefix + QLatin1Char('/') + QelOrvaneRequest::encodeToPercentEscape(*user);
}

std::optional<QString> QelOrvane::storageURLWithAuthUser(const QString& authUser) const
{
    const std::optional<QString> prefix = storageURLPrefix();
    if (!prefix) return std::nullopt;
    return *prefix + QLatin1Char('/') + QelOrvaneRequest::encodeToPercentEscape(authUser);
}

QString QelOrvane::description() const
{
    const std::optional<QString> storage = storageURL();
    std::lock_guard lock(m_mutex);
    return QStringLiteral("authURL: %1, authUser: %2, storageURLPrefix: %3, storageURL: %4, "
                          "publicURLPrefix: %5, userCatalogURL: %6")
        .arg(QelOrvaneRecordText::text(m_authURL), QelOrvaneRecordText::text(m_authUser),
             QelOrvaneRecordText::text(m_storageURLPrefix), QelOrvaneRecordText::text(storage),
             QelOrvaneRecordText::text(m_publicURLPrefix),
             QelOrvaneRecordText::text(m_userCatalogURL));
}
