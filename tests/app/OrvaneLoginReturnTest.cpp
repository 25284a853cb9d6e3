#include <unistd.h>

#include <gtest/gtest.h>

#include "DelegateFixture.h"
#include "support/OpenedUrlRecorder.h"
#include "app/delegate/OrvaneLoginReturnURL.h"
#include "services/OrvaneAccount.h"
#include "support/QtPrinters.h"

namespace {

const QString kPid = QString::number(::getpid());

// Stored: "my account" (logged out, current on a fresh list of logged-out accounts) and
// "other" (logged out). The return logs in user-1 with token-1.
class LoginReturnTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        storeAccounts({{"my account", false}, {"other", false}});
        m_started = startDelegate();
        m_browser->clearCalls();
        m_preferences->clearCalls();
    }

    // A web login of the account, as the preferences window starts it.
    void startWebLogin(const QString& name)
    {
        accountNamed(name)->loginWithServerURL(server());
        ASSERT_TRUE(accountNamed(name)->hasPendingWebLogin());
    }

    bool savedLoggedIn(const QString& name) const
    {
        const auto data = m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey);
        const auto accounts = data ? OrvaneAccount::accountsWithArchivedData(*data) : std::nullopt;
        if (!accounts) return false;
        for (const auto& account : *accounts)
            if (account->name() == name) return account->authUser() == QStringLiteral("user-1");
        return false;
    }

    OpenedUrlRecorder m_webBrowser{QStringLiteral("http")};
    std::unique_ptr<orvane_macosAppDelegate> m_started;
};

struct ReturnCase
{
    const char* name;
    QString url; // "%pid" stands for this process's identifier
    bool accepted;
};

class LoginReturnTable : public LoginReturnTest, public ::testing::WithParamInterface<ReturnCase>
{
};

TEST_P(LoginReturnTable, logsInOnlyAReturnMeantForThisProcessAndAccount)
{
    const ReturnCase& testCase = GetParam();
    startWebLogin(QStringLiteral("my account"));
    const auto before = m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey);
    QString url = testCase.url;
    url.replace(QStringLiteral("%pid"), kPid);

    m_started->handleAppleEvent(url);

    const auto account = accountNamed(QStringLiteral("my account"));
    if (testCase.accepted) {
        EXPECT_TRUE(account->active());
        EXPECT_EQ(account->authUser(), QStringLiteral("user-1"));
        EXPECT_EQ(account->authToken(), QStringLiteral("token-1"));
        EXPECT_TRUE(savedLoggedIn(QStringLiteral("my account")));
        EXPECT_TRUE(m_started->activated());
        EXPECT_EQ(m_browser->calls(), (QStringList{"showWindow", "setOrvane:"}));
        EXPECT_EQ(m_browser->orvane(), account->orvane());
    } else {
        EXPECT_FALSE(account->active());
        EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey), before);
        EXPECT_TRUE(m_browser->calls().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginReturnTable,
    ::testing::Values(
        ReturnCase{"accepted", "orvane://%pid/my%20account?user=user-1&token=token-1", true},
        ReturnCase{"anotherProcess", "orvane://1/my%20account?user=user-1&token=token-1", false},
        // Read as a URL the host would become an address; compared as written it differs.
        ReturnCase{"pidWrittenAsAddress",
                   QStringLiteral("orvane://0.0.%1.%2/my%20account?user=user-1&token=token-1")
                       .arg(::getpid() / 256)
                       .arg(::getpid() % 256),
                   false},
        ReturnCase{"pidWithLeadingZero", "orvane://0%pid/my%20account?user=user-1&token=token-1",
                   false},
        ReturnCase{"capitalisedKeys", "orvane://%pid/my%20account?USER=user-1&Token=token-1", true},
        ReturnCase{"tokenBeforeUser", "orvane://%pid/my%20account?token=token-1&user=user-1", true},
        ReturnCase{"moreAfterToken", "orvane://%pid/my%20account?user=user-1&token=token-1&x=y",
                   true},
        ReturnCase{"escapedValues", "orvane://%pid/my%20account?user=user%2D1&token=token%2d1",
                   true},
        ReturnCase{"trailingSlash", "orvane://%pid/my%20account/?user=user-1&token=token-1", true},
        ReturnCase{"emptyUser", "orvane://%pid/my%20account?user=&token=token-1", false},
        ReturnCase{"emptyToken", "orvane://%pid/my%20account?user=user-1&token=", false},
        ReturnCase{"noUser", "orvane://%pid/my%20account?token=token-1", false},
        ReturnCase{"onlyALongerUserKey", "orvane://%pid/my%20account?xuser=user-1&token=token-1",
                   false},
        ReturnCase{"noQuery", "orvane://%pid/my%20account", false},
        ReturnCase{"unknownAccount", "orvane://%pid/nobody?user=user-1&token=token-1", false},
        ReturnCase{"unescapedName", "orvane://%pid/my account?user=user-1&token=token-1", true},
        ReturnCase{"badEscape", "orvane://%pid/my%2account?user=user-1&token=token-1", false},
        ReturnCase{"notAUrl", "my account user=user-1 token=token-1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginReturnTest, withoutAPendingWebLoginNothingHappens)
{
    m_started->handleAppleEvent("orvane://" + kPid + "/my%20account?user=user-1&token=token-1");
    EXPECT_FALSE(accountNamed(QStringLiteral("my account"))->active());
}

TEST_F(DelegateFixture, theFirstLoginReturnActivatesAndOpensTheBrowser)
{
    auto delegate = startDelegate();
    ASSERT_FALSE(delegate->activated());
    const auto account = delegate->currentOrvaneAccount();
    m_browser->clearCalls();
    {
        OpenedUrlRecorder webBrowser(QStringLiteral("http"));
        account->loginWithServerURL(server());
        ASSERT_EQ(webBrowser.urls().size(), 1);
    }
    delegate->handleAppleEvent("orvane://" + kPid + "/" + account->name() +
                               "?user=user-1&token=token-1");
    EXPECT_TRUE(account->active());
    EXPECT_TRUE(delegate->activated());
    EXPECT_EQ(m_browser->calls(), (QStringList{"showWindow", "setOrvane:"}));
}

TEST_F(LoginReturnTest, anExpiredWebLoginIsRefused)
{
    startWebLogin(QStringLiteral("my account"));
    m_clockOffset = OrvaneAccount::kWebLoginLifetime + std::chrono::minutes(1);
    m_started->handleAppleEvent("orvane://" + kPid + "/my%20account?user=user-1&token=token-1");
    EXPECT_FALSE(accountNamed(QStringLiteral("my account"))->active());
    // Spent: a return within the time does not bring it back.
    m_clockOffset = {};
    m_started->handleAppleEvent("orvane://" + kPid + "/my%20account?user=user-1&token=token-1");
    EXPECT_FALSE(accountNamed(QStringLiteral("my account"))->active());
}

TEST_F(LoginReturnTest, aLoginReturnsOnlyOnce)
{
    startWebLogin(QStringLiteral("my account"));
    const QString url = "orvane://" + kPid + "/my%20account?user=user-1&token=token-1";
    m_started->handleAppleEvent(url);
    ASSERT_TRUE(accountNamed(QStringLiteral("my account"))->active());

    m_started->handleAppleEvent("orvane://" + kPid + "/my%20account?user=user-2&token=token-2");
    EXPECT_EQ(accountNamed(QStringLiteral("my account"))->authUser(), QStringLiteral("user-1"));
}

TEST_F(LoginReturnTest, anotherAccountUpdatesThePreferencesButNotTheBrowser)
{
    startWebLogin(QStringLiteral("other"));
    const auto other = accountNamed(QStringLiteral("other"));
    m_preferences->setSelectedOrvaneAccount(other);
    m_started->handleAppleEvent("orvane://" + kPid + "/other?user=user-1&token=token-1");

    EXPECT_TRUE(other->active());
    EXPECT_TRUE(m_started->activated());
    EXPECT_EQ(m_preferences->calls(), (QStringList{"setAuthUser:user-1", "setAuthToken:token-1"}));
    EXPECT_TRUE(m_browser->calls().isEmpty());
    EXPECT_EQ(m_started->currentOrvaneAccount(), accountNamed(QStringLiteral("my account")));
}

TEST_F(LoginReturnTest, aSecondStartsUrlArgumentIsHandled)
{
    startWebLogin(QStringLiteral("my account"));
    EXPECT_TRUE(m_started->handleArguments(
        {"--x", "ORVANE://" + kPid + "/my%20account?user=user-1&token=token-1"}));
    EXPECT_TRUE(accountNamed(QStringLiteral("my account"))->active());
    EXPECT_FALSE(m_started->handleArguments({"--x", "https://example.org/"}));
}

TEST(LoginReturnURL, partsAreReadAsWritten)
{
    struct Case
    {
        const char* name;
        QString text;
        QString host;
        QString last;
        std::optional<QString> query;
    };
    const QList<Case> cases = {
        {"decimalHost", "orvane://12345/a%20b?user=x", "12345", "a%20b", "user=x"},
        {"noQuery", "orvane://7/name", "7", "name", std::nullopt},
        {"emptyQuery", "orvane://7/name?", "7", "name", QString()},
        {"fragment", "orvane://7/name?q=1#frag", "7", "name", "q=1"},
        {"deeperPath", "orvane://7/a/b/c?q", "7", "c", "q"},
        {"port", "orvane://7:99/n", "7", "n", std::nullopt},
        {"noPath", "orvane://7?q", "7", "", "q"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto url = OrvaneLoginReturnURL::parse(testCase.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host, testCase.host);
        EXPECT_EQ(url->lastPathComponent, testCase.last);
        EXPECT_EQ(url->query, testCase.query);
    }
}

TEST(LoginReturnURL, queryIsReadKeyByKey)
{
    struct Case
    {
        const char* name;
        QString query;
        std::optional<QString> user;
    };
    const QList<Case> cases = {
        {"longerKeyFirst", "otheruser=a&user=b", "b"},
        {"onlyALongerKey", "xuser=a&token=t", std::nullopt},
        {"keyInsideAValue", "token=user=a", std::nullopt},
        {"caseIgnored", "USER=a", "a"},
        {"firstOfTwo", "user=a&user=b", "a"},
        {"notTrimmed", "user= a &", " a "},
        {"emptyValue", "user=&token=t", ""},
        {"keyWithoutValue", "user&token=t", std::nullopt},
        {"escapes", "user=a%20b%3D", "a b="},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(OrvaneLoginReturnURL::queryValue(testCase.query, "user"), testCase.user);
    }
}

} // namespace
