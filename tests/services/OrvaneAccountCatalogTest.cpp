#include <thread>

#include <gtest/gtest.h>

#include "FakeAccountsDelegate.h"
#include "ScratchHome.h"
#include "support/ScriptedPrompt.h"
#include "TestService.h"
#include "support/TestUtil.h"
#include "client/QelOrvaneRequest.h"
#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"

// Runs against the loopback service; the token goes to the keyring of the test session.
namespace {

const std::string kUser = "3f7c2a10-0000-4000-8000-0000000000b1";
const std::string kToken = "token-b1";
const std::string kOther = "3f7c2a10-0000-4000-8000-0000000000b2";

class OrvaneAccountCatalogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_service.addUser(kUser, kToken, "Ann");
        m_service.addUser(kOther, "token-b2", "Bob");
        ASSERT_TRUE(m_service.start());
        m_account = OrvaneAccount::orvaneAccount();
        m_account->setServerURL(QString::fromStdString(m_service.url()));
        m_account->setAuthUser(QString::fromStdString(kUser));
        m_account->setAuthToken(QString::fromStdString(kToken));
    }

    void TearDown() override { m_account->removeStoredCredential(); }

    ScratchHome m_home;
    FakeAccountsDelegate m_delegate;
    ScriptedPrompt::Installer m_prompt;
    TestService m_service;
    OrvaneAccountPtr m_account;
};

const QString kAnn = QString::fromStdString(kUser);
const QString kBob = QString::fromStdString(kOther);
const QString kUnknown = QStringLiteral("3f7c2a10-0000-4000-8000-0000000000ff");

} // namespace

TEST_F(OrvaneAccountCatalogTest, RepliesChangeTheCatalogAsTheirStatusSays)
{
    struct Case
    {
        const char* label;
        std::function<void(TestService&)> arrange;
        int status;
        QMap<QString, QString> expected;
        QString alertTitle; // empty: no alert
    };
    const QMap<QString, QString> before{{kUnknown, "Gone"}, {"kept", "Kept"}, {kBob, "Old"}};
    const std::vector<Case> cases = {
        {"200 merges and drops unknown asked users",
         [](TestService&) {},
         200,
         {{kAnn, "Ann"}, {kBob, "Bob"}, {"kept", "Kept"}},
         {}},
        {"404 changes nothing and is silent",
         [](TestService& service) { service.setCatalogMode(TestService::CatalogMode::Missing); },
         404,
         before,
         {}},
        {"500 changes nothing and alerts",
         [](TestService& service) {
             service.addFault({.method = "POST", .path = "/user_catalogs", .status = 500});
         },
         500, before, "HTTP Request Error"},
        {"200 that is not JSON drops every asked user",
         [](TestService& service) { service.setCatalogMode(TestService::CatalogMode::NotJson); },
         200,
         {{"kept", "Kept"}},
         {}},
        {"401 alerts as an authentication error",
         [](TestService& service) {
             service.addFault({.method = "POST", .path = "/user_catalogs", .status = 401});
         },
         401, before, "Authentication Error"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        m_service.setCatalogMode(TestService::CatalogMode::Normal);
        m_service.clearFaults();
        testCase.arrange(m_service);
        m_prompt->clear();
        m_account->setUserCatalog(before);

        const auto request = m_account->updateUserCatalogForForDisplaynames(
            QStringList{"Ann"}, QStringList{kBob, kUnknown});
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(request->isFinished());
        EXPECT_EQ(request->responseStatusCode(), testCase.status);
        EXPECT_EQ(m_account->userCatalog(), testCase.expected);
        if (testCase.alertTitle.isEmpty()) {
            processEventsFor(50);
            EXPECT_EQ(m_prompt->alertCount(), 0);
        } else {
            ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
            EXPECT_EQ(m_prompt->alerts().at(0).title, testCase.alertTitle);
        }
    }
}

TEST_F(OrvaneAccountCatalogTest, NoConnectionAlertsAndStillReturnsTheRequest)
{
    m_service.stop();
    m_account->setUserCatalog({{kAnn, "Ann"}});
    const auto request =
        m_account->updateUserCatalogForForDisplaynames(std::nullopt, QStringList{kAnn});
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->error().has_value());
    EXPECT_EQ(m_account->userCatalog(), (QMap<QString, QString>{{kAnn, "Ann"}}));
    ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
    EXPECT_EQ(m_prompt->alerts().at(0).title, QStringLiteral("HTTP Request Error"));
}

TEST_F(OrvaneAccountCatalogTest, DisplaynameFallsBackToTheIdentifierOnlyWhenSafe)
{
    const auto fresh = OrvaneAccount::orvaneAccount();
    EXPECT_EQ(fresh->displaynameForUUID(kAnn), std::nullopt);
    EXPECT_EQ(fresh->displaynameForUUID(kAnn, true), kAnn);

    m_account->setUserCatalog({{kAnn, "Ann"}});
    EXPECT_EQ(m_account->displaynameForUUID(kAnn), QStringLiteral("Ann"));
    EXPECT_EQ(m_account->displaynameForUUID(kAnn, true), QStringLiteral("Ann"));
    EXPECT_EQ(m_account->displaynameForUUID(kBob), std::nullopt);
    EXPECT_EQ(m_account->displaynameForUUID(kBob, true), kBob);
}

TEST_F(OrvaneAccountCatalogTest, LookupsDoNotWaitForARefreshInFlight)
{
    m_service.addFault(
        {.method = "POST", .path = "/user_catalogs", .delay = std::chrono::seconds(3)});
    m_account->setUserCatalog({{kAnn, "Ann"}});
    std::thread refresh(
        [&] { m_account->updateUserCatalogForForDisplaynames(std::nullopt, QStringList{kBob}); });
    // Give the refresh time to be waiting for its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(m_account->displaynameForUUID(kAnn), QStringLiteral("Ann"));
    m_account->setSyncSkipHidden(false);
    // Far below the reply's delay: the lookup did not wait for the request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    refresh.join();
    EXPECT_EQ(m_account->displaynameForUUID(kBob), QStringLiteral("Bob"));
}
