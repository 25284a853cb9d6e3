// The preferences window's accounts list and login form, against the loopback service.
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include "PreferencesFixture.h"
#include "UserInput.h"
#include "app/preferences/OrvanePreferencesController.h"
#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneTreeRootInterface.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneNode.h"

namespace {

// The tests drive a real delegate and preferences window, then compare three places that must
// agree: the window's own properties, the widgets that show them, and the accounts saved in the
// defaults file. startDelegate() comes before any use of preferences() or the delegate's accounts;
// a test that needs particular accounts calls storeAccounts() before that.
class PreferencesAccountsTest : public PreferencesFixture
{
protected:
    // Reads the names back from the defaults file on each call instead of asking the delegate, so
    // a change that was made in memory but never saved shows up as a difference.
    QStringList storedNames() const
    {
        QStringList names;
        // A missing key is passed on as an empty byte array, and a decode without a result counts
        // as no accounts below. Either way the caller gets a list it can compare.
        const auto accounts = OrvaneAccount::accountsWithArchivedData(
            UserDefaults(m_home.defaultsPath())
                .dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey)
                .value_or(QByteArray()));
        // value_or() returns the list by value, and using that temporary directly as the loop's
        // range keeps it alive until the loop ends.
        for (const auto& account : accounts.value_or(QList<std::shared_ptr<OrvaneAccount>>{}))
            names.append(account->name());
        return names;
    }
};

TEST_F(PreferencesAccountsTest, LoginNeedsAValidServerAndManualCredentials)
{
    startDelegate();
    OrvanePreferencesController& window = preferences();
    struct Case
    {
        const char* name;
        QString serverURL;
        bool manual;
        QString user;
        QString token;
        bool loginEnable;
    };
    const Case cases[] = {
        {"web login to a valid server",
         QStringLiteral("https://storage.example"),
         false,
         {},
         {},
         true},
        {"no scheme", QStringLiteral("storage.example"), false, {}, {}, false},
        {"no host", QStringLiteral("https://"), false, {}, {}, false},
        {"a file URL has no host", QStringLiteral("file:///tmp"), false, {}, {}, false},
        {"empty", QString(), false, {}, {}, false},
        {"manual without user",
         QStringLiteral("https://storage.example"),
         true,
         {},
         QStringLiteral("t"),
         false},
        {"manual without token",
         QStringLiteral("https://storage.example"),
         true,
         QStringLiteral("u"),
         {},
         false},
        {"manual with both", QStringLiteral("https://storage.example"), true, QStringLiteral("u"),
         QStringLiteral("t"), true},
        {"manual with both but no host", QStringLiteral("https://"), true, QStringLiteral("u"),
         QStringLiteral("t"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the form back to the account's values before each row. The four setters below then
        // write every input of the rule, so no row depends on what the previous one left behind.
        window.loginCancel();
        window.setServerURL(c.serverURL);
        window.setManual(c.manual);
        window.setAuthUser(c.user);
        window.setAuthToken(c.token);
        // The property and the button are checked separately: the rule could be computed correctly
        // while the button is not refreshed after the last setter.
        EXPECT_EQ(window.loginEnable(), c.loginEnable);
        EXPECT_EQ(widget<QPushButton>("loginButton")->isEnabled(), c.loginEnable);
    }
}

// loginCancelEnable() tells whether the form differs from the selected account. It is checked
// first on an account without credentials, then on a logged-in one, because a user or token the
// account lacks does not count as a difference.
TEST_F(PreferencesAccountsTest, LoginCancelFollowsTheAccountsValues)
{
    startDelegate();
    OrvanePreferencesController& window = preferences();
    // A never-logged-in account: no user or token to differ from.
    window.setServerURL(server());
    EXPECT_TRUE(window.loginCancelEnable()) << "the server differs from the default";
    window.loginCancel();
    EXPECT_FALSE(window.loginCancelEnable());
    window.setManual(true);
    window.setAuthUser(QStringLiteral("someone"));
    EXPECT_FALSE(window.loginCancelEnable()) << "the account has no user to compare with";

    // The login gives the account a user and token, so from here on an edited credential has
    // something to differ from. Right after it the form matches the account and there is nothing
    // to cancel.
    loginDemoManually();
    ASSERT_TRUE(window.selectedOrvaneAccount()->active());
    EXPECT_FALSE(window.loginCancelEnable());
    EXPECT_EQ(window.authToken(), demoToken());

    // The token is the one value that differs from the account here, so it alone must enable
    // Cancel.
    window.setManual(true);
    window.setAuthToken(QStringLiteral("a-new-token"));
    EXPECT_TRUE(window.loginCancelEnable());
    EXPECT_TRUE(widget<QPushButton>("loginCancelButton")->isEnabled());
    // Cancelling restores the token in the property and in its line edit and also leaves manual
    // mode. The account's own token is checked last: "a-new-token" must have stayed in the form
    // and never reached the account.
    window.loginCancel();
    EXPECT_EQ(window.authToken(), demoToken());
    EXPECT_EQ(widget<QLineEdit>("authTokenEdit")->text(), demoToken());
    EXPECT_FALSE(window.manual());
    EXPECT_FALSE(window.loginCancelEnable());
    EXPECT_EQ(window.selectedOrvaneAccount()->authToken(), demoToken());
}

TEST_F(PreferencesAccountsTest, TheTokenIsHiddenUntilAskedFor)
{
    startDelegate();
    EXPECT_EQ(widget<QLineEdit>("authTokenEdit")->echoMode(), QLineEdit::Password);
    // The echo mode follows the button's checked state. The button is left checked on purpose, so
    // that adding an account, which also selects it, has an open token to hide again.
    widget<QToolButton>("showTokenButton")->setChecked(true);
    EXPECT_EQ(widget<QLineEdit>("authTokenEdit")->echoMode(), QLineEdit::Normal);
    // Another account is not shown with its token open.
    preferences().addAccount();
    EXPECT_EQ(widget<QLineEdit>("authTokenEdit")->echoMode(), QLineEdit::Password);
}

// Follows one login from start to end: the window that cannot be closed, the controls locked while
// the request runs, then activation, the browser window and the saved account. The checks made
// before the login matter, as they show that the later state came from it.
TEST_F(PreferencesAccountsTest, FirstLaunchManualLoginActivatesAndOpensTheBrowser)
{
    startDelegate();
    OrvanePreferencesController& window = preferences();
    ASSERT_FALSE(m_delegate->activated());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close()) << "closing is refused until the first login";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(m_browser->calls().contains(QStringLiteral("showWindow")));

    // The catalog answers slowly: the window keeps running meanwhile.
    m_service.addFault({.path = "/user_catalogs*", .delay = std::chrono::milliseconds(600)});
    // With a 20 ms timer and a 600 ms delay, about 30 ticks fit into the login. More than 10 are
    // asked for, which leaves room for a slow machine, while a login that blocked the thread would
    // let hardly any through.
    int ticks = 0;
    QTimer ticker;
    // The lambda holds a reference to ticks, so ticks is declared before the timer: locals are
    // destroyed in reverse order, and the timer is gone before the counter.
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    window.setServerURL(server());
    window.setManual(true);
    window.setAuthUser(demoUser());
    window.setAuthToken(demoToken());
    // login() returns while the request is still running. The three checks after it have to come
    // before waitForLogin(), as the locked state ends with the login.
    window.login();
    EXPECT_TRUE(window.loginInProgress());
    EXPECT_FALSE(widget<QPushButton>("loginButton")->isEnabled());
    EXPECT_FALSE(widget<QListView>("accountsView")->isEnabled());
    waitForLogin();
    EXPECT_GT(ticks, 10) << "the GUI thread was held up by the login";

    const auto account = window.selectedOrvaneAccount();
    EXPECT_TRUE(account->active());
    EXPECT_EQ(account->authUser(), demoUser());
    EXPECT_EQ(window.displayname(), QStringLiteral("Demo User"));
    EXPECT_EQ(widget<QLabel>("displaynameLabel")->text(), QStringLiteral("Demo User"));
    EXPECT_FALSE(window.manual());
    EXPECT_TRUE(m_delegate->activated());
    EXPECT_TRUE(m_browser->calls().contains(QStringLiteral("showWindow")));
    // The browser must show the very object that belongs to this account, not an equal one built
    // separately.
    EXPECT_EQ(m_browser->orvane(), account->orvane());
    EXPECT_EQ(storedNames(), QStringList{account->name()});
    EXPECT_TRUE(widget<QPushButton>("loginButton")->isEnabled());
    // The same close() that was refused before the login is now accepted, which ties the refusal
    // to the missing first login.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(PreferencesAccountsTest, ADisplayNameThatLooksLikeMarkupShowsAsTyped)
{
    m_service.addUser("u-mark", "tok-mark", "<b>Mark</b> <i>Up</i>");
    startDelegate();
    OrvanePreferencesController& window = preferences();
    window.setServerURL(server());
    window.setManual(true);
    window.setAuthUser(QStringLiteral("u-mark"));
    window.setAuthToken(QStringLiteral("tok-mark"));
    window.login();
    waitForLogin();

    auto* label = widget<QLabel>("displaynameLabel");
    ASSERT_NE(label, nullptr);
    // text() returns the string as it was set, whether the label renders it as rich or plain text.
    // It would pass even if the name were drawn in bold, so the drawing is checked separately on
    // the next line.
    EXPECT_EQ(label->text(), QStringLiteral("<b>Mark</b> <i>Up</i>"));
    EXPECT_TRUE(drawsTextAsTyped(*label));
}

// The first account is "talmiro" and the next default name adds a number, giving "talmiro2". The
// new account must turn up consistently in the delegate's list, the dictionary, the selected row
// and the saved data.
TEST_F(PreferencesAccountsTest, AddingNamesTheNextDefaultSelectsAndSaves)
{
    startDelegate();
    OrvanePreferencesController& window = preferences();
    ASSERT_EQ(window.selectedOrvaneAccount()->name(), QStringLiteral("talmiro"));
    window.addAccount();
    const auto added = window.selectedOrvaneAccount();
    EXPECT_EQ(added->name(), QStringLiteral("talmiro2"));
    EXPECT_EQ(m_delegate->orvaneAccounts().size(), 2);
    EXPECT_EQ(m_delegate->orvaneAccounts().last(), added);
    EXPECT_EQ(m_delegate->orvaneAccountsDictionary()->account(QStringLiteral("talmiro2")), added);
    EXPECT_EQ(widget<QListView>("accountsView")->currentIndex().row(), 1);
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("talmiro"), QStringLiteral("talmiro2")}));
    // There are two accounts by now, so the missing activation is what keeps Remove disabled.
    EXPECT_FALSE(window.accountRemoveEnable()) << "not activated yet";

    // The name typed in the list goes through the account, so the dictionary follows.
    QAbstractItemModel* list = widget<QListView>("accountsView")->model();
    EXPECT_TRUE(list->setData(list->index(1, 0), QStringLiteral("work")));
    EXPECT_EQ(added->name(), QStringLiteral("work"));
    EXPECT_EQ(m_delegate->orvaneAccountsDictionary()->account(QStringLiteral("work")), added);
    // The old key has to go when the new one appears, or the dictionary would find the same
    // account under two names.
    EXPECT_FALSE(m_delegate->orvaneAccountsDictionary()->contains(QStringLiteral("talmiro2")));
    // A duplicate name makes setData() return false and leaves the account as "work". Accepting it
    // would give two accounts the same dictionary key.
    EXPECT_FALSE(list->setData(list->index(1, 0), QStringLiteral("talmiro")))
        << "the other account's name";
    EXPECT_EQ(added->name(), QStringLiteral("work"));
}

TEST_F(PreferencesAccountsTest, RemoveNeedsActivationAndASecondAccount)
{
    struct Case
    {
        const char* name;
        QList<Login> logins;
        bool removeEnable;
    };
    const Case cases[] = {
        {"one logged-in account", {demoLogin()}, false},
        {"two accounts, none logged in (not activated)", {Login{}, Login{}}, false},
        {"two accounts, activated", {demoLogin(), Login{}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccounts(c.logins);
        startDelegate();
        // A row whose first login has no user stands for the state before activation, which is set
        // by hand here. updateAccounts() follows so that the window evaluates Remove again with
        // that state.
        if (c.logins.first().user.isEmpty()) m_delegate->setActivated(false);
        OrvanePreferencesController& window = preferences();
        window.updateAccounts();
        EXPECT_EQ(window.accountRemoveEnable(), c.removeEnable);
        EXPECT_EQ(widget<QToolButton>("removeAccountButton")->isEnabled(), c.removeEnable);
        const auto before = m_delegate->orvaneAccounts().size();
        if (!c.removeEnable) {
            // Calling the action directly goes past the disabled button, so the account count
            // shows whether removeAccount() applies the rule itself.
            window.removeAccount();
            EXPECT_EQ(m_delegate->orvaneAccounts().size(), before) << "the action re-checks";
        }
        // The accounts are reached through the delegate, so their credentials are registered for
        // cleanup before it is reset. The reset then lets the next row start a new delegate from
        // its own stored accounts.
        for (const auto& account : m_delegate->orvaneAccounts())
            forgetCredentialLater(account);
        m_delegate.reset();
    }
}

TEST_F(PreferencesAccountsTest, RemovingTheCurrentAccountAsksWhileTheBrowserIsBusy)
{
    storeAccounts({demoLogin(), sharerLogin()});
    startDelegate();
    OrvanePreferencesController& window = preferences();
    const auto current = m_delegate->currentOrvaneAccount();
    const auto other = m_delegate->orvaneAccounts().at(1);
    ASSERT_EQ(window.selectedOrvaneAccount(), current);
    // The key is read and its secret confirmed while the account still exists. Without that,
    // NotFound at the end could also mean that no token had been stored in the first place.
    const QString key = current->uniqueName();
    ASSERT_EQ(CredentialStore::shared().secret(key).status, CredentialStore::Status::Ok);

    m_browser->setOperationsPending(true);
    // Answers are button indexes in the order of buttonTitles: 1 is Cancel and 0 is OK. The first
    // round must leave both accounts and the selection alone, the second must remove the account.
    m_prompt->addAnswers({1});
    window.removeAccount();
    ASSERT_EQ(m_prompt->questionCount(), 1);
    const auto question = m_prompt->questions().front();
    EXPECT_EQ(question.title, QStringLiteral("Operations Pending"));
    EXPECT_EQ(question.text, QStringLiteral("There are pending operations in the browser, do you "
                                            "want to remove the account and cancel them?"));
    EXPECT_EQ(question.buttonTitles, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_EQ(m_delegate->orvaneAccounts().size(), 2) << "Cancel keeps the account";
    EXPECT_EQ(window.selectedOrvaneAccount(), current);

    m_prompt->addAnswers({0});
    window.removeAccount();
    EXPECT_EQ(m_prompt->questionCount(), 2);
    EXPECT_EQ(m_delegate->orvaneAccounts(), QList<std::shared_ptr<OrvaneAccount>>{other});
    EXPECT_FALSE(m_delegate->orvaneAccountsDictionary()->contains(current->name()));
    EXPECT_EQ(window.selectedOrvaneAccount(), other);
    EXPECT_EQ(m_delegate->currentOrvaneAccount(), other);
    EXPECT_EQ(CredentialStore::shared().secret(key).status, CredentialStore::Status::NotFound)
        << "the removed account's token is gone from the keyring";
    EXPECT_EQ(storedNames(), QStringList{other->name()});
    EXPECT_FALSE(window.accountRemoveEnable());
}

// The browser is busy here as well, but the selected account is not the one it shows, so removing
// it cancels nothing. No answer is queued, and the selection falls back to the current account.
TEST_F(PreferencesAccountsTest, RemovingAnotherAccountAsksNothing)
{
    storeAccounts({demoLogin(), sharerLogin()});
    startDelegate();
    OrvanePreferencesController& window = preferences();
    const auto current = m_delegate->currentOrvaneAccount();
    m_browser->setOperationsPending(true);
    widget<QListView>("accountsView")
        ->setCurrentIndex(widget<QListView>("accountsView")->model()->index(1, 0));
    ASSERT_NE(window.selectedOrvaneAccount(), current);
    window.removeAccount();
    EXPECT_EQ(m_prompt->questionCount(), 0);
    EXPECT_EQ(m_delegate->orvaneAccounts().size(), 1);
    EXPECT_EQ(window.selectedOrvaneAccount(), current);
    EXPECT_EQ(m_delegate->currentOrvaneAccount(), current);
}

TEST_F(PreferencesAccountsTest, SelectingAnAccountShowsItsValuesAndSilencesThePrevious)
{
    storeAccounts({demoLogin(), Login{}});
    startDelegate();
    OrvanePreferencesController& window = preferences();
    const auto first = m_delegate->orvaneAccounts().at(0);
    const auto second = m_delegate->orvaneAccounts().at(1);
    ASSERT_EQ(window.selectedOrvaneAccount(), first);
    EXPECT_EQ(window.authUser(), demoUser());
    // Leaves an unsaved edit in the form. After the switch the form must show the second account's
    // server, with nothing left to cancel, so the edit is not carried over.
    window.setServerURL(QStringLiteral("https://elsewhere.example"));

    widget<QListView>("accountsView")
        ->setCurrentIndex(widget<QListView>("accountsView")->model()->index(1, 0));
    EXPECT_EQ(window.selectedOrvaneAccount(), second);
    EXPECT_EQ(window.serverURL(), second->serverURL());
    EXPECT_EQ(window.authUser(), QString());
    EXPECT_FALSE(window.loginCancelEnable());
    const QString name =
        OrvanePreferencesController::kSelectedAccountNodeChildrenUpdatedNotificationName;
    const auto node = std::dynamic_pointer_cast<OrvaneNode>(first->accountNode());
    const auto shown = std::dynamic_pointer_cast<OrvaneNode>(second->accountNode());
    ASSERT_TRUE(node && shown);
    // The notification name marks the nodes the window listens to. It must be cleared on the
    // account left behind, or updates to that account's children would still reach the window
    // while another one is shown.
    EXPECT_EQ(node->childrenUpdatedNotificationName(), std::nullopt);
    EXPECT_EQ(shown->childrenUpdatedNotificationName(), name);
    EXPECT_EQ(std::dynamic_pointer_cast<OrvaneNode>(second->sharingAccountsNode())
                  ->childrenUpdatedNotificationName(),
              name);
}

} // namespace

TEST_F(PreferencesAccountsTest, RenamingInTheListIsSavedAtOnce)
{
    storeAccounts({demoLogin(), sharerLogin()});
    startDelegate();
    preferences().showWindow();
    QListView* list = widget<QListView>("accountsView");
    struct Case
    {
        const char* name;
        QString typed;
        QStringList stored;
    };
    // The rows run in order on the same account. The first renames it to "Work & Play"; the next
    // two try a name already taken and an empty one, and both must leave that stored name in
    // place.
    const Case cases[] = {
        {"a new name", QStringLiteral("Work & Play"), {"Work & Play", "account2"}},
        {"the other account's name", QStringLiteral("account2"), {"Work & Play", "account2"}},
        {"nothing", QString(), {"Work & Play", "account2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickRow(list, list->model()->index(0, 0));
        // F2 opens the row's editor, which Qt creates as a child of the viewport. It exists only
        // during the edit, so each row looks it up anew.
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = list->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        typeInto(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The list commits the edit from its event loop.
        EXPECT_TRUE(waitUntil([&] { return storedNames() == c.stored; }, 2000))
            << storedNames().join(", ").toStdString();
    }
}
