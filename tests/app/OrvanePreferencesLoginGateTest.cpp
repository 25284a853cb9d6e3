// How a web login starts and ends: the alert when no browser takes it, and the logins and
// switches that overtake it.
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "PreferencesFixture.h"
#include "UserInput.h"
#include "platform/Workspace.h"
#include "services/OrvaneAccount.h"
#include "support/OpenedUrlRecorder.h"
#include "support/TestUtil.h"
#include "app/desktop/OrvaneStatusWindow.h"
#include "platform/UserDefaults.h"

namespace {

// Must match the alert's first button exactly; answer 0 picks it.
const QString kManual = QStringLiteral("Log in with a user identifier and token");

// account1: the demo user, current; account2: the sharer. Both logged in.
class LoginGateTest : public PreferencesFixture
{
protected:
    // The accounts are stored before the delegate starts, because it loads them at startup. The
    // window is shown so that the tests can click and type as a user does.
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        storeAccounts({demoLogin(), sharerLogin()});
        startDelegate();
        preferences().showWindow();
    }
    // The opener is set through a static call and would outlive the test, so a refusing one is
    // removed before it can affect the next test.
    void TearDown() override
    {
        Workspace::setUrlOpener({});
        PreferencesFixture::TearDown();
    }
    std::shared_ptr<OrvaneAccount> account(int index) const
    {
        // value() gives a null pointer for an index outside the list, where at() would not allow
        // such an index.
        return m_delegate->orvaneAccounts().value(index);
    }
    void select(int index) const
    {
        QListView* list = widget<QListView>("accountsView");
        clickRow(list, list->model()->index(index, 0));
        ASSERT_EQ(preferences().selectedOrvaneAccount(), account(index));
    }
    void clickLogin() const
    {
        QTest::mouseClick(widget<QPushButton>("loginButton"), Qt::LeftButton);
    }
    void loginManually(const Login& login)
    {
        // The click toggles the box, so this helper expects manual mode to be off. A finished
        // login leaves it off again.
        QTest::mouseClick(widget<QCheckBox>("manualCheckBox"), Qt::LeftButton);
        typeInto(widget<QLineEdit>("authUserEdit"), login.user);
        typeInto(widget<QLineEdit>("authTokenEdit"), login.token);
        clickLogin();
        waitForLogin();
    }
    // What a crafted page would open: the first account's return with the sharer's login.
    void craftedReturn() const
    {
        // The address carries this process's identifier and the first account's name, so it
        // matches what that account waits for. It brings the sharer's credentials, which makes the
        // outcome visible: if accepted, account1 ends up with the sharer's user. Passing all three
        // values in one arg() call keeps a percent sign in one of them from being replaced again.
        m_delegate->handleAppleEvent(
            QStringLiteral("orvane://%1/account1?user=%2&token=%3")
                .arg(QString::number(::getpid()), sharerLogin().user, sharerLogin().token));
    }

    OpenedUrlRecorder m_webBrowser{QStringLiteral("http")};
};

} // namespace

TEST_F(LoginGateTest, WithoutABrowserTheManualLoginIsOffered)
{
    Workspace::setUrlOpener([](const QUrl&) { return false; });
    select(0);
    m_prompt->addAnswers({1, 0});
    // The order matches the queued answers: the first alert gets 1, Cancel, and the second gets 0,
    // the manual login. Questions add up over the test, hence one and then two. Either answer must
    // end the pending web login, but only the second may open the manual fields.
    for (const bool takeManual : {false, true}) {
        SCOPED_TRACE(takeManual);
        clickLogin();
        ASSERT_EQ(m_prompt->questionCount(), takeManual ? 2 : 1);
        const auto question = m_prompt->questions().back();
        EXPECT_EQ(question.title, "No Web Browser");
        EXPECT_TRUE(question.text.startsWith("No web browser could be started"));
        EXPECT_EQ(question.buttonTitles, (QStringList{kManual, "Cancel"}));
        EXPECT_FALSE(account(0)->hasPendingWebLogin());
        EXPECT_EQ(widget<QCheckBox>("manualCheckBox")->isChecked(), takeManual);
        EXPECT_EQ(widget<QLineEdit>("authUserEdit")->isEnabled(), takeManual);
    }
}

// Each row starts a web login on account1, lets something else happen, then delivers the same
// return. Since the return never changes, the step in between alone decides whether it is
// accepted.
TEST_F(LoginGateTest, ALaterLoginOrSwitchEndsAPendingWebLogin)
{
    struct Case
    {
        const char* name;
        std::function<void()> overtake;
        bool accepted;
    };
    const Case cases[] = {
        {"nothing in between", [] {}, true},
        {"a manual login of the same account", [&] { loginManually(demoLogin()); }, false},
        {"a web login of another account",
         [&] {
             select(1);
             clickLogin();
             EXPECT_TRUE(account(1)->hasPendingWebLogin());
         },
         false},
        {"a manual login of another account",
         [&] {
             select(1);
             loginManually(sharerLogin());
         },
         false},
        {"an account switch",
         [&] {
             ASSERT_EQ(m_delegate->currentOrvaneAccount(), account(0));
             ASSERT_TRUE(chooseMenuItem(m_delegate->accountsMenu(), QStringLiteral("account2")));
             // The switch completes later than the menu choice, so the row waits for it. Otherwise
             // the return could arrive while account1 is still current.
             ASSERT_TRUE(
                 waitUntil([&] { return m_delegate->currentOrvaneAccount() == account(1); }));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the first account, logged in as the demo user.
        if (m_delegate->currentOrvaneAccount() != account(0))
            m_delegate->menuChangeOrvaneAccount(account(0));
        // The first row ends with account1 logged in as the sharer. Without this reset, the next
        // row would find that user there even though its own return was refused.
        account(0)->authenticateWithServerURL(server(), demoUser(), demoToken());
        select(0);
        clickLogin();
        ASSERT_TRUE(account(0)->hasPendingWebLogin());

        c.overtake();
        craftedReturn();

        EXPECT_EQ(account(0)->authUser(), c.accepted ? sharerLogin().user : demoUser());
        EXPECT_FALSE(account(0)->hasPendingWebLogin());
    }
}

TEST_F(LoginGateTest, QuittingDuringAManualLoginWaitsForItsEnd)
{
    m_service.addFault({.method = "POST",
                        .path = "/user_catalogs*",
                        .count = -1,
                        .delay = std::chrono::milliseconds(1500)});
    // Gives the user saved for the first account, or an empty string if nothing can be decoded,
    // the list is empty or that account is not logged in. It reads the file each time, so it can
    // tell what was saved at different moments.
    const auto savedUser = [this] {
        const auto stored = OrvaneAccount::accountsWithArchivedData(
            UserDefaults(m_home.defaultsPath())
                .dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey)
                .value_or(QByteArray()));
        return stored && !stored->isEmpty() && stored->first()->active()
                   ? stored->first()->authUser().value_or(QString())
                   : QString();
    };
    ASSERT_EQ(savedUser(), demoUser());
    QString savedWhileWaiting;
    bool stillLoggingIn = false;
    // The steps run inside the application's event loop, and the call returns its exit status once
    // it has quit. The 1500 ms delay on the login request keeps the login running when Quit is
    // chosen.
    const int status = runApplicationUntilExit([&] {
        select(0);
        QTest::mouseClick(widget<QCheckBox>("manualCheckBox"), Qt::LeftButton);
        typeInto(widget<QLineEdit>("authUserEdit"), sharerLogin().user);
        typeInto(widget<QLineEdit>("authTokenEdit"), sharerLogin().token);
        clickLogin();
        ASSERT_TRUE(preferences().loginInProgress());
        ASSERT_TRUE(chooseFromButtonMenu(m_delegate->statusWindow()->menuButton(),
                                         QStringLiteral("Quit Orvane")));
        // Both values are captured right after Quit, since the state has changed by the time the
        // application ends. Their initial values, false and empty, make the checks below fail if
        // the steps stop early.
        stillLoggingIn = preferences().loginInProgress();
        savedWhileWaiting = savedUser();
    });
    EXPECT_TRUE(stillLoggingIn);
    EXPECT_EQ(savedWhileWaiting, demoUser()) << "nothing of the login was saved yet";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(preferences().loginInProgress());
    // The sharer is saved only after the login has finished, so finding that user here shows that
    // quitting waited for the login instead of cutting it off.
    EXPECT_EQ(savedUser(), sharerLogin().user);
}
