/*
 * Checks the browser's item model and its column view in a running window: how listings become
 * rows, what survives a relisting, when refreshes are held back, and how names appear in tips and
 * menus. SetUp() fills the service before a window exists; a test then starts the window and waits
 * for the root's rows. Later changes follow one path: alter m_service, ask the window to refresh,
 * and poll the model until the rows follow. Where something must not happen, the tests let events
 * run for a fixed time and then look at signal counts or the request log.
 */
#include "browser/models/OrvaneBrowserModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>
#include <QTreeView>

#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "browser/views/OrvaneBrowserPreviewController.h"
#include "browser/views/OrvaneColumnView.h"
#include "browser/models/OrvaneSidebarModel.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Names = std::vector<std::string>;

// Ann's "orvane" container with a few objects, shown as the browser's root.
class BrowserModelTest : public BrowserFixture
{
protected:
    // The base setup must run first, as it prepares the service used here. Having both "orvane"
    // and "trash" keeps the controller from creating containers, and "orvane", first in the
    // listing, becomes the root.
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            m_service.putObject(kAnn, "orvane", name, name, {.contentType = "text/plain"});
        m_service.putDirectory(kAnn, "orvane", "docs");
        // Lies inside "docs", so it adds no row at the top. The root shows four rows: the three
        // text files and "docs".
        m_service.putObject(kAnn, "orvane", "docs/report.pdf", "pdf");
    }

    // Reaches through m_window, so it can be used only after the window has been started.
    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }

    // Returns the displayed names of one level in row order. The default, invalid parent stands
    // for the root's own children.
    Names rows(const QModelIndex& parent = {}) const
    {
        Names names;
        for (int row = 0; row < model().rowCount(parent); ++row)
            names.push_back(model().index(row, 0, parent).data().toString().toStdString());
        return names;
    }

    // Gives an invalid index when no row has exactly this name, which lets waitUntil() poll for a
    // row by testing isValid().
    QModelIndex rowNamed(const QString& name, const QModelIndex& parent = {}) const
    {
        for (int row = 0; row < model().rowCount(parent); ++row) {
            const QModelIndex index = model().index(row, 0, parent);
            if (index.data().toString() == name) return index;
        }
        return {};
    }

    // Starts the window and waits until the root's first listing is shown.
    void startAndWaitForRoot()
    {
        // Relies on the four rows made in SetUp(). A test that first adds an object to the root of
        // "orvane" has to call startWindow() and wait for a condition of its own.
        startWindow();
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 4; }, 10000))
            << testing::PrintToString(rows());
    }
};

TEST_F(BrowserModelTest, FirstFetchShowsNothingUntilTheListingArrives)
{
    startAndWaitForRoot();
    // A node never listed: asking for its children starts the listing and shows no row.
    const auto fresh = std::make_shared<OrvaneContainerNode>(
        std::weak_ptr<OrvaneAccount>(), m_window->orvane(), QStringLiteral("orvane"));
    // The spy is attached before the node becomes the root, so no insertion can be missed.
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    m_window->setRootNode(fresh);
    // Checked before any events run: setting the root has started the listing, but its answer
    // cannot have been handled yet.
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(fresh->freshness(), OrvaneNode::kListingInFlight);
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 4; }, 10000));
    // The four rows arrive in one insertion, not one by one.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows(), (Names{"a.txt", "b.txt", "c.txt", "docs"}));
    // "docs" has not been opened under this new node, yet it already claims children, so a view
    // can offer a column for it. A plain object is a leaf.
    EXPECT_TRUE(model().hasChildren(rowNamed("docs")));
    EXPECT_FALSE(model().hasChildren(rowNamed("a.txt")));
}

// Swaps "b.txt" for "bb.txt", which takes the same place, row 1. The rows around it are unchanged
// and must not be touched, so the selected "c.txt" at row 2 has to survive.
TEST_F(BrowserModelTest, RelistingIsPublishedAsOneRemovalAndOneInsertionKeepingSelection)
{
    startAndWaitForRoot();
    OrvaneColumnView* browser = m_window->browser();
    const QModelIndex c = rowNamed("c.txt");
    browser->selectionModel()->select(c, QItemSelectionModel::ClearAndSelect);
    // A plain index is not kept up to date when rows change. The persistent one follows its row
    // through the removal and insertion, so it can be checked afterwards.
    const QPersistentModelIndex selected(c);

    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(m_service.removeObject(kAnn, "orvane", "b.txt"));
    m_service.putObject(kAnn, "orvane", "bb.txt", "bb");
    m_window->forceRefresh(nullptr);
    ASSERT_TRUE(waitUntil([&] { return inserted.count() == 1; }, 10000));
    // The wait ends at the first insertion. These extra 50 ms give surplus signals time to arrive
    // before they are counted.
    processEventsFor(50);

    EXPECT_EQ(rows(), (Names{"a.txt", "bb.txt", "c.txt", "docs"}));
    ASSERT_EQ(removed.count(), 1);
    // The arguments of both signals are the parent, the first row and the last row. First and last
    // equal to 1 mean that a single row changed.
    EXPECT_EQ(removed.front().at(1).toInt(), 1);
    EXPECT_EQ(removed.front().at(2).toInt(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 1);
    EXPECT_EQ(inserted.front().at(2).toInt(), 1);
    // A reset would invalidate persistent indexes and clear the selection, even if the same rows
    // came back.
    EXPECT_EQ(reset.count(), 0);
    ASSERT_TRUE(selected.isValid());
    EXPECT_EQ(selected.data().toString(), QStringLiteral("c.txt"));
    EXPECT_TRUE(browser->selectionModel()->isSelected(selected));

    // A refresh that finds nothing new changes no row.
    m_window->forceRefresh(nullptr);
    // No signal is expected, so there is nothing to poll for. The counts must stay at the 1
    // reached by the first refresh.
    processEventsFor(300);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
}

TEST_F(BrowserModelTest, OpenColumnRelistsInPlace)
{
    startAndWaitForRoot();
    OrvaneColumnView* browser = m_window->browser();
    // Making a directory current opens a second column for it, and that column's need for rows
    // starts the listing awaited below.
    browser->setCurrentIndex(rowNamed("docs"));
    const QModelIndex docs = rowNamed("docs");
    ASSERT_TRUE(waitUntil([&] { return model().rowCount(docs) == 1; }, 10000));
    EXPECT_EQ(rows(docs), (Names{"report.pdf"}));
    ASSERT_TRUE(waitUntil([&] { return browser->columns().size() == 2; }, 5000));
    EXPECT_EQ(browser->columnParents().back(), docs);

    m_service.putObject(kAnn, "orvane", "docs/summary.txt", "s");
    // A refresh covers the directories of open columns as well as the root: the new object is
    // inside "docs", and the root's own rows do not change.
    m_window->forceRefresh(m_window->refreshTimer());
    ASSERT_TRUE(waitUntil([&] { return model().rowCount(docs) == 2; }, 10000));
    EXPECT_EQ(rows(docs), (Names{"report.pdf", "summary.txt"}));
    // The column for "docs" is still there, so its rows were updated without closing it.
    EXPECT_EQ(browser->columns().size(), 2);
}

TEST_F(BrowserModelTest, ColumnViewTellsTheColumnAndRowUnderAPoint)
{
    startAndWaitForRoot();
    OrvaneColumnView* browser = m_window->browser();
    browser->setCurrentIndex(rowNamed("docs"));
    const QModelIndex docs = rowNamed("docs");
    ASSERT_TRUE(waitUntil([&] { return browser->columns().size() == 2 &&
                                       model().rowCount(docs) == 1; }, 10000));
    processEventsFor(600); // the view scrolls to the new column
    QAbstractItemView* first = browser->columns().at(0);
    QAbstractItemView* second = browser->columns().at(1);
    // visualRect() answers in the coordinates of a column's own viewport, while columnHitAt()
    // takes points in the viewport of the whole browser. This converts from the first to the
    // second.
    const auto pointIn = [browser](QAbstractItemView* column, const QPoint& inColumn) {
        return column->viewport()->mapTo(browser->viewport(), inColumn);
    };

    const QRect bRow = first->visualRect(rowNamed("b.txt"));
    const auto onB = browser->columnHitAt(pointIn(first, bRow.center()));
    ASSERT_TRUE(onB);
    // The first column shows the root's children, so its parent is the invalid index. That is a
    // valid hit, told apart from a miss by the optional being set.
    EXPECT_FALSE(onB->parent.isValid());
    EXPECT_EQ(onB->row, 1);

    const QRect reportRow = second->visualRect(model().index(0, 0, docs));
    const auto onReport = browser->columnHitAt(pointIn(second, reportRow.center()));
    ASSERT_TRUE(onReport);
    EXPECT_EQ(onReport->parent, docs);
    EXPECT_EQ(onReport->row, 0);

    // Below the rows of a column: the column, no row.
    const auto belowRows = browser->columnHitAt(pointIn(second, reportRow.center() + QPoint(0, 200)));
    ASSERT_TRUE(belowRows);
    EXPECT_EQ(belowRows->parent, docs);
    // The row is optional, and an empty one is not the same as row 0, which the hit on
    // "report.pdf" returned.
    EXPECT_FALSE(belowRows->row);
}

TEST_F(BrowserModelTest, NothingIsListedWhileANameIsEdited)
{
    startAndWaitForRoot();
    OrvaneColumnView* browser = m_window->browser();
    const QModelIndex a = rowNamed("a.txt");
    EXPECT_TRUE(model().flags(a) & Qt::ItemIsEditable);
    ASSERT_FALSE(browser->columns().isEmpty());
    QAbstractItemView* column = browser->columns().front();
    column->setCurrentIndex(a);
    column->edit(a);
    ASSERT_TRUE(m_window->editingItem());

    // Lets listings that are already under way finish before the log is cleared; otherwise a late
    // one would count as a request made during the edit.
    processEventsFor(100);
    m_service.clearRequests();
    // Tries both entry points, the forced and the ordinary refresh, since each has to respect the
    // open editor.
    m_window->forceRefresh(m_window->refreshTimer());
    m_window->refresh(nullptr);
    processEventsFor(300);
    EXPECT_EQ(m_service.requests().size(), 0u);

    // The editor goes (here: focus left it); refreshes run again.
    QWidget* editor = QApplication::focusWidget();
    // Escape closes a line edit without committing, so no rename is started. If the focus is
    // elsewhere, the key is not sent and the wait below just watches for the editor to go.
    if (qobject_cast<QLineEdit*>(editor)) QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !m_window->editingItem(); }, 5000));
    m_window->forceRefresh(m_window->refreshTimer());
    // The log was cleared during the edit, so a GET found now was sent after that point.
    EXPECT_TRUE(waitUntil([&] { return requestCount("GET", "/v1/u-ann/orvane*") > 0; }, 5000));
}

TEST_F(BrowserModelTest, ShiftMakesRefreshForced)
{
    startAndWaitForRoot();
    OrvaneNodePtr root = m_window->rootNode();
    struct Case
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool forced;
    };
    for (const Case& c : {Case{"plain", Qt::NoModifier, false},
                          Case{"shift", Qt::ShiftModifier, true}}) {
        SCOPED_TRACE(c.name);
        // The previous listing must have ended, or the state checked below could belong to it.
        // Both values count as ended: children waiting to be taken over, and children already
        // taken over.
        ASSERT_TRUE(waitUntil([&] { return root->freshness() == OrvaneNode::kNewChildrenReady ||
                                           root->freshness() == OrvaneNode::kFresh; },
                              10000));
        processEventsFor(100);
        // The source is static and so shared by every controller. It is replaced just around the
        // refresh() call, because a leftover Shift would make refreshes in later tests forced.
        OrvaneBrowserController::setKeyboardModifiersSource([m = c.modifiers] { return m; });
        m_window->refresh(nullptr);
        OrvaneBrowserController::setKeyboardModifiersSource(nullptr);
        // A forced listing stays marked until it ends.
        EXPECT_EQ(root->freshness(), OrvaneNode::kListingInFlight);
        EXPECT_EQ(root->forcedRefresh(), c.forced);
    }
}

TEST_F(BrowserModelTest, OnePreviewWidgetServesEveryLeaf)
{
    startAndWaitForRoot();
    OrvaneColumnView* browser = m_window->browser();
    browser->setCurrentIndex(rowNamed("a.txt"));
    processEventsFor(50);
    OrvaneBrowserPreviewController* first = m_window->sharedPreviewController();
    // The column view shows the controller's shared widget itself, not a copy, so a change of leaf
    // replaces its contents and not the widget.
    EXPECT_EQ(browser->previewWidget(), first);
    EXPECT_EQ(first->preview().name, QStringLiteral("a.txt"));
    EXPECT_EQ(first->preview().contentType, QStringLiteral("text/plain"));
    // SetUp() stores each file's name as its content, and "a.txt" has five characters.
    EXPECT_EQ(first->preview().bytes, 5u);

    browser->setCurrentIndex(rowNamed("b.txt"));
    processEventsFor(50);
    EXPECT_EQ(m_window->sharedPreviewController(), first);
    EXPECT_EQ(first->preview().name, QStringLiteral("b.txt"));
}

// Builds the nodes directly, without any listing, so the rule is tested on the nodes alone. The
// two refused object nodes wrap the same object as the accepted one and differ in a single setting
// each: the shared flag or the sharing account.
TEST_F(BrowserModelTest, OnlyOwnObjectsAndPseudoDirectoriesAreEditable)
{
    startAndWaitForRoot();
    const auto account = std::weak_ptr<OrvaneAccount>();
    const QelOrvanePtr orvane = annOrvane();
    const auto container = std::make_shared<QelOrvaneContainer>();
    container->setName(QStringLiteral("orvane"));
    const auto object = QelOrvaneObject::object();
    object->setName(QStringLiteral("a.txt"));
    // The name of a pseudo-directory carries its trailing slash here, although the browser shows
    // the row as "docs".
    const auto subdir = QelOrvaneObject::subdirWithName(QStringLiteral("docs/"));

    auto ownObject = std::make_shared<OrvaneObjectNode>(account, orvane, container, object);
    auto ownSubdir = std::make_shared<OrvaneSubdirNode>(account, orvane, container, subdir);
    auto containerNode = std::make_shared<OrvaneContainerNode>(account, orvane, container);
    auto accountNode = std::make_shared<OrvaneAccountNode>(account, orvane);
    auto sharedObject = std::make_shared<OrvaneObjectNode>(account, orvane, container, object);
    sharedObject->setShared(true);
    auto otherUsersObject = std::make_shared<OrvaneObjectNode>(account, orvane, container, object);
    otherUsersObject->setSharingAccount(QString::fromLatin1(kBob));

    struct Case
    {
        const char* name;
        OrvaneNode* node;
        bool editable;
    };
    const Case cases[] = {
        {"own object", ownObject.get(), true},
        {"own pseudo-directory", ownSubdir.get(), true},
        {"container", containerNode.get(), false},
        {"account", accountNode.get(), false},
        {"listed in shared mode", sharedObject.get(), false},
        {"another user's object", otherUsersObject.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneBrowserController::shouldEditItem(*c.node), c.editable);
    }
    // The model's flags follow the rule for the rows it shows.
    EXPECT_TRUE(model().flags(rowNamed("docs")) & Qt::ItemIsEditable);
    // Asking whether a row can be edited must not begin an edit, as that would hold back
    // refreshes.
    EXPECT_FALSE(m_window->editingItem());
}

// The text a tool tip shows for the value: tool tips read markup when the text looks like it.
QString shownAsToolTip(const QVariant& value)
{
    const QString tip = value.toString();
    QTextDocument document;
    // Makes the same choice as a Qt tool tip. A raw "<b>bold.txt" would be read as markup and come
    // back as "bold.txt", while an escaped name comes back as typed.
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

TEST_F(BrowserModelTest, ToolTipsShowNamesThatLookLikeMarkupAsTyped)
{
    m_service.putContainer(kAnn, "<i>box");
    m_service.putObject(kAnn, "orvane", "<b>bold.txt", "b");
    startWindow();
    // The extra object makes five rows, so startAndWaitForRoot(), which expects four, cannot be
    // used here.
    ASSERT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("<b>bold.txt")).isValid(); }, 10000))
        << testing::PrintToString(rows());
    EXPECT_EQ(shownAsToolTip(rowNamed(QStringLiteral("<b>bold.txt")).data(Qt::ToolTipRole)),
              QStringLiteral("<b>bold.txt"));

    const QAbstractItemModel* sidebar = m_window->sidebarModel();
    const QModelIndex containers = sidebar->index(0, 0);
    // The sidebar has a model of its own, which is filled separately from the browser's. Its three
    // rows are "orvane", "trash" and the container with the tag.
    ASSERT_TRUE(waitUntil([&] { return sidebar->rowCount(containers) == 3; }, 10000));
    QStringList tips;
    for (int row = 0; row < sidebar->rowCount(containers); ++row)
        tips.append(shownAsToolTip(sidebar->index(row, 0, containers).data(Qt::ToolTipRole)));
    EXPECT_TRUE(tips.contains(QStringLiteral("<i>box"))) << tips.join(u',').toStdString();
}

TEST_F(BrowserModelTest, ContextMenuTitlesShowAnAmpersandOfAName)
{
    m_service.putObject(kAnn, "orvane", "R&D.txt", "r");
    startWindow();
    ASSERT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("R&D.txt")).isValid(); }, 10000));
    OrvaneColumnView* browser = m_window->browser();
    processEventsFor(100);
    QAbstractItemView* first = browser->columns().at(0);
    const QRect row = first->visualRect(rowNamed(QStringLiteral("R&D.txt")));
    // Fills the menu for the item under the given point, which is expected in the browser's
    // viewport coordinates, hence the mapping from the column.
    m_window->browserMenuNeedsUpdate(first->viewport()->mapTo(browser->viewport(), row.center()));

    // A menu item's text marks its shortcut letter with "&"; the shown text drops the marks.
    QStringList shown;
    // With no icon text set, QAction derives it from the text by dropping single "&" marks and
    // turning "&&" into "&". An unescaped name would therefore show up as "RD.txt".
    for (const QAction* item : m_window->browserMenu()->actions())
        if (!item->isSeparator()) shown.append(item->iconText());
    m_window->browserMenu()->close();
    EXPECT_TRUE(shown.contains(QStringLiteral("Cut \"R&D.txt\"")))
        << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Copy \"R&D.txt\"")))
        << shown.join(u',').toStdString();
}

TEST_F(BrowserModelTest, SelectingSharedWithMeShowsTheSharingAccounts)
{
    m_service.putContainer(kBob, "shared");
    // The sharing setting lets Ann read Bob's container, which is what puts Bob among her sharing
    // accounts.
    m_service.putObject(kBob, "shared", "x.txt", "x", {.sharing = "read=u-ann"});
    startAndWaitForRoot();
    auto* outline = m_window->findChild<QTreeView*>(QStringLiteral("outlineView"));
    const QModelIndex sharedGroup = m_window->sidebarModel()->index(1, 0);
    // Row 1 under the second heading: "shared by me" comes first. The name is asserted next, so a
    // change in the order fails there and not at the click.
    const QModelIndex withMe = m_window->sidebarModel()->index(1, 0, sharedGroup);
    ASSERT_EQ(withMe.data().toString(), QStringLiteral("shared with me"));
    // Headings cannot be selected; rows can.
    EXPECT_FALSE(m_window->sidebarModel()->flags(sharedGroup) & Qt::ItemIsSelectable);
    const QRect rect = outline->visualRect(withMe);
    // A real click goes through the view's own selection handling, so the link from the sidebar to
    // the browser's root is tested too.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(m_window->rootNode(), std::static_pointer_cast<OrvaneNode>(m_window->othersSharedNode()));
    // The root changes at once on the click, but its rows need a listing. One row is expected, for
    // Bob's account and not for his object.
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 1; }, 10000));
    EXPECT_EQ(model().index(0, 0).data(OrvaneBrowserModel::kNodeRole).isValid(), true);
}

} // namespace
