/*
 * Checks renaming in the browser, from the typed name to the requests and the names left in the
 * service. A test fills one container, starts the window, walks to a row by display names and
 * hands the node and the new name to setObjectValue. The controller then refuses the name at once,
 * shows an alert after asking the service, or sends one MOVE for each object concerned. A table
 * covers these outcomes; the single tests look at alert text, a failed check, the order of moves
 * and the editor itself.
 */
#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneColumnView.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneObject.h"
#include "tree/nodes/OrvaneNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Names = std::vector<std::string>;

Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Serves directly as the fixture of the single tests and as the base of the table-driven one. The
// model can be reached only once startWith has started the window.
class BrowserRenameBase : public BrowserFixture
{
protected:
    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }

    // Ann's "orvane" container holding the given objects ("@" at the end: a directory
    // object), shown as the root once listed.
    void startWith(const Names& objects)
    {
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        // The mark is cut off before storing: "docs@" becomes a directory object named "docs".
        for (const std::string& name : objects) {
            if (name.ends_with('@'))
                m_service.putDirectory(kAnn, "orvane", name.substr(0, name.size() - 1));
            else
                m_service.putObject(kAnn, "orvane", name, "x");
        }
        startWindow();
        // At least one object is needed, as an empty container never shows a row and this wait
        // would fail. A failed ASSERT leaves only this function, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() > 0; }, 10000));
        // The start's listings of "shared by me" and "shared with me" may still be on their
        // way; a case that looks at what a rename sends starts after them.
        ASSERT_TRUE(waitUntil(
            [&] {
                return requestCount("GET", "/v1") >= 1 && requestCount("GET", "/v1/u-ann") >= 2;
            },
            10000));
    }

    // The row of each display name in turn, listing every folder on the way.
    QModelIndex indexAt(const std::vector<QString>& path)
    {
        // An invalid index stands for the root, so the walk starts at the top level.
        QModelIndex parent;
        for (const QString& name : path) {
            if (model().canFetchMore(parent)) model().fetchMore(parent);
            QModelIndex found;
            // The result of the wait is not used, because found tells the same. A name that does
            // not turn up in time yields an invalid index, which callers have to check.
            waitUntil([&] {
                for (int row = 0; row < model().rowCount(parent); ++row)
                    if (model().index(row, 0, parent).data().toString() == name)
                        found = model().index(row, 0, parent);
                return found.isValid();
            }, 10000);
            if (!found.isValid()) return {};
            parent = found;
        }
        return parent;
    }

    Names objectNames() const { return sorted(m_service.objectNames(kAnn, "orvane")); }
};

// Three outcomes are told apart: with asks false no request may be sent; with an alert title the
// service is asked but nothing moves; otherwise the objects end up as in after.
struct RenameCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* label;
    Names objects;
    std::vector<QString> item;
    QString newName;
    Names after;            // empty: the objects as they were
    const char* alert = ""; // the one alert expected
    bool asks = true;       // whether the service is asked at all
};

class BrowserRenameTest : public BrowserRenameBase,
                          public testing::WithParamInterface<RenameCase>
{
};

TEST_P(BrowserRenameTest, RenamesOrRefuses)
{
    const RenameCase& c = GetParam();
    startWith(c.objects);
    const QModelIndex index = indexAt(c.item);
    ASSERT_TRUE(index.isValid());
    const OrvaneNodePtr node = model().sharedNodeForIndex(index);
    ASSERT_TRUE(node);
    // Walking to the item lists folders, so the log is cleared afterwards to hold only what the
    // rename sends.
    m_service.clearRequests();
    // Stands in for an open editor. setObjectValue has to end the editing state before it returns,
    // for refused names too.
    m_window->setEditingItem(true);

    m_window->setObjectValue(c.newName, *node);
    EXPECT_FALSE(m_window->editingItem());

    const Names expected = sorted(c.after.empty() ? c.objects : c.after);
    // The service reports a directory object without the mark, so the mark is dropped and the list
    // sorted again. The second sort is needed: "docs@" comes after "docs/summary.pdf", but "docs"
    // comes before it.
    const auto stripped = [](Names names) {
        for (std::string& name : names)
            if (name.ends_with('@')) name.pop_back();
        return sorted(names);
    };
    if (!c.asks) {
        // A refused name gives no sign to wait for, so a fixed time is allowed for a request to
        // appear.
        processEventsFor(300);
        std::vector<std::string> asked;
        for (const auto& logged : m_service.requests())
            asked.push_back(logged.method + " " + logged.target);
        EXPECT_TRUE(asked.empty()) << testing::PrintToString(asked);
    } else if (*c.alert) {
        ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 10000));
        EXPECT_EQ(alertTitles().front(), QString::fromLatin1(c.alert));
        // The alert alone does not prove that nothing moved, so a MOVE sent after it gets time to
        // show.
        processEventsFor(200);
        EXPECT_EQ(requestCount("MOVE", "*"), 0u);
    } else {
        EXPECT_TRUE(waitUntil([&] { return objectNames() == stripped(expected); }, 10000))
            << testing::PrintToString(objectNames());
        EXPECT_TRUE(alertTitles().empty());
    }
    EXPECT_EQ(objectNames(), stripped(expected));
}

// The typed name replaces only the last part: "summary.pdf" turns "docs/report.pdf" into
// "docs/summary.pdf". A folder name also counts as taken when it exists only through objects below
// it, as "docs/new" does through "docs/new/b"; otherwise two folders would run together. Rows that
// leave out the last fields expect no alert and a request.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserRenameTest,
    testing::Values(
        RenameCase{"Unchanged", {"a.txt"}, {"a.txt"}, "a.txt", {}, "", false},
        RenameCase{"Empty", {"a.txt"}, {"a.txt"}, "", {}, "", false},
        RenameCase{"InnerSlash", {"a.txt"}, {"a.txt"}, "a/b", {}, "", false},
        RenameCase{"SlashAlone", {"a.txt"}, {"a.txt"}, "/", {}, "", false},
        RenameCase{"LetterCase", {"report.pdf"}, {"report.pdf"}, "Report.pdf", {"Report.pdf"}},
        RenameCase{"KeepsItsFolder", {"docs@", "docs/report.pdf"}, {"docs", "report.pdf"},
                   "summary.pdf", {"docs@", "docs/summary.pdf"}},
        RenameCase{"Taken", {"a.txt", "b.txt"}, {"a.txt"}, "b.txt", {}, "Name Taken"},
        RenameCase{"TreeItemNameWithSlash", {"docs/old/a"}, {"docs", "old"}, "new/", {}, "", false},
        RenameCase{"ListingPseudoDirectory", {"docs/old/a", "docs/old/b/c"}, {"docs", "old"},
                   "new", {"docs/new/a", "docs/new/b/c"}},
        RenameCase{"DirectoryObject", {"docs/old@", "docs/old/a"}, {"docs", "old"}, "new",
                   {"docs/new@", "docs/new/a"}},
        RenameCase{"TakenOnlyThroughObjectsBelow", {"docs/old/a", "docs/new/b"}, {"docs", "old"},
                   "new", {}, "Name Taken"},
        RenameCase{"TakenByADirectoryObject", {"docs/old/a", "docs/new@"}, {"docs", "old"},
                   "new", {}, "Name Taken"}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.label); });

// A node standing for the stored object "x/" itself (not a listing's pseudo-directory) is
// renamed as one object, keeping or dropping the trailing "/" as typed.
TEST_F(BrowserRenameBase, StoredSlashObjectKeepsTheTypedForm)
{
    const struct
    {
        const char* newName;
        Names after;
    } cases[] = {{"y", {"keep.txt", "y"}}, {"y/", {"keep.txt", "y/"}}};
    // The other object gives the listing the row that startWith waits for, and shows that the
    // rename leaves its neighbours alone.
    startWith({"keep.txt"});
    for (const auto& c : cases) {
        // The first pass leaves "y" behind and has moved "x/" away, so each pass clears both
        // possible results and stores the source again.
        m_service.removeObject(kAnn, "orvane", "y");
        m_service.removeObject(kAnn, "orvane", "y/");
        m_service.putObject(kAnn, "orvane", "x/", "x");
        // Built by hand from a container and an object, so that the node carries the stored object
        // "x/" itself.
        const auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(QStringLiteral("orvane"));
        const auto object = QelOrvaneObject::object();
        object->setName(QStringLiteral("x/"));
        const auto node = std::make_shared<OrvaneSubdirNode>(std::weak_ptr<OrvaneAccount>(),
                                                             m_window->orvane(), container, object);
        m_window->setObjectValue(QString::fromLatin1(c.newName), *node);
        EXPECT_TRUE(waitUntil([&] { return objectNames() == c.after; }, 10000))
            << c.newName << " " << testing::PrintToString(objectNames());
    }
}

TEST_F(BrowserRenameBase, NameTakenAlertNamesTheTypedName)
{
    startWith({"a.txt", "b.txt"});
    const OrvaneNodePtr node = model().sharedNodeForIndex(indexAt({"a.txt"}));
    ASSERT_TRUE(node);
    m_window->setObjectValue(QStringLiteral("b.txt"), *node);
    // The service has to be asked whether the name is taken, so the alert arrives some time after
    // the call.
    ASSERT_TRUE(waitUntil([&] { return !m_prompt->prompt().alerts().empty(); }, 10000));
    EXPECT_EQ(m_prompt->prompt().alerts().front().text,
              QStringLiteral("The name 'b.txt' is already taken. Please choose a different name"));
}

TEST_F(BrowserRenameBase, AFailedCheckMovesNothing)
{
    startWith({"a.txt"});
    const OrvaneNodePtr node = model().sharedNodeForIndex(indexAt({"a.txt"}));
    ASSERT_TRUE(node);
    // The fault sits on the new name, not the old one. A status of 500 says neither that the name
    // is taken nor that it is free, and the rename has to stop rather than treat it as free.
    m_service.addFault({.method = "HEAD", .path = "/v1/u-ann/orvane/z.txt", .count = -1,
                        .status = 500});
    m_window->setObjectValue(QStringLiteral("z.txt"), *node);
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 10000));
    EXPECT_EQ(alertTitles().front(), QStringLiteral("Unexpected Response Status"));
    processEventsFor(200);
    EXPECT_EQ(requestCount("MOVE", "*"), 0u);
    EXPECT_EQ(objectNames(), (Names{"a.txt"}));
}

TEST_F(BrowserRenameBase, MovesRunInListingOrderWithTheirMessages)
{
    startWith({"docs/old@", "docs/old/a", "docs/old/b"});
    const OrvaneNodePtr node = model().sharedNodeForIndex(indexAt({"docs", "old"}));
    ASSERT_TRUE(node);
    // Recording starts after the walk to the folder, so that the messages of its listings do not
    // mix with those of the rename.
    recordActivities();
    m_service.clearRequests();
    m_window->setObjectValue(QStringLiteral("new"), *node);
    ASSERT_TRUE(waitUntil([&] { return requestCount("MOVE", "*") == 3; }, 10000));
    Names moved;
    for (const auto& request : m_service.requests())
        if (request.method == "MOVE") moved.push_back(request.target);
    // Cuts off a query, if there is one; without a "?" the whole target stays.
    for (std::string& target : moved)
        target = target.substr(0, target.find('?'));
    // The directory object goes first and the objects below it follow in name order.
    EXPECT_EQ(moved, (Names{"/v1/u-ann/orvane/docs/old", "/v1/u-ann/orvane/docs/old/a",
                            "/v1/u-ann/orvane/docs/old/b"}));
    EXPECT_EQ(firstMessages(),
              (std::vector<QString>{"Moving 'orvane/docs/old' to 'orvane/docs/new'",
                                    "Moving 'orvane/docs/old/a' to 'orvane/docs/new/a'",
                                    "Moving 'orvane/docs/old/b' to 'orvane/docs/new/b'"}));
}

TEST_F(BrowserRenameBase, ACommittedEditorRenamesAndTheColumnFollowsTheRelisting)
{
    startWith({"a.txt", "b.txt"});
    const QModelIndex a = indexAt({"a.txt"});
    QAbstractItemView* column = m_window->browser()->columns().front();
    column->setCurrentIndex(a);
    column->edit(a);
    ASSERT_TRUE(m_window->editingItem());
    // The editor is found through the keyboard focus, which edit() is expected to have given it.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    // The whole name is selected so that the typed text replaces it, whatever part was selected
    // when the editor opened.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("c.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !m_window->editingItem(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return objectNames() == Names{"b.txt", "c.txt"}; }, 10000));
    // The stored names change before the column does, so the new row is waited for separately; it
    // appears once the container has been listed again.
    EXPECT_TRUE(waitUntil([&] { return indexAt({"c.txt"}).isValid(); }, 10000));
}

} // namespace
