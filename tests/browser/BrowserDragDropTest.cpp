/*
 * Drives drags and drops through the column and sidebar models and checks which ones are accepted,
 * which command each turns into, and what the loopback service holds afterwards. A test makes its
 * data with drag() or files(), hands it to dropOn() and then waits, because an accepted drop
 * reaches m_drops and the service later, from the event loop. The window's record of a drag lives
 * as long as the data in m_drag, so that data has to outlive the drop. The last test sends mouse
 * input to the first column instead and reads from the scripted file panel which download was
 * asked for.
 */
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "browser/dragdrop/OrvaneDragMimeData.h"
#include "browser/dragdrop/OrvaneDropRules.h"
#include "browser/models/OrvaneSidebarModel.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"
#include "support/ScriptedFilePanel.h"

namespace {

using Command = OrvaneBrowserController::DropCommand;

// Ann's browser on "orvane" (rows a.txt, b.pdf, docs/), with every drop's work recorded.
// No platform drag runs offscreen, so drags and drops are driven through the models.
class BrowserDragDropTest : public BrowserFixture
{
protected:
    // The order matters: the base class starts the service, the objects are stored before the
    // window lists them, and the panel and the activity recorder are in place before a test can
    // start a transfer.
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_service.putObject(kAnn, "orvane", "a.txt", "AAA");
        m_service.putObject(kAnn, "orvane", "b.pdf", "BBB");
        m_service.putObject(kAnn, "orvane", "docs/report.pdf", "PDF");
        m_panel = ScriptedFilePanel::install();
        recordActivities();
        OrvaneBrowserController& window = startWindow();
        ASSERT_TRUE(waitUntil([&] { return showsAContainer(window); }, 10000));
        // An invalid index stands for the root container. Its three stored names give three rows,
        // since docs/report.pdf shows up as the single row docs.
        model().fetchMore({});
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }, 10000));
        // The sidebar fills independently of the columns, and several tests drop on the "trash"
        // row, so it has to be there before they begin.
        ASSERT_TRUE(waitUntil([&] { return sidebar().indexForNode(trash()).isValid(); }, 10000));
        // The observer captures this, which stays valid because TearDown destroys the window while
        // the fixture and m_drops still exist.
        window.setDropObserver([this](const OrvaneBrowserController::DropRequest& request) {
            m_drops.push_back(request);
        });
    }
    void TearDown() override
    {
        // Deleting the data ends the drag and clears the window's record of it, so this is done
        // while the window still exists.
        m_drag.reset();
        BrowserFixture::TearDown();
        // The scripted panel stays in place until the window is gone, so late work of the window
        // cannot reach another backend.
        FilePanel::setBackend(nullptr);
    }

    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }
    OrvaneSidebarModel& sidebar() const { return *m_window->sidebarModel(); }
    // Returns null when the sidebar lists no such container. The pointer does not own the node, so
    // it must not be kept past a change of the list.
    const OrvaneNode* containerRow(const char* name) const
    {
        for (const auto& node : m_window->containersNodeChildren())
            if (node->displayName() == QString::fromUtf8(name)) return node.get();
        return nullptr;
    }
    const OrvaneNode* trash() const { return containerRow("trash"); }

    // Starts a drag of the rows, as the view would.
    QMimeData* drag(const QModelIndexList& rows)
    {
        // The new data is made before reset() deletes the old one, so the previous drag ends after
        // the new one has begun, and the new record has to survive that. Pointers from an earlier
        // call are dangling afterwards.
        m_drag.reset(model().mimeData(rows));
        return m_drag.get();
    }
    // Data as a file manager offers it: file URLs without the browser's own item type, so a drop
    // of it is judged as an upload.
    static std::unique_ptr<QMimeData> files(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        // The file closes when it goes out of scope, so the bytes are written out before the
        // caller uses the path.
        QFile file(scratch(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return scratch(name);
    }
    // Asks the model both questions a view asks, first whether it would take the drop and then to
    // take it, and fails the test when the answers differ. As usual in Qt, row -1 means onto the
    // parent itself, or onto empty space when the parent is invalid, and a row of 0 or more means
    // between rows.
    bool dropOn(QAbstractItemModel& on, const QMimeData* data, Qt::DropAction action, int row,
                const QModelIndex& parent)
    {
        const bool can = on.canDropMimeData(data, action, row, 0, parent);
        const bool done = on.dropMimeData(data, action, row, 0, parent);
        EXPECT_EQ(can, done) << "the test and the drop disagree";
        return done;
    }

    std::shared_ptr<ScriptedFilePanel> m_panel;
    // The live drag. Its lifetime is the drag's: once it is deleted the window's token and dragged
    // nodes are empty.
    std::unique_ptr<QMimeData> m_drag;
    // Requests in the order the window carried them out. Tests clear it between stages so that
    // sizes and indexes start again from zero.
    std::vector<OrvaneBrowserController::DropRequest> m_drops;
};

TEST_F(BrowserDragDropTest, DragRecordsItsRowsAndListsTheirExtensions)
{
    // Handed over in reverse to show that selection order does not count. The rows stand as a.txt,
    // b.pdf, docs, so the extensions come out as txt, pdf and an empty entry for the folder.
    QMimeData* data = drag({row("docs"), row("b.pdf"), row("a.txt")});
    ASSERT_NE(data, nullptr);
    const auto payload = OrvaneDragMimeData::decode(
        data->data(QString::fromLatin1(OrvaneDropRules::kItemsMimeType)));
    ASSERT_TRUE(payload);
    // The nodes stay in the window's record, and the token is what ties the payload to them.
    EXPECT_EQ(payload->token, m_window->dragToken());
    EXPECT_EQ(payload->extensions, QStringList({"txt", "pdf", ""})); // row order
    ASSERT_EQ(m_window->draggedNodes().size(), 3u);
    EXPECT_EQ(m_window->draggedNodes().front()->displayName(), QStringLiteral("a.txt"));
    EXPECT_EQ(m_window->draggedParentNode(), m_window->rootNode());

    // The drag ends: its data goes, and so does the record.
    m_drag.reset();
    EXPECT_TRUE(m_window->dragToken().isEmpty());
    EXPECT_TRUE(m_window->draggedNodes().empty());
}

TEST_F(BrowserDragDropTest, OwnTypeOfAnotherDragIsRefused)
{
    // A drag is live here, so the refusals below come from the wrong token and not from the lack
    // of a drag.
    drag({row("a.txt")});
    const QString itemsType = QString::fromLatin1(OrvaneDropRules::kItemsMimeType);
    QMimeData foreign;
    foreign.setData(itemsType, OrvaneDragMimeData::encode(QStringLiteral("other-token"), {"txt"}));
    EXPECT_FALSE(dropOn(model(), &foreign, Qt::MoveAction, -1, row("docs")));
    EXPECT_FALSE(dropOn(sidebar(), &foreign, Qt::MoveAction, -1, sidebar().indexForNode(trash())));

    // The data of a drag that has ended is refused too, though its token was once live.
    QMimeData replay;
    // The bytes are copied while the drag lives, because the reset below deletes their source.
    replay.setData(itemsType, m_drag->data(itemsType));
    m_drag.reset();
    EXPECT_FALSE(dropOn(model(), &replay, Qt::MoveAction, -1, row("docs")));
    // Accepted drops start their work from the event loop, so it gets a turn before the list is
    // checked for being empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_drops.empty());
}

TEST_F(BrowserDragDropTest, OwnItemsMoveOrCopyOnTheColumnBrowser)
{
    QMimeData* data = drag({row("a.txt"), row("b.pdf")});
    // Onto a folder row: moved there; back into their own column: refused unless copied.
    EXPECT_TRUE(dropOn(model(), data, Qt::MoveAction, -1, row("docs")));
    // The invalid index is the root, which already holds both items, so a move there would change
    // nothing.
    EXPECT_FALSE(dropOn(model(), data, Qt::MoveAction, -1, QModelIndex()));
    EXPECT_FALSE(dropOn(model(), data, Qt::MoveAction, 1, QModelIndex())); // between rows
    EXPECT_FALSE(dropOn(model(), data, Qt::MoveAction, -1, row("a.txt"))); // an object row
    EXPECT_TRUE(dropOn(model(), data, Qt::CopyAction, -1, QModelIndex()));
    EXPECT_TRUE(m_drops.empty()) << "the work starts after the drop has returned";
    // Five drops were tried and two accepted: the move onto docs and the copy into the root,
    // recorded in that order.
    ASSERT_TRUE(waitUntil([&] { return m_drops.size() == 2; }, 5000));
    EXPECT_EQ(m_drops[0].command, Command::Move);
    EXPECT_EQ(m_drops[0].target->displayName(), QStringLiteral("docs"));
    EXPECT_EQ(m_drops[0].nodes.size(), 2u);
    EXPECT_EQ(m_drops[1].command, Command::Copy);
    EXPECT_EQ(m_drops[1].target, m_window->rootNode());

    // A pseudo-directory never goes into itself.
    m_drops.clear();
    data = drag({row("docs")});
    // Tried as a copy because a copy is the more permissive action. The refusal therefore comes
    // from the folder being its own target.
    EXPECT_FALSE(dropOn(model(), data, Qt::CopyAction, -1, row("docs")));
}

TEST_F(BrowserDragDropTest, DroppedItemsAreMovedOrCopiedOnTheService)
{
    // Moved onto another container's row: there, and gone from where it was.
    QMimeData* data = drag({row("a.txt")});
    EXPECT_TRUE(dropOn(sidebar(), data, Qt::MoveAction, -1, sidebar().indexForNode(trash())));
    // Waits for the source to vanish, as a move stores the copy first and removes the original
    // last. Once a.txt is gone from "orvane", its bytes can be read from "trash" without another
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !m_service.objectBytes(kAnn, "orvane", "a.txt"); }, 20000));
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "a.txt"), "AAA");

    // Copied onto a folder row of the column browser: both stay.
    data = drag({row("b.pdf")});
    // The folder's path goes in front of the name, so b.pdf dropped on docs is stored as
    // docs/b.pdf.
    EXPECT_TRUE(dropOn(model(), data, Qt::CopyAction, -1, row("docs")));
    ASSERT_TRUE(waitUntil(
        [&] { return m_service.objectBytes(kAnn, "orvane", "docs/b.pdf").has_value(); }, 20000));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "docs/b.pdf"), "BBB");
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "b.pdf"), "BBB");
}

TEST_F(BrowserDragDropTest, SidebarTakesDropsOnContainerRowsOnly)
{
    QMimeData* data = drag({row("a.txt")});
    const QModelIndex trashRow = sidebar().indexForNode(trash());
    const QModelIndex orvaneRow = sidebar().indexForNode(containerRow("orvane"));
    // The top-level row 0 of the sidebar. Files are refused both on it and between the rows below
    // it.
    const QModelIndex group = sidebar().index(0, 0);
    EXPECT_TRUE(dropOn(sidebar(), data, Qt::MoveAction, -1, trashRow));
    EXPECT_FALSE(dropOn(sidebar(), data, Qt::MoveAction, -1, orvaneRow)); // their own parent
    EXPECT_TRUE(dropOn(sidebar(), data, Qt::CopyAction, -1, orvaneRow));
    // Files are offered as a copy, so the refusals that follow are due to the row and not to the
    // action.
    const auto dropped = files({writeFile("note.txt", "NOTE")});
    EXPECT_FALSE(dropOn(sidebar(), dropped.get(), Qt::CopyAction, -1, group));
    EXPECT_FALSE(dropOn(sidebar(), dropped.get(), Qt::CopyAction, 0, group)); // between rows
    EXPECT_FALSE(dropOn(sidebar(), dropped.get(), Qt::CopyAction, -1,
                        sidebar().indexForNode(m_window->mySharedNode().get())));
    // Six drops were tried and two accepted: the move to "trash" and the copy onto the items' own
    // container.
    ASSERT_TRUE(waitUntil([&] { return m_drops.size() == 2; }, 5000));
    EXPECT_EQ(m_drops[0].command, Command::Move);
    EXPECT_EQ(m_drops[0].target.get(), trash());
    EXPECT_EQ(m_drops[1].command, Command::Copy);
}

TEST_F(BrowserDragDropTest, FilesDroppedOnAnObjectRowAreUploadedIntoItsFolder)
{
    const auto dropped = files({writeFile("note.txt", "NOTE")});
    // Counted beforehand, so that the comparison right after the drop shows that the drop call
    // itself sent no HEAD request for the container. The work begins when the event loop runs.
    const std::size_t heads = requestCount("HEAD", "/v1/u-ann/orvane");
    // Whatever the file manager offers, the files are copied, never moved.
    EXPECT_TRUE(dropOn(model(), dropped.get(), Qt::MoveAction, -1, row("a.txt")));
    EXPECT_TRUE(m_drops.empty());
    EXPECT_EQ(requestCount("HEAD", "/v1/u-ann/orvane"), heads);
    // An object row cannot hold files, so the target becomes the folder the object is in. For
    // a.txt that is the root, and the new name is note.txt with no prefix.
    ASSERT_TRUE(waitUntil(
        [&] { return m_service.objectBytes(kAnn, "orvane", "note.txt").has_value(); }, 20000));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "note.txt"), "NOTE");
    ASSERT_EQ(m_drops.size(), 1u);
    EXPECT_EQ(m_drops[0].command, Command::Upload);
    EXPECT_EQ(m_drops[0].target, m_window->rootNode());

    // The own type is read first: a drag of browser items carrying files never uploads.
    m_drops.clear();
    QMimeData* data = drag({row("a.txt")});
    data->setUrls({QUrl::fromLocalFile(scratch("note.txt"))});
    // Dropped as a copy because a move into the folder the item is already in would be refused
    // before the type came into play.
    EXPECT_TRUE(dropOn(model(), data, Qt::CopyAction, -1, QModelIndex()));
    ASSERT_TRUE(waitUntil([&] { return m_drops.size() == 1; }, 5000));
    EXPECT_EQ(m_drops[0].command, Command::Copy);
    // Non-local URLs are nothing to upload.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/x"))});
    // The row docs takes local files and browser items, so this refusal is due to the URL.
    EXPECT_FALSE(dropOn(model(), &remote, Qt::CopyAction, -1, row("docs")));
}

TEST_F(BrowserDragDropTest, FilesDroppedOnASharersFolderGoToTheirAccount)
{
    m_service.putContainer(kBob, "orvane");
    // The grant is on the folder and names Ann, which makes Bob appear under "shared with me" for
    // her.
    m_service.putDirectory(kBob, "orvane", "shared-drafts", "write=u-ann");
    // Bob's container was added after the window had started, so the node has to list its accounts
    // again.
    m_window->othersSharedNode()->forceRefresh();
    auto* outline = m_window->findChild<QTreeView*>(QStringLiteral("outlineView"));
    outline->selectionModel()->select(sidebar().indexForNode(m_window->othersSharedNode().get()),
                                      QItemSelectionModel::ClearAndSelect);
    // The root changes while the selection is being made, so there is nothing to wait for.
    ASSERT_EQ(m_window->rootNode(),
              std::static_pointer_cast<OrvaneNode>(m_window->othersSharedNode()));

    // "shared with me" → Bob → his container → the folder he lets Ann write to.
    auto childNamed = [&](const QModelIndex& parent, const char* name) {
        // Each level is loaded on demand: this starts the listing, and the wait searches the rows
        // until the name turns up. On a timeout the index stays invalid, which the callers check.
        model().fetchMore(parent);
        QModelIndex found;
        waitUntil(
            [&] {
                for (int r = 0; r < model().rowCount(parent); ++r) {
                    const QModelIndex index = model().index(r, 0, parent);
                    if (model().nodeForIndex(index)->displayName() == QString::fromUtf8(name))
                        found = index;
                }
                return found.isValid();
            },
            10000);
        return found;
    };
    const QModelIndex bob = childNamed({}, kBob); // no user catalog here: the UUID
    ASSERT_TRUE(bob.isValid());
    const QModelIndex container = childNamed(bob, "orvane");
    ASSERT_TRUE(container.isValid());
    const QModelIndex drafts = childNamed(container, "shared-drafts");
    ASSERT_TRUE(drafts.isValid());

    const auto dropped = files({writeFile("note.txt", "for bob")});
    EXPECT_TRUE(dropOn(model(), dropped.get(), Qt::CopyAction, -1, drafts));
    // An account holds containers and not objects, so files dropped on it have nowhere to go.
    EXPECT_FALSE(dropOn(model(), dropped.get(), Qt::CopyAction, -1, bob)); // an account node
    ASSERT_TRUE(waitUntil(
        [&] { return m_service.objectBytes(kBob, "orvane", "shared-drafts/note.txt").has_value(); },
        20000));
    EXPECT_EQ(m_service.objectBytes(kBob, "orvane", "shared-drafts/note.txt"), "for bob");
    // The upload has to use the account that owns the folder, so Ann's own account receives no PUT
    // at all.
    EXPECT_EQ(requestCount("PUT", "/v1/u-ann/*"), 0u);
}

TEST_F(BrowserDragDropTest, DoubleClickDownloadsTheClickedItemOrTheSelection)
{
    // Mouse events are sent to positions in the view, so the window has to be exposed and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(QDir().mkpath(scratch("out")));
    QItemSelectionModel* selection = m_window->browser()->selectionModel();
    for (const char* name : {"a.txt", "b.pdf", "docs"})
        selection->select(row(name), QItemSelectionModel::Select);

    // Real input on the first column: a double click arrives as a click and a double click.
    const QList<QAbstractItemView*> columns = m_window->browser()->columns();
    ASSERT_FALSE(columns.isEmpty());
    QWidget* viewport = columns.front()->viewport();
    auto doubleClick = [&](const QPoint& point) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    };
    auto centreOf = [&](const char* name) {
        return columns.front()->visualRect(row(name)).center();
    };

    // The answer is queued before the click because the panel is asked while the click is being
    // handled, as the check right after it relies on.
    m_panel->addAnswer(scratch("out"));
    doubleClick(centreOf("b.pdf"));
    ASSERT_EQ(m_panel->shown().size(), 1u);
    // Several items need a folder to go into, so this is not a save panel. The clicked b.pdf is
    // one of three selected rows, and all three are downloaded, which gives the three activities
    // waited for below.
    EXPECT_FALSE(m_panel->shown()[0].save);
    EXPECT_TRUE(waitUntil([&] { return activities().size() == 3; }, 20000));
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(scratch("out/a.txt")) && QFile::exists(scratch("out/b.pdf")); },
        20000));

    // An object outside the selection: that object alone, in a save panel.
    selection->clearSelection();
    selection->select(row("docs"), QItemSelectionModel::Select);
    // The panel gets no path back, as the test needs just the kind of panel that was shown.
    m_panel->addAnswer(std::nullopt);
    doubleClick(centreOf("a.txt"));
    ASSERT_EQ(m_panel->shown().size(), 2u);
    EXPECT_TRUE(m_panel->shown()[1].save);

    // Below the rows.
    const QRect last = columns.front()->visualRect(model().index(model().rowCount() - 1, 0));
    // Three row heights below the last row. With rows 20 pixels high from the top, the last one
    // ends at 59 and the click lands at 119, where no item lies.
    doubleClick(QPoint(last.center().x(), last.bottom() + 3 * last.height()));
    // The same case straight at the handler: an invalid index must open no panel, so the count
    // stays at two.
    m_window->browserDoubleAction(QModelIndex());
    EXPECT_EQ(m_panel->shown().size(), 2u);
}

} // namespace
