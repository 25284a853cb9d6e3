// The preferences window's groups form against the loopback service's demo account.
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "PreferencesFixture.h"
#include "app/preferences/OrvanePreferencesGroupsTableModel.h"
#include "services/OrvaneAccount.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/models/OrvaneGroupMembersModel.h"
#include "tree/models/OrvaneGroupsModel.h"

namespace {

// The tests can compare three views of the groups: the window's table, the account node's
// translated groups with their display names, and what the service itself holds by user
// identifier. An edit that shows in the first two has reached the service only when
// serviceGroups() has it too.
class PreferencesGroupsTest : public PreferencesFixture
{
protected:
    // The demo account logged in, with one group of both demo users, the window shown and
    // the groups read.
    void startWithTeam()
    {
        // The group is set up before the delegate starts, so the first read already finds it. The
        // sharer comes first, an order the tests rely on when they expect "Alex Sharer, Demo
        // User".
        m_service.setAccountGroup(TestService::kDemoUser, "team",
                                  {TestService::kSharerUser, TestService::kDemoUser});
        storeAccounts({demoLogin()});
        startDelegate();
        preferences().showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences()));
        ASSERT_TRUE(waitUntil([this] { return groupsTable().rowCount() == 1; }));
    }
    OrvanePreferencesGroupsTableModel& groupsTable() const
    {
        return *preferences().groupsTableModel();
    }
    std::shared_ptr<OrvaneAccountNode> node() const
    {
        return std::dynamic_pointer_cast<OrvaneAccountNode>(
            preferences().selectedOrvaneAccount()->accountNode());
    }
    // Returns a copy of the service's groups as they are at the moment of the call. Code that
    // waits for a change must call it again on each try, as the waits below do.
    std::map<std::string, std::vector<std::string>> serviceGroups() const
    {
        return m_service.account(TestService::kDemoUser)->groups;
    }
};

TEST_F(PreferencesGroupsTest, ShowsTheServicesGroupsWithDisplayNames)
{
    startWithTeam();
    EXPECT_EQ(groupsTable().data(groupsTable().index(0, 0)).toString(), QStringLiteral("team"));
    EXPECT_EQ(groupsTable().data(groupsTable().index(0, 1)).toString(),
              QStringLiteral("Alex Sharer, Demo User"));
    // Selecting the group's row shows its members.
    auto* groupsView = widget<QTableView>("groupsView");
    groupsView->setCurrentIndex(groupsTable().index(0, 0));
    OrvaneGroupMembersModel* members = preferences().groupsModel()->membersModel();
    ASSERT_EQ(members->rowCount(), 2);
    EXPECT_EQ(members->memberAt(0), QStringLiteral("Alex Sharer"));
    EXPECT_EQ(members->memberAt(1), QStringLiteral("Demo User"));
}

TEST_F(PreferencesGroupsTest, AMembersToolTipShowsDisplayNamesAsWritten)
{
    const std::string eve = "e7e00000-0000-4000-8000-000000000e7e";
    const QString markup = QStringLiteral("<img src=\"file:///etc/hosts\"><b>Eve</b>");
    m_service.addUser(eve, "eve-token", markup.toStdString());
    m_service.setAccountGroup(TestService::kDemoUser, "team", {eve});
    storeAccounts({demoLogin()});
    startDelegate();
    preferences().showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences()));
    auto* groupsView = widget<QTableView>("groupsView");
    ASSERT_TRUE(waitUntil([&] {
        // Waiting for the row alone would not show that the member's display name is in the cell,
        // and the hover needs that text in place.
        return groupsTable().rowCount() == 1 &&
               groupsTable().data(groupsTable().index(0, 1)).toString() == markup;
    }));

    // The user rests the pointer on the members cell.
    const QPoint at = groupsView->visualRect(groupsTable().index(0, 1)).center();
    // The event goes straight to the viewport, which is where item views handle tooltips. The
    // point from visualRect() is already in viewport coordinates; the mapped global one places the
    // tip.
    QHelpEvent hover(QEvent::ToolTip, at, groupsView->viewport()->mapToGlobal(at));
    QApplication::sendEvent(groupsView->viewport(), &hover);
    QLabel* tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // QToolTip offers no access to its widget, so the tip is found among the visible top-level
        // widgets by the name of Qt's internal label class.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = qobject_cast<QLabel*>(top);
        return tip != nullptr;
    }));
    // Turns the tip's text into what a reader would see, choosing plain or rich text the way a
    // label does in automatic mode. If the name were taken as markup, the image and bold tags
    // would vanish and little more than "Eve" would remain, so the comparison would fail.
    QTextDocument shown;
    if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text()))
        shown.setPlainText(tip->text());
    else
        shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), markup);
}

TEST_F(PreferencesGroupsTest, ApplySendsTheNameStillBeingTyped)
{
    startWithTeam();
    auto* groupsView = widget<QTableView>("groupsView");
    const QModelIndex name = groupsTable().index(0, 0);
    groupsView->setCurrentIndex(name);
    groupsView->edit(name);
    auto* editor = groupsView->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Selecting the old name first makes the typed characters replace "team" instead of adding to
    // it. Of "cr_e w" the underscore and the space are dropped, which leaves "crew".
    editor->selectAll();
    // The separators are refused as they are typed.
    QTest::keyClicks(editor, QStringLiteral("cr_e w"));
    EXPECT_EQ(editor->text(), QStringLiteral("crew"));

    // Apply is called while the editor is still open, with no Return pressed, so it has to take
    // over the pending text itself before it writes the groups.
    preferences().groupsApply();
    ASSERT_TRUE(waitUntil([this] { return serviceGroups().count("crew") == 1; }));
    EXPECT_EQ(serviceGroups().count("team"), 0u);
    // A rename must move the members to the new name unchanged: same identifiers, same order, and
    // no "team" left beside it.
    EXPECT_EQ(serviceGroups().at("crew"),
              (std::vector<std::string>{TestService::kSharerUser, TestService::kDemoUser}));
    // The groups are read back after the write.
    EXPECT_TRUE(waitUntil([this] {
        // The table may say "crew" from the edit alone, so the wait also requires that the apply
        // has ended.
        return groupsTable().rowCount() == 1 &&
               groupsTable().data(groupsTable().index(0, 0)).toString() == QStringLiteral("crew") &&
               !node()->applyInProgress();
    }));
}

TEST_F(PreferencesGroupsTest, ANewGroupIsGroupWithTheMemberUser)
{
    startWithTeam();
    widget<QToolButton>("addGroupButton")->click();
    const auto groups = node()->translatedGroups();
    ASSERT_TRUE(groups.contains(QStringLiteral("group")));
    EXPECT_EQ(groups.value(QStringLiteral("group")), QStringList{QStringLiteral("user")});
    EXPECT_EQ(preferences().groupsModel()->groupAt(preferences().groupsModel()->selectedGroup()),
              QStringLiteral("group"));
    // A member added to it starts as "user" too, and shows in the members column.
    OrvaneGroupMembersModel* members = preferences().groupsModel()->membersModel();
    ASSERT_EQ(members->rowCount(), 1);
    EXPECT_EQ(members->memberAt(0), QStringLiteral("user"));
    // The member name comes back in lower case: "Someone" shows as "someone" in the table's
    // members column.
    members->setData(members->index(0), QStringLiteral("Someone"));
    // The row is taken from the selection because the table now holds two groups, and the new one
    // need not be at a fixed place.
    const int row = preferences().groupsModel()->selectedGroup();
    EXPECT_EQ(groupsTable().data(groupsTable().index(row, 1)).toString(),
              QStringLiteral("someone"));
}

TEST_F(PreferencesGroupsTest, RevertReadsTheGroupsAgain)
{
    startWithTeam();
    widget<QToolButton>("addGroupButton")->click();
    // The added group was never applied, so the service still has just "team". Going from two rows
    // back to one shows that Revert dropped the local edit.
    ASSERT_EQ(groupsTable().rowCount(), 2);
    preferences().groupsRevert();
    EXPECT_TRUE(waitUntil([this] { return groupsTable().rowCount() == 1; }));
}

TEST_F(PreferencesGroupsTest, ApplyAndRevertAreInertWhileLoggedOut)
{
    startDelegate();
    ASSERT_FALSE(preferences().selectedOrvaneAccount()->active());
    // Requests made during startup are cleared, so the counts below cover only the two calls that
    // follow.
    m_service.clearRequests();
    preferences().groupsApply();
    preferences().groupsRevert();
    // A request that must not happen can only be ruled out by giving it time to arrive, hence the
    // fixed 200 ms with events running.
    processEventsFor(200);
    EXPECT_EQ(m_service.requestCount("HEAD", "*"), 0u);
    EXPECT_EQ(m_service.requestCount("POST", "*"), 0u);
    EXPECT_FALSE(widget<QPushButton>("groupsApplyButton")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>("groupsRevertButton")->isEnabled());
    EXPECT_FALSE(widget<QToolButton>("addGroupButton")->isEnabled());
}

} // namespace
