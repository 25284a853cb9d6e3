#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include <QTimer>

#include "DelegateFixture.h"
#include "platform/CredentialStore.h"
#include "support/QtPrinters.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneAppDelegateServices.h"

namespace {

struct IntervalCase
{
    const char* name;
    QString key;
    std::optional<double> stored;
    double expected;
};

class StartupIntervals : public DelegateFixture, public ::testing::WithParamInterface<IntervalCase>
{
};

TEST_P(StartupIntervals, badValuesBecomeTheDefaultAndAreWrittenBack)
{
    const IntervalCase& testCase = GetParam();
    if (testCase.stored) m_defaults->setDouble(testCase.key, *testCase.stored);
    auto delegate = makeDelegate();
    delegate->loadTimeIntervals();

    const double read = testCase.key == orvane_macosAppDelegate::kSyncTimeIntervalKey
                            ? delegate->syncTimeInterval()
                            : delegate->activityFacilityTimeInterval();
    EXPECT_DOUBLE_EQ(read, testCase.expected);
    UserDefaults reread(m_home.defaultsPath());
    EXPECT_EQ(reread.doubleForKey(testCase.key), testCase.expected);
}

const QString kSync = orvane_macosAppDelegate::kSyncTimeIntervalKey;
const QString kActivity = QStringLiteral("activityFacilityTimeInterval");

INSTANTIATE_TEST_SUITE_P(Cases, StartupIntervals,
                         ::testing::Values(IntervalCase{"syncZero", kSync, 0.0, 180},
                                           IntervalCase{"syncNegative", kSync, -5.0, 180},
                                           IntervalCase{"syncKept", kSync, 30.0, 30},
                                           IntervalCase{"syncMissing", kSync, std::nullopt, 180},
                                           IntervalCase{"syncNotANumber", kSync, std::nan(""), 180},
                                           IntervalCase{"activityZero", kActivity, 0.0, 0.05},
                                           IntervalCase{"activityKept", kActivity, 0.2, 0.2},
                                           IntervalCase{"activityMissing", kActivity, std::nullopt,
                                                        0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartupCase
{
    const char* name;
    QList<DelegateFixture::StoredAccount> stored;
    int accountCount;
    QString current; // "" for the new account
    bool activated;
    QStringList browserCalls;
    bool preferencesShown;
    bool saved;
};

class StartupTable : public DelegateFixture, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(StartupTable, choosesTheCurrentAccountAndTheWindow)
{
    const StartupCase& testCase = GetParam();
    if (!testCase.stored.isEmpty()) storeAccounts(testCase.stored);
    const std::optional<QByteArray> before =
        m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey);
    auto delegate = startDelegate();

    ASSERT_EQ(delegate->orvaneAccounts().size(), testCase.accountCount);
    const auto current = delegate->currentOrvaneAccount();
    ASSERT_TRUE(current);
    EXPECT_TRUE(delegate->orvaneAccounts().contains(current));
    if (!testCase.current.isEmpty()) {
        EXPECT_EQ(current->name(), testCase.current);
    }
    EXPECT_EQ(delegate->activated(), testCase.activated);
    EXPECT_EQ(m_browser->calls(), testCase.browserCalls);
    EXPECT_EQ(m_browser->account(), current);
    if (testCase.browserCalls.contains(QStringLiteral("setOrvane:"))) {
        EXPECT_EQ(m_browser->orvane(), current->orvane());
    }
    EXPECT_EQ(m_preferences->calls().contains(QStringLiteral("showWindow")),
              testCase.preferencesShown);

    // Every account is filed under its name, for the services that look accounts up.
    const auto dictionary = OrvaneAppDelegateServices::instance()->orvaneAccountsDictionary();
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->count(), testCase.accountCount);
    for (const auto& account : delegate->orvaneAccounts())
        EXPECT_EQ(dictionary->account(account->name()), account);

    const auto after = m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey);
    if (testCase.saved) {
        ASSERT_TRUE(after);
        const auto decoded = OrvaneAccount::accountsWithArchivedData(*after);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), testCase.accountCount);
    } else {
        EXPECT_EQ(after, before);
    }
}

const QStringList kBrowserNotShown = {"setOrvaneAccountManager:"};
const QStringList kBrowserStarted = {"setOrvaneAccountManager:", "showWindow", "setOrvane:"};

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTable,
    ::testing::Values(StartupCase{"firstLaunch", {}, 1, "", false, kBrowserNotShown, true, false},
                      StartupCase{"secondOfThreeLoggedIn",
                                  {{"one", false}, {"two", true}, {"three", true}},
                                  3,
                                  "two",
                                  true,
                                  kBrowserStarted,
                                  false,
                                  true},
                      StartupCase{"noneLoggedIn",
                                  {{"one", false}, {"two", false}, {"three", false}},
                                  3,
                                  "one",
                                  true,
                                  kBrowserNotShown,
                                  true,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DelegateFixture, firstLaunchGivesOneLoggedOutAccountAndAnInertBrowserAction)
{
    auto delegate = startDelegate();
    const auto account = delegate->currentOrvaneAccount();
    EXPECT_FALSE(account->active());
    EXPECT_EQ(account->name(), QStringLiteral("talmiro"));

    m_browser->clearCalls();
    delegate->showOrvaneBrowser();
    EXPECT_TRUE(m_browser->calls().isEmpty());
    // Preferences open whether or not activated.
    m_preferences->clearCalls();
    delegate->showOrvanePreferences();
    EXPECT_EQ(m_preferences->calls(), QStringList{"showWindow"});
}

TEST_F(DelegateFixture, unreadableAccountListIsKeptAndCopiedAside)
{
    const QByteArray garbage("not an archive of accounts");
    m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey, garbage);
    auto delegate = startDelegate();

    EXPECT_EQ(delegate->orvaneAccounts().size(), 1);
    EXPECT_FALSE(delegate->activated());
    EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey), garbage);
    EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kUnreadableOrvaneAccountsKey),
              garbage);

    // A later save replaces the list; the copy stays.
    delegate->saveOrvaneAccounts();
    EXPECT_NE(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey), garbage);
    EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kUnreadableOrvaneAccountsKey),
              garbage);
}

TEST_F(DelegateFixture, anUnreadableListKeepsNoTokenThatTheKeyringHolds)
{
    // An earlier version's list, cut short: its record still holds the token.
    const QString name = QStringLiteral("unreadable-legacy-record");
    const QByteArray damaged = "{\"$class\":\"OrvaneAccount\",\"$keys\":{\"active\":true,"
                               "\"authToken\":\"legacy-secret\",\"uniqueName\":\"" +
                               name.toUtf8() + "\",\"userCatalog";
    m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey, damaged);
    auto delegate = startDelegate();

    const QByteArray kept = QByteArray(damaged).replace("\"legacy-secret\"", "\"\"");
    EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey), kept);
    EXPECT_EQ(m_defaults->dataForKey(orvane_macosAppDelegate::kUnreadableOrvaneAccountsKey), kept);
    EXPECT_EQ(CredentialStore::shared().secret(name).secret, QStringLiteral("legacy-secret"));
    CredentialStore::shared().removeSecret(name);
}

TEST_F(DelegateFixture, firstSchedulerTickRunsDuringStartup)
{
    storeAccounts({{"one", true, false}, {"two", true, true}});
    m_defaults->setDouble(orvane_macosAppDelegate::kSyncTimeIntervalKey, 30);
    auto delegate = startDelegate();

    // No event was processed: the tick ran inside start-up.
    EXPECT_EQ(m_daemons.journal()->entries(), (QStringList{"two.startDaemon", "two.sync"}));
    ASSERT_TRUE(delegate->syncOrvaneAccount());
    EXPECT_EQ(delegate->syncOrvaneAccount()->name(), QStringLiteral("two"));
    ASSERT_TRUE(delegate->syncTimer());
    EXPECT_TRUE(delegate->syncTimer()->isActive());
    EXPECT_EQ(delegate->syncTimer()->interval(), 30000);
}

TEST_F(DelegateFixture, schedulerWaitsForActivation)
{
    auto delegate = startDelegate();
    EXPECT_FALSE(delegate->activated());
    delegate->sync();
    EXPECT_TRUE(m_daemons.journal()->entries().isEmpty());
    EXPECT_FALSE(delegate->syncOrvaneAccount());
}

} // namespace

namespace {

TEST_F(DelegateFixture, storedServersAreReadWithoutMakingAccounts)
{
    EXPECT_TRUE(orvane_macosAppDelegate::storedServerURLs(*m_defaults).isEmpty());
    storeAccounts({{"one", false}, {"two", true}});
    EXPECT_EQ(orvane_macosAppDelegate::storedServerURLs(*m_defaults),
              (QStringList{server(), server()}));
    m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey, "not an archive");
    EXPECT_TRUE(orvane_macosAppDelegate::storedServerURLs(*m_defaults).isEmpty());
}

} // namespace
