/*
 * Checks what the delegate does when it quits, switches accounts or loses one, using a recording
 * browser and scripted answers. Most tests share a started delegate with one logged-out and two
 * logged-in accounts, and start from an empty call list, so the recorded calls come from the step
 * under test. Saving is proved by deleting the stored account list first and looking for it
 * afterwards. Two tables vary pending operations and the user's answer; the remaining tests cover
 * removal, the scheduler's turn, the status window and the end of a session.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "DelegateFixture.h"
#include "UserInput.h"
#include "app/desktop/OrvaneStatusWindow.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"

namespace {

const QString kQuitQuestion = QStringLiteral(
    "There are pending operations in the browser, do you want to quit and cancel them?");
const QString kSwitchQuestion = QStringLiteral(
    "There are pending operations in the browser, do you want to change accounts and cancel "
    "them?");

class QuitAndSwitchTest : public DelegateFixture
{
protected:
    // one: logged out; two: logged in and current; three: logged in.
    void SetUp() override
    {
        DelegateFixture::SetUp();
        storeAccounts({{"one", false}, {"two", true, true}, {"three", true, true}});
        m_started = startDelegate();
        // Start-up itself calls the browser; dropping those calls lets tests compare the whole
        // list exactly.
        m_browser->clearCalls();
    }

    // As a member of the derived class it is destroyed before the fixture's defaults and
    // callbacks, which the delegate still refers to.
    std::unique_ptr<orvane_macosAppDelegate> m_started;
};

// One row of the quit table. The answer matters just when a question is asked, so the row without
// pending operations carries an unused 0.
struct QuitCase
{
    const char* name;
    bool pending;
    int answer; // 0 "OK", 1 "Cancel"
    bool asked;
    bool terminates;
};

class QuitTable : public QuitAndSwitchTest, public ::testing::WithParamInterface<QuitCase>
{
};

// Quitting saves the accounts before asking, so even a cancelled quit leaves them stored. With
// pending operations and answer 1, one question is asked, applicationShouldTerminate() returns
// false, the list is back in the defaults and the login items remain.
TEST_P(QuitTable, savesFirstAndAsksOnlyAboutPendingOperations)
{
    const QuitCase& testCase = GetParam();
    m_browser->setOperationsPending(testCase.pending);
    m_prompt->addAnswers({testCase.answer});
    // Start-up and storeAccounts() may have left the list there; without this removal the later
    // check would pass with no save.
    m_defaults->remove(orvane_macosAppDelegate::kOrvaneAccountsKey);
    // Makes sure there are login items to lose, or the last check would prove nothing for the
    // quitting rows.
    ASSERT_TRUE(m_started->loginItems());

    EXPECT_EQ(m_started->applicationShouldTerminate(), testCase.terminates);

    EXPECT_TRUE(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey));
    // Fatal on a mismatch, because front() below needs a question to be there.
    ASSERT_EQ(m_prompt->questionCount(), testCase.asked ? 1 : 0);
    if (testCase.asked) {
        const auto question = m_prompt->questions().front();
        EXPECT_EQ(question.title, QStringLiteral("Pending Operations"));
        EXPECT_EQ(question.text, kQuitQuestion);
        EXPECT_EQ(question.buttonTitles, (QStringList{"OK", "Cancel"}));
    }
    // The login items are no longer observed once the application goes.
    EXPECT_EQ(m_started->loginItems() == nullptr, testCase.terminates);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitTable,
                         ::testing::Values(QuitCase{"emptyQueues", false, 0, false, true},
                                           QuitCase{"pendingAnsweredOK", true, 0, true, true},
                                           QuitCase{"pendingAnsweredCancel", true, 1, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the switch table; the answer is used just when pending operations lead to a question.
struct SwitchCase
{
    const char* name;
    QString target; // "unknown" for an account not in the list
    bool pending;
    int answer;
    bool switches;
};

class SwitchTable : public QuitAndSwitchTest, public ::testing::WithParamInterface<SwitchCase>
{
};

// A refused switch must leave both the current account and the browser untouched. For example,
// three with pending operations and answer 1 asks once and stays on two, while answer 0 asks once
// and moves to three.
TEST_P(SwitchTable, switchesOnlyToAnotherLoggedInListedAccount)
{
    const SwitchCase& testCase = GetParam();
    m_browser->setOperationsPending(testCase.pending);
    m_prompt->addAnswers({testCase.answer});
    std::shared_ptr<OrvaneAccount> target = accountNamed(testCase.target);
    if (testCase.target == QLatin1String("unknown")) {
        // The lookup gave null for this name. A fresh account marked active takes its place, so
        // being absent from the list is what rules it out, not being logged out.
        target = OrvaneAccount::orvaneAccount();
        target->setActive(true);
    }
    // Taken before the switch, so a refusal can be checked against it.
    const auto before = m_started->currentOrvaneAccount();

    m_started->menuChangeOrvaneAccount(target);

    if (testCase.switches) {
        EXPECT_EQ(m_started->currentOrvaneAccount(), target);
        // The order counts: the browser gets the account, is shown, and then gets that account's
        // orvane().
        EXPECT_EQ(m_browser->calls(),
                  (QStringList{"setOrvaneAccountManager:", "showWindow", "setOrvane:"}));
        EXPECT_EQ(m_browser->account(), target);
        EXPECT_EQ(m_browser->orvane(), target->orvane());
    } else {
        EXPECT_EQ(m_started->currentOrvaneAccount(), before);
        EXPECT_TRUE(m_browser->calls().isEmpty());
    }
    // A question is due just when the switch could go ahead, and three is the one target in the
    // table that is listed, logged in and not current.
    EXPECT_EQ(m_prompt->questionCount(), testCase.pending && testCase.target == "three" ? 1 : 0);
    if (m_prompt->questionCount() == 1) {
        EXPECT_EQ(m_prompt->questions().front().text, kSwitchQuestion);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchTable,
                         ::testing::Values(SwitchCase{"toAnother", "three", false, 0, true},
                                           SwitchCase{"toTheCurrent", "two", false, 0, false},
                                           SwitchCase{"toALoggedOut", "one", false, 0, false},
                                           SwitchCase{"toOneNotListed", "unknown", false, 0, false},
                                           SwitchCase{"pendingAnsweredOK", "three", true, 0, true},
                                           SwitchCase{"pendingAnsweredCancel", "three", true, 1,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitAndSwitchTest, accountsSubmenuItemSwitches)
{
    // Emitted by hand because the menu is never opened on screen.
    emit m_started->accountsMenu()->aboutToShow();
    // Index 2 is the third entry, matching three's place in the stored order one, two, three.
    m_started->accountsMenu()->actions().at(2)->trigger();
    EXPECT_EQ(m_started->currentOrvaneAccount(), accountNamed(QStringLiteral("three")));
}

// The preferences window removes the account from the list and the dictionary, then
// tells the delegate.
void removeAccount(orvane_macosAppDelegate& delegate, const std::shared_ptr<OrvaneAccount>& account)
{
    // The caller's shared pointer keeps the account alive while it is taken out of the list and
    // the dictionary, so its name can still be read and the delegate can still be told.
    auto accounts = delegate.orvaneAccounts();
    accounts.removeAll(account);
    delegate.setOrvaneAccounts(accounts);
    delegate.orvaneAccountsDictionary()->removeAccount(account->name());
    delegate.removedOrvaneAccount(account);
}

TEST_F(QuitAndSwitchTest, removingTheCurrentAccountMakesAnotherLoggedInOneCurrent)
{
    removeAccount(*m_started, accountNamed(QStringLiteral("two")));
    EXPECT_EQ(m_started->currentOrvaneAccount(), accountNamed(QStringLiteral("three")));
    // Another account is still logged in, so the delegate stays activated. Unlike a switch from
    // the menu, the calls expected below contain no showWindow.
    EXPECT_TRUE(m_started->activated());
    // Given to the browser, which is not brought forward.
    EXPECT_EQ(m_browser->calls(), (QStringList{"setOrvaneAccountManager:", "setOrvane:"}));
    EXPECT_EQ(m_browser->orvane(), accountNamed(QStringLiteral("three"))->orvane());
}

TEST_F(QuitAndSwitchTest, removingTheLastLoggedInAccountDeactivates)
{
    // Removing three first leaves two as the last logged-in account; the calls are cleared so that
    // the second removal is checked alone.
    removeAccount(*m_started, accountNamed(QStringLiteral("three")));
    m_browser->clearCalls();
    removeAccount(*m_started, accountNamed(QStringLiteral("two")));

    EXPECT_FALSE(m_started->activated());
    EXPECT_EQ(m_started->currentOrvaneAccount(), accountNamed(QStringLiteral("one")));
    // The window is closed and reset before it gets the logged-out account, and setOrvane: is
    // missing because there is nothing logged in to hand over.
    EXPECT_EQ(m_browser->calls(),
              (QStringList{"closeWindow", "resetBrowser", "setOrvaneAccountManager:"}));
    EXPECT_EQ(m_browser->account(), accountNamed(QStringLiteral("one")));
    EXPECT_FALSE(m_browser->orvane());
    // Not activated: the browser stays closed and the scheduler idle.
    m_browser->clearCalls();
    // Asking for the browser while not activated must reach it with no call at all.
    m_started->showOrvaneBrowser();
    EXPECT_TRUE(m_browser->calls().isEmpty());
}

TEST_F(QuitAndSwitchTest, removingAnotherAccountChangesNothingButTheTurn)
{
    // After start-up "two" has the turn.
    const auto two = accountNamed(QStringLiteral("two"));
    // Fatal, since the test shows nothing about keeping the turn unless two holds it beforehand.
    ASSERT_EQ(m_started->syncOrvaneAccount(), two);
    removeAccount(*m_started, accountNamed(QStringLiteral("three")));
    EXPECT_EQ(m_started->currentOrvaneAccount(), two);
    EXPECT_TRUE(m_browser->calls().isEmpty());
    EXPECT_EQ(m_started->syncOrvaneAccount(), two);
}

TEST_F(QuitAndSwitchTest, removingTheAccountInTurnClearsTheTurn)
{
    const auto two = accountNamed(QStringLiteral("two"));
    ASSERT_EQ(m_started->syncOrvaneAccount(), two);
    removeAccount(*m_started, two);
    // The turn becomes null at once instead of passing to three; the next sync() picks the
    // account.
    EXPECT_FALSE(m_started->syncOrvaneAccount());

    // The next tick starts from the first synchronising account.
    m_daemons.journal()->clear();
    // With the turn empty the search starts at the front of the list: one is logged out, so three
    // is started and then synchronised, and no entry for two may appear.
    m_started->sync();
    EXPECT_EQ(m_daemons.journal()->entries(), (QStringList{"three.startDaemon", "three.sync"}));
}

class QuitWithoutTrayTest : public DelegateFixture
{
};

TEST_F(QuitWithoutTrayTest, QuitInTheStatusWindowQuits)
{
    // Has to be set before startDelegate(), which copies it into the environment. A function that
    // returns false asks for the tray but reports none, which leads to the status window; an unset
    // function would not ask for the tray.
    m_systemTrayAvailable = [] { return false; };
    storeAccounts({{"one", true}});
    const auto delegate = startDelegate();
    ASSERT_NE(delegate->statusWindow(), nullptr);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    delegate->statusWindow()->show();
    m_defaults->remove(orvane_macosAppDelegate::kOrvaneAccountsKey);
    // Written by the callback while the application runs. It tells a menu entry that was not found
    // apart from a quit that did not work.
    bool chosen = false;
    const int status = runApplicationUntilExit([&] {
        chosen = chooseFromButtonMenu(delegate->statusWindow()->menuButton(),
                                      QStringLiteral("Quit Orvane"));
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(status, 0) << "the status window kept the application from quitting";
    EXPECT_TRUE(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey));
}

// With no interaction allowed, pending operations must not hold up the end of the session:
// sessionEnds(false) returns true and saves the accounts without a question, so no answer is
// scripted here.
TEST_F(QuitAndSwitchTest, aSessionEndingWithoutInteractionSavesAndAsksNothing)
{
    m_browser->setOperationsPending(true);
    m_defaults->remove(orvane_macosAppDelegate::kOrvaneAccountsKey);
    EXPECT_TRUE(m_started->sessionEnds(false));
    EXPECT_TRUE(m_defaults->dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey));
    EXPECT_EQ(m_prompt->questionCount(), 0);
}

} // namespace
