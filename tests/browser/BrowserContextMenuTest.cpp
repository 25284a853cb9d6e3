/*
 * Drives the browser window's context menus and Edit menu against a service holding two
 * containers, and compares the entries offered as lists of titles. The fixture starts the window
 * and waits until it lists two objects and is exposed. The context menu tests click at a point
 * found from an item's visual rectangle, read the titles of the popup, and then check that the
 * click left the selection or the root node as it was. The Edit menu test reads the enabled
 * actions instead, and changes them through the selection and through Copy and Cut.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "tree/nodes/OrvaneNode.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Titles = std::vector<std::string>;

// Separators become "-", so a comparison covers the grouping of the entries as well as their
// order.
Titles titlesOf(const QMenu& menu)
{
    Titles titles;
    for (const QAction* action : menu.actions())
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

class BrowserContextMenuTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_service.putObject(kAnn, "orvane", "a.txt", "a");
        m_service.putObject(kAnn, "orvane", "b.txt", "b");
        startWindow();
        // Two rows can only be a.txt and b.txt, as "trash" is empty: the window has opened on
        // "orvane" and its listing has arrived.
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 2; }, 10000));
        // The clicks need real positions on screen, which the views have only once the window is
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        processEventsFor(100);
    }

    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }
    QAbstractItemView* firstColumn() const { return m_window->browser()->columns().front(); }
    QItemSelectionModel* selection() const { return m_window->browser()->selectionModel(); }

    // A name that is not listed gives an invalid index, not a failure.
    QModelIndex row(const QString& name) const
    {
        for (int r = 0; r < model().rowCount(); ++r)
            if (model().index(r, 0).data().toString() == name) return model().index(r, 0);
        return {};
    }

    // A right-click as the platform delivers it, through the window: the press goes to the
    // widget under the point and the context-menu event follows. Returns the menu that
    // popped up, closed again, with its titles; none when nothing popped up.
    std::optional<Titles> rightClick(QWidget* target, const QPoint& point)
    {
        QWindow* window = m_window->windowHandle();
        // The click is sent to the window, which takes its own coordinates, while the point is
        // relative to the target widget; global coordinates link the two.
        const QPoint inWindow = window->mapFromGlobal(target->mapToGlobal(point));
        QTest::mouseClick(window, Qt::RightButton, {}, inWindow);
        processEventsFor(50);
        // The cast passes null through, so no popup at all and a popup that is not a menu both end
        // as nullopt.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return std::nullopt;
        // Copied before the menu is closed, so the result does not depend on the menu living on.
        const Titles titles = titlesOf(*menu);
        for (const QAction* action : menu->actions())
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
        grabIfAsked(*menu);
        menu->close();
        processEventsFor(20);
        return titles;
    }

    // ORVANE_GRAB_MENUS=<folder> saves each menu shown as a PNG there, to look at.
    void grabIfAsked(QWidget& widget)
    {
        const QString folder = qEnvironmentVariable("ORVANE_GRAB_MENUS");
        if (folder.isEmpty()) return;
        const QString test = QString::fromLatin1(
            testing::UnitTest::GetInstance()->current_test_info()->name());
        widget.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, test).arg(++m_grabs));
    }

    // Numbers the pictures within one test. Each test gets a new fixture object, so it starts from
    // 0 again, and the test's name in the file name keeps the tests apart.
    int m_grabs = 0;
};

TEST_F(BrowserContextMenuTest, RightClicksInAColumnShowTheirEntries)
{
    const QModelIndex a = row(QStringLiteral("a.txt"));
    const QModelIndex b = row(QStringLiteral("b.txt"));
    ASSERT_TRUE(a.isValid() && b.isValid());
    // Item views receive their mouse events on the viewport, and visualRect() is in viewport
    // coordinates too.
    QWidget* viewport = firstColumn()->viewport();
    const QPoint onB = firstColumn()->visualRect(b).center();

    // An unselected row beside a selection: that row alone, and the selection stays.
    selection()->select(a, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(rightClick(viewport, onB),
              (Titles{"Download", "-", "Move to Trash", "Delete", "-", "Refresh", "-",
                      "Info and Sharing", "-", "Cut \"b.txt\"", "Copy \"b.txt\""}));
    EXPECT_EQ(selection()->selectedIndexes(), QModelIndexList{a});

    // One of the selected rows: all of them.
    selection()->select(b, QItemSelectionModel::Select);
    // The click is on b, which is now selected with a, so the entries speak of both. Just the last
    // two titles are compared here.
    const auto both = rightClick(viewport, onB);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->back(), "Copy 2 Items");
    EXPECT_EQ(both->at(both->size() - 2), "Cut 2 Items");

    // Below the rows: the container the column lists.
    const QPoint below(onB.x(), viewport->height() - 5);
    // Checks the premise of the next click: 5 pixels above the lower edge there must be no row, or
    // the menu would be a row's.
    ASSERT_FALSE(firstColumn()->indexAt(below).isValid());
    EXPECT_EQ(rightClick(viewport, below), (Titles{"New Folder", "-", "Refresh", "-", "Info"}));
    EXPECT_EQ(selection()->selectedIndexes().size(), 2);
}

TEST_F(BrowserContextMenuTest, RightClicksInTheSidebarLeaveTheRootAlone)
{
    auto* outline = m_window->findChild<QTreeView*>(QStringLiteral("outlineView"));
    ASSERT_TRUE(outline);
    // At most one hit is asked for, so a size of 1 means found, not unique. The search is
    // recursive because the container need not be a top-level row.
    const QModelIndexList trash = outline->model()->match(
        outline->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("trash"), 1,
        Qt::MatchRecursive | Qt::MatchExactly);
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(rightClick(outline->viewport(), outline->visualRect(trash.front()).center()),
              (Titles{"New Folder", "-", "Refresh", "-", "Info"}));
    // The menu was about "trash"; the browser still shows "orvane".
    ASSERT_TRUE(m_window->rootNode());
    EXPECT_EQ(m_window->rootNode()->displayName(), QStringLiteral("orvane"));

    // Searched without recursion: the heading is itself a top-level row.
    const QModelIndexList heading = outline->model()->match(
        outline->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("CONTAINERS"), 1,
        Qt::MatchExactly);
    ASSERT_EQ(heading.size(), 1);
    // A heading has no menu, which is nullopt and differs from an empty list of titles.
    EXPECT_EQ(rightClick(outline->viewport(), outline->visualRect(heading.front()).center()),
              std::nullopt);
}

TEST_F(BrowserContextMenuTest, EditMenuFollowsTheSelectionAndTheClipboard)
{
    QMenu* edit = m_window->editMenu();
    ASSERT_TRUE(edit);
    // Reads the actions afresh at each call without opening the menu, so their states must already
    // be right while the menu is closed.
    const auto enabled = [edit] {
        Titles on;
        for (const QAction* action : edit->actions())
            if (!action->isSeparator() && action->isEnabled())
                on.push_back(action->text().toStdString());
        return on;
    };
    EXPECT_EQ(enabled(), (Titles{"Refresh"}));

    selection()->select(row(QStringLiteral("a.txt")), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(enabled(), (Titles{"Cut", "Copy", "Move to Trash", "Delete", "Refresh"}));
    // Opened just for the picture. popup() returns at once, unlike exec(), so the test can go on
    // to grab the menu and close it.
    if (qEnvironmentVariableIsSet("ORVANE_GRAB_MENUS")) {
        grabIfAsked(*m_window);
        edit->popup(m_window->mapToGlobal(QPoint(40, 30)));
        processEventsFor(50);
        grabIfAsked(*edit);
        edit->close();
    }

    // A copy may be pasted beside itself; a cut from the same folder may not.
    for (QAction* action : edit->actions())
        if (action->text() == QStringLiteral("Copy")) action->trigger();
    // With nothing selected, the clipboard is the one thing left that can enable Paste.
    selection()->clearSelection();
    EXPECT_EQ(enabled(), (Titles{"Paste", "Refresh"}));
    selection()->select(row(QStringLiteral("b.txt")), QItemSelectionModel::ClearAndSelect);
    for (QAction* action : edit->actions())
        if (action->text() == QStringLiteral("Cut")) action->trigger();
    selection()->clearSelection();
    // The cut of b.txt has replaced the copy of a.txt, so Paste goes off again although the same
    // folder is shown.
    EXPECT_EQ(enabled(), (Titles{"Refresh"}));
}

} // namespace
