/*
 * Starts a local service with two users and builds client settings that sign in as the first.
 * Tests run lookups against it, then check the logged requests and the alerts shown.
 */
#include "StorageLookupFixture.h"

void StorageLookupFixture::SetUp()
{
    m_service.addUser(kAnn, "tok-ann", "Ann");
    m_service.addUser(kBob, "tok-bob", "Bob");
    m_service.putContainer(kAnn, "orvane");
    m_service.putContainer(kBob, "shared");
    // A failed ASSERT here ends SetUp() and keeps the test body from running, so m_orvane is set
    // whenever a body runs.
    ASSERT_TRUE(m_service.start());
    ASSERT_TRUE(m_dir.isValid());
    const QString url = QString::fromStdString(m_service.url());
    m_orvane = orvaneAt(url);
}

std::vector<QString> StorageLookupFixture::alertTitles()
{
    std::vector<QString> titles;
    for (const auto& alert : alertsShown())
        titles.push_back(alert.title);
    return titles;
}

QelOrvanePtr StorageLookupFixture::orvaneAt(const QString& url)
{
    // Both the auth URL and the storage prefix get the /v1 suffix, so url is passed without it or
    // a trailing slash.
    const QelOrvanePtr orvane = QelOrvane::orvane();
    orvane->setAuthURL(url + "/v1");
    orvane->setStorageURLPrefix(url + "/v1");
    orvane->setAuthUser(QString::fromLatin1(kAnn));
    orvane->setAuthToken(QStringLiteral("tok-ann"));
    return orvane;
}

std::vector<std::string> StorageLookupFixture::targets(const std::string& method) const
{
    std::vector<std::string> result;
    for (const auto& logged : m_service.requests())
        if (logged.method == method) result.push_back(logged.target);
    return result;
}

std::string StorageLookupFixture::userInfoText(const HttpRequestPtr& request, const QString& key)
{
    return request->userInfo()->string(key).value_or("<none>").toStdString();
}
