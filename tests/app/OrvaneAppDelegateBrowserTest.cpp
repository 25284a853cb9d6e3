/*
 * Checks that the delegate keeps a real browser window in step with the current account: visible
 * and active on a logged-in one, closed and inactive when none is logged in. The window is reached
 * through the delegate's own browser controller, because the fixture's recorder is not made here.
 */
#include <gtest/gtest.h>

#include "DelegateFixture.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "services/OrvaneAccount.h"

namespace {

// The delegate with the real browser window, against the loopback service.
class DelegateBrowserTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        // The second and third stored accounts log in as these users, so their containers must
        // exist before the browser starts.
        m_service.putContainer("user-2", "orvane");
        m_service.putContainer("user-3", "orvane");
        // makeDelegate() reads this flag, so it has to be set before a delegate is made.
        m_realBrowser = true;
    }
};

TEST_F(DelegateBrowserTest, startUpShowsAndStartsTheBrowserOnTheCurrentAccount)
{
    storeAccounts({{"one", false}, {"two", true}, {"three", true}});
    auto delegate = startDelegate();
    OrvaneBrowserController* browser = delegate->orvaneBrowserController()->controller();
    ASSERT_TRUE(browser);
    const auto two = accountNamed(QStringLiteral("two"));
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->orvaneAccountManager(), two);
    EXPECT_EQ(browser->orvane(), two->orvane());
    EXPECT_TRUE(browser->browserActive());
    EXPECT_FALSE(browser->operationsPending());

    // Switching hands it the other account's settings.
    const auto three = accountNamed(QStringLiteral("three"));
    delegate->menuChangeOrvaneAccount(three);
    EXPECT_EQ(browser->orvaneAccountManager(), three);
    EXPECT_EQ(browser->orvane(), three->orvane());
    EXPECT_TRUE(browser->browserActive());

    // Removing the last logged-in account closes and resets it.
    for (const QString& name : {QStringLiteral("three"), QStringLiteral("two")}) {
        // Looked up while still listed; the shared pointer keeps the account alive after it leaves
        // the list.
        const auto account = accountNamed(name);
        auto accounts = delegate->orvaneAccounts();
        accounts.removeAll(account);
        // The list is shortened before the delegate is told. Removing three leaves two logged in;
        // removing two then leaves just the logged-out one.
        delegate->setOrvaneAccounts(accounts);
        delegate->removedOrvaneAccount(account);
    }
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->browserActive());
    EXPECT_EQ(browser->orvaneAccountManager(), accountNamed(QStringLiteral("one")));
}

TEST_F(DelegateBrowserTest, aLoggedOutStartLeavesTheBrowserClosed)
{
    storeAccounts({{"one", false}});
    auto delegate = startDelegate();
    OrvaneBrowserController* browser = delegate->orvaneBrowserController()->controller();
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->browserActive());
}

} // namespace
