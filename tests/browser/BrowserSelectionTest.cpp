/*
 * Checks which rows a command acts on when several columns hold a selection: those of the column
 * clicked last, not the opened folders to its left. The parameterised test makes the clicks of a
 * case, sends its command and compares the names that come back, be they from the clipboard, the
 * request log, a panel, a menu or an editor. A second test puts the same selection rule to a plain
 * model without a window. The last two follow a drag and an in-place rename through to the stored
 * objects; the rename also collects Qt's messages in a list shared under a mutex.
 */
#include <mutex>

#include <QLineEdit>
#include <QStandardItemModel>

#include "browser/views/OrvaneBrowserPreviewController.h"
#include "BrowserUserFixture.h"
#include "support/QtPrinters.h"

namespace {

// What the user does once the clicks are made, and what it acted on.
enum class Command
{
    Delete,      // Shift+Delete: the DELETE requests
    MoveToTrash, // Delete: the MOVE requests
    Cut,         // Ctrl+X: the clipboard
    Copy,        // Ctrl+C: the clipboard
    Paste,       // Ctrl+V after other.txt was copied: the COPY requests
    EditMenu,    // the Edit menu's enabled items after docs/notes.txt was cut
    Download,    // the context menu's Download: the panels shown
    GetInfo,     // the context menu's Info and Sharing: the windows opened
    MenuTitles,  // the context menu's Cut and Copy titles
    DoubleClick, // on the last clicked row: the panels shown
    Rename,      // F2: the name in the editor
    Drag,        // a drag from the last clicked row: the dragged items
};

// One case: the clicks in order, the command, and the names expected in the form that run()
// returns for that command. Clipboard and drag give bare names, MOVE and COPY give "source ->
// destination", and panels give "save report.pdf" or "folder".
struct SelectionCase
{
    // Also becomes the name of the test, so it has to be unique and made of letters, digits and
    // underscores.
    const char* label;
    std::vector<Click> clicks;
    Command command;
    Names actedOn;
};

class BrowserSelectionTest : public BrowserUserFixture,
                             public testing::WithParamInterface<SelectionCase>
{
protected:
    // Sends the command and returns what it touched. A step that fails returns a phrase such as
    // "no drag" instead, which matches no expected list and so shows up in the failure message.
    Names run(const SelectionCase& c)
    {
        // A case needs at least one click, since back() on an empty vector is undefined.
        const Path last = c.clicks.back().path;
        switch (c.command) {
        case Command::Delete:
            keys(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
            return loggedAfter("DELETE", 1);
        case Command::MoveToTrash:
            keys(QKeySequence(Qt::Key_Delete));
            return loggedAfter("MOVE", 1);
        case Command::Cut:
            keys(QKeySequence::Cut);
            return namesOf(m_window->clipboardNodes());
        case Command::Copy:
            keys(QKeySequence::Copy);
            return namesOf(m_window->clipboardNodes());
        case Command::Paste:
            keys(QKeySequence::Paste);
            return loggedAfter("COPY", 1);
        case Command::EditMenu: {
            Names enabled;
            // The menu is not opened here, so its items are brought up to date by this call before
            // their state is read.
            m_window->validateEditMenu();
            for (const QAction* action : m_window->editMenu()->actions())
                if (!action->isSeparator() && action->isEnabled())
                    enabled.push_back(action->text().toStdString());
            return enabled;
        }
        case Command::Download: {
            // The answer is queued before the command that shows the panel. It holds no path, as
            // only the showing of the panel is checked.
            m_panel->addAnswer(std::nullopt);
            QMenu* menu = rightClick(last);
            if (!menu || !choose(*menu, QStringLiteral("Download"))) return {"no Download item"};
            return panelsShown();
        }
        case Command::GetInfo: {
            QMenu* menu = rightClick(last);
            if (!menu || !choose(*menu, QStringLiteral("Info and Sharing")))
                return {"no Info item"};
            processEventsFor(100);
            return infoWindows();
        }
        case Command::MenuTitles: {
            QMenu* menu = rightClick(last);
            if (!menu) return {"no menu"};
            Names titles;
            // The context menu has other items too, so only the two titles that name or count the
            // selection are kept.
            for (const std::string& title : titlesOf(*menu))
                if (title.starts_with("Cut") || title.starts_with("Copy")) titles.push_back(title);
            // No item is chosen here to dismiss the menu, so it is closed by hand.
            menu->close();
            return titles;
        }
        case Command::DoubleClick: {
            m_panel->addAnswer(std::nullopt);
            // As the platform delivers one: a click, then the double click.
            const auto [column, point] = placeOf(last);
            QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseDClick(column->viewport(), Qt::LeftButton, {}, point);
            processEventsFor(50);
            return panelsShown();
        }
        case Command::Rename: {
            keys(QKeySequence(Qt::Key_F2));
            // The editor is looked up through the keyboard focus, so one that opened without
            // taking the focus counts as none.
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!editor) return {"no editor"};
            processEventsFor(20);
            // A widget squeezed to no height can still report itself visible, hence the second
            // condition.
            if (!editor->isVisible() || editor->height() == 0) return {"an editor out of sight"};
            // The text is copied before Escape, which ends the edit without a rename and may take
            // the editor with it.
            const std::string text = editor->text().toStdString();
            QTest::keyClick(editor, Qt::Key_Escape);
            return {text};
        }
        case Command::Drag: {
            DragCatcher catcher;
            if (!dragFrom(last, catcher)) return {"no drag"};
            return namesOf(m_window->draggedNodes());
        }
        }
        // Every command above returns by itself; this is for a value outside the enumeration.
        return {};
    }
};

TEST_P(BrowserSelectionTest, CommandsActOnTheRowsSelectedInTheLastClickedColumn)
{
    const SelectionCase& c = GetParam();
    // The copy comes before the case's own clicks, because those choose the destination. With docs
    // and then docs/sub clicked, other.txt must land at docs/sub/other.txt.
    if (c.command == Command::Paste) {
        click({{"other.txt"}});
        keys(QKeySequence::Copy);
    }
    // Something is cut first so that Paste has a reason to be enabled; the clicks of the case then
    // decide where it would go.
    if (c.command == Command::EditMenu) {
        click({{"docs"}});
        click({{"docs", "notes.txt"}});
        keys(QKeySequence::Cut);
    }
    for (const Click& each : c.clicks)
        click(each);
    EXPECT_EQ(run(c), c.actedOn);
}

const Click kDocs{{"docs"}};
const Click kReport{{"docs", "report.pdf"}};
// Control adds the row to the selection, where a plain click would replace the selection.
const Click kNotesToo{{"docs", "notes.txt"}, Qt::ControlModifier};
const Click kSub{{"docs", "sub"}};

// Some pairs of cases differ in one point only. Deleting with report.pdf clicked sends one
// request, while deleting with just docs clicked sends one for the folder and for each object
// below it. Copying two items keeps the order of the clicks, report.pdf first, while dragging them
// gives row order, notes.txt first. A double click on a single file asks for a file to save, but
// on one of two selected files it asks for a folder.
INSTANTIATE_TEST_SUITE_P(
    Commands, BrowserSelectionTest,
    testing::Values(
        SelectionCase{
            "DeleteTheItemNotItsFolder", {kDocs, kReport}, Command::Delete, {"docs/report.pdf"}},
        SelectionCase{"DeleteTheOpenedFolder",
                      {kDocs},
                      Command::Delete,
                      {"docs", "docs/notes.txt", "docs/report.pdf", "docs/sub", "docs/sub/x.txt"}},
        SelectionCase{"TrashTheItem",
                      {kDocs, kReport},
                      Command::MoveToTrash,
                      {"docs/report.pdf -> /trash/docs/report.pdf"}},
        SelectionCase{"CutTheItem", {kDocs, kReport}, Command::Cut, {"report.pdf"}},
        SelectionCase{"CopyBothItems",
                      {kDocs, kReport, kNotesToo},
                      Command::Copy,
                      {"report.pdf", "notes.txt"}},
        SelectionCase{"PasteIntoTheInnerFolder",
                      {kDocs, kSub},
                      Command::Paste,
                      {"other.txt -> /orvane/docs/sub/other.txt"}},
        SelectionCase{"PasteEnabledForTheInnerFolder",
                      {kDocs, kSub},
                      Command::EditMenu,
                      {"Cut", "Copy", "Paste", "Move to Trash", "Delete", "Refresh"}},
        SelectionCase{
            "DownloadTheItemAlone", {kDocs, kReport}, Command::Download, {"save report.pdf"}},
        SelectionCase{"InfoOfTheItem", {kDocs, kReport}, Command::GetInfo, {"report.pdf Info"}},
        SelectionCase{"MenuTitlesCountTheItems",
                      {kDocs, kReport, kNotesToo},
                      Command::MenuTitles,
                      {"Cut 2 Items", "Copy 2 Items"}},
        SelectionCase{"MenuTitlesNameTheItem",
                      {kDocs, kReport},
                      Command::MenuTitles,
                      {"Cut \"report.pdf\"", "Copy \"report.pdf\""}},
        SelectionCase{
            "DoubleClickTheItem", {kDocs, kReport}, Command::DoubleClick, {"save report.pdf"}},
        SelectionCase{
            "DoubleClickOneOfTwo", {kDocs, kReport, kNotesToo}, Command::DoubleClick, {"folder"}},
        SelectionCase{"RenameTheItem", {kDocs, kReport}, Command::Rename, {"report.pdf"}},
        SelectionCase{"DragTheItem", {kDocs, kReport}, Command::Drag, {"report.pdf"}},
        SelectionCase{"DragBothItemsInRowOrder",
                      {kDocs, kReport, kNotesToo},
                      Command::Drag,
                      {"notes.txt", "report.pdf"}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.label; });

TEST(BrowserSelectionRuleTest, TheLastClickedColumnWinsOverTheFoldersToItsLeft)
{
    // A small tree in a plain model: r0 (folder with c0, c1 and c2), r1.
    QStandardItemModel tree;
    // The model takes ownership of the items appended to it, so none of them is deleted here.
    auto* folder = new QStandardItem(QStringLiteral("r0"));
    for (const char* name : {"c0", "c1", "c2"})
        folder->appendRow(new QStandardItem(QString::fromLatin1(name)));
    tree.appendRow(folder);
    tree.appendRow(new QStandardItem(QStringLiteral("r1")));
    // The indexes are taken after the last row is appended; a plain QModelIndex is not kept up to
    // date when a model changes.
    const QModelIndex r0 = tree.index(0, 0);
    const QModelIndex r1 = tree.index(1, 0);
    const QModelIndex c0 = tree.index(0, 0, r0);
    const QModelIndex c1 = tree.index(1, 0, r0);
    const QModelIndex c2 = tree.index(2, 0, r0);

    // The selection is given in the order it was made, and the current row tells which column was
    // used last. For {r0, c2, c0} with c0 current, c2 and c0 share the parent of the current row
    // and stay, while r0 is dropped. With c1 current but not selected, no selected row lies in its
    // column, so r0 is what remains.
    struct Case
    {
        const char* label;
        QModelIndexList selected;
        QModelIndex current;
        QModelIndexList user;
    } cases[] = {
        {"a row in the opened column", {r0, c1}, c1, {c1}},
        {"two rows in the opened column, in selection order", {r0, c2, c0}, c0, {c2, c0}},
        {"the opened folder alone", {r0}, r0, {r0}},
        {"current row deselected: the folder it lies in", {r0}, c1, {r0}},
        {"two rows of the first column", {r0, r1}, r1, {r0, r1}},
        {"no current row: the deepest column", {r0, c1}, {}, {c1}},
        {"nothing selected", {}, c1, {}},
    };
    // The lists are compared with their order, so a result in row order would fail the second
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(OrvaneColumnView::userSelection(c.selected, c.current), c.user) << c.label;
}

} // namespace

namespace {

TEST_F(BrowserUserFixture, APlainDragOntoAFolderMovesTheItem)
{
    std::vector<OrvaneBrowserController::DropRequest> drops;
    // Records what the drop was turned into, so that the command and its nodes can be checked
    // apart from the stored result.
    m_window->setDropObserver(
        [&](const OrvaneBrowserController::DropRequest& request) { drops.push_back(request); });
    click({{"docs"}});
    click({{"docs", "report.pdf"}});

    // The column's own drag start, with no key held. The offscreen platform ends the drag
    // at once, so its data is dropped onto "archive" with the action the drag proposed.
    DragCatcher catcher;
    QDrag* drag = dragFrom({"docs", "report.pdf"}, catcher);
    // The lines below read from the drag, so the test cannot go on without one.
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->defaultAction(), Qt::MoveAction);
    EXPECT_TRUE(drag->supportedActions() & Qt::CopyAction);
    EXPECT_EQ(namesOf(m_window->draggedNodes()), Names{"report.pdf"});
    const QModelIndex archive = indexAt({"archive"});
    // Row -1 with a valid parent means a drop on the item itself and not between two of its rows.
    ASSERT_TRUE(model().dropMimeData(drag->mimeData(), drag->defaultAction(), -1, 0, archive));

    ASSERT_TRUE(waitUntil([&] { return !drops.empty(); }, 5000));
    EXPECT_EQ(drops.front().command, OrvaneBrowserController::DropCommand::Move);
    EXPECT_EQ(namesOf(drops.front().nodes), Names{"report.pdf"});
    ASSERT_TRUE(waitUntil(
        [&] { return m_service.objectBytes(kAnn, "orvane", "archive/report.pdf").has_value(); },
        10000));
    // The new object alone would also fit a copy; the missing source makes it a move.
    EXPECT_FALSE(m_service.objectBytes(kAnn, "orvane", "docs/report.pdf").has_value());
}

} // namespace

namespace {

// Qt calls a message handler on whichever thread logs the message, so the list needs a lock.
std::mutex s_messagesMutex;
QStringList s_messages; // guarded by s_messagesMutex

// qInstallMessageHandler takes a plain function pointer, which can capture nothing, so the list
// lives at file level. Messages are not passed on to the earlier handler and are not printed while
// this one is installed.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(s_messagesMutex);
    s_messages.append(message);
}

// ORVANE_GRAB=<folder> saves the window as a PNG there, to look at.
void grabIfAsked(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_GRAB");
    // The result of save() is not looked at, so a picture that cannot be written does not fail the
    // test.
    if (!folder.isEmpty()) widget.grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
}

TEST_F(BrowserUserFixture, AnInPlaceRenameLeavesNoEditorBehindAndPreviewsTheNewName)
{
    click({{"docs"}});
    click({{"docs", "report.pdf"}});
    {
        // The lock is released at the end of this block, before the handler is installed. The
        // handler takes the same mutex, and a message logged on this thread while it is held would
        // block for good.
        std::lock_guard lock(s_messagesMutex);
        s_messages.clear();
    }
    // Installed before F2 so that messages from opening the editor are caught too.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    keys(QKeySequence(Qt::Key_F2));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    processEventsFor(50);
    // In the column that lists the item, over its row.
    EXPECT_TRUE(editor->isVisible() && editor->height() > 0);
    QAbstractItemView* docs = columnOf(indexAt({"docs"}));
    ASSERT_TRUE(docs);
    // The editor has to sit inside the column that lists the contents of docs, not in the first
    // column, where docs itself is the row.
    EXPECT_TRUE(docs->isAncestorOf(editor));
    grabIfAsked(*m_window, QStringLiteral("rename-editing"));
    // The typed name must replace the whole old one, whatever part of it the editor had selected
    // by itself.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("final.pdf"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return m_service.objectBytes(kAnn, "orvane", "docs/final.pdf").has_value(); },
        10000));
    // The service has the new name by now; the window's own model has to list it as well.
    ASSERT_TRUE(indexAt({"docs", "final.pdf"}).isValid());
    // Leaves time for late messages and for the preview to follow before recording ends.
    processEventsFor(300);
    qInstallMessageHandler(previous);
    grabIfAsked(*m_window, QStringLiteral("rename-done"));

    {
        std::lock_guard lock(s_messagesMutex);
        // Compared with an empty list, so that a failure prints the messages themselves.
        EXPECT_EQ(s_messages, QStringList());
    }
    // Visibility is tested and not existence, since Qt's item views delete a closed editor later
    // and a hidden one may live on for a moment.
    for (QAbstractItemView* column : browser().columns())
        for (const QLineEdit* left : column->findChildren<QLineEdit*>())
            EXPECT_FALSE(left->isVisible()) << "an editor is still shown";
    EXPECT_FALSE(m_window->editingItem());
    // The preview must follow the rename without another click on the row.
    EXPECT_EQ(m_window->sharedPreviewController()->preview().name, QStringLiteral("final.pdf"));
}

} // namespace
