/*
 * Checks that a browser model, asked to read a node's children again, turns the difference into
 * row changes that views can follow. The test nodes hand out a plain list; a test fills it, lets
 * the model fetch it, swaps its contents and calls reask on the root. One test replays the row
 * signals on a list of names and compares after each signal. The other puts a real list view on
 * the model and checks the selection, the current row and an opened folder.
 */
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include "browser/models/OrvaneBrowserModel.h"
#include "tree/nodes/OrvaneNode.h"
#include "support/TestUtil.h"

namespace {

// A node whose children are whatever list the test gives it.
class ListNode : public OrvaneNode
{
public:
    // Nodes are leaves unless told otherwise; the root and the folder pass false because they have
    // children to fetch.
    explicit ListNode(QString name, bool leaf = true) : m_name(std::move(name))
    {
        setLeafItem(leaf);
    }
    // The url comes from the name alone, so two nodes of one name would share it. The lists in
    // these tests therefore hold distinct names.
    std::optional<QString> url() override { return QStringLiteral("test:") + m_name; }
    QString displayName() override { return m_name; }
    // An empty list still comes back as a value and not as nullopt, so "to nothing" means a
    // listing without children.
    std::optional<OrvaneNodeList> children() override { return list; }
    // Changing this plain member signals nothing; the model has to be told through reask.
    OrvaneNodeList list;

private:
    QString m_name;
};

std::shared_ptr<ListNode> leaf(const QString& name)
{
    return std::make_shared<ListNode>(name);
}

// The rows a column shows, by name.
QStringList namesOf(const OrvaneBrowserModel& model, const QModelIndex& parent = {})
{
    // Reads the rows the model already holds and fetches none, so a folder has to be fetched
    // before its names show here.
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.append(model.index(row, 0, parent).data().toString());
    return names;
}

// The names shown at first and the names found on asking again. A name in both lists stands for
// the same node object.
struct RelistCase
{
    const char* title;
    QStringList before;
    QStringList after;
};

// A relisting is published as removals and insertions; after each of them the model must
// show exactly what a view that applied them to its own copy shows, and find each row's
// index again, so that views, selection and open columns stay in step.
TEST(BrowserRelisting, EveryRemovalAndInsertionLeavesTheModelAsAViewSeesIt)
{
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many.append(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')));
    QStringList scattered = many;
    // Twelve rows, 55 down to 0 in steps of five, each give way to a new one at the same place:
    // "n55" goes and "n55x" takes index 55. The length stays 60, so the remaining indexes still
    // fit. With the two names added below, 62 rows result, 48 of them kept.
    for (int i = 55; i >= 0; i -= 5) {
        scattered.removeAt(i);
        scattered.insert(i, QStringLiteral("n%1x").arg(i, 2, 10, QLatin1Char('0')));
    }
    scattered.insert(0, QStringLiteral("first"));
    scattered.append(QStringLiteral("zlast"));

    const std::vector<RelistCase> cases = {
        {"scattered removals and insertions", many, scattered},
        {"one goes at the start, one comes at the end", {"a", "b", "c"}, {"b", "c", "d"}},
        {"removals only", {"a", "b", "c", "d", "e"}, {"b", "d"}},
        {"insertions only", {"b", "d"}, {"a", "b", "c", "d", "e"}},
        {"from nothing", {}, {"a", "b"}},
        {"to nothing", {"a", "b"}, {}},
        {"everything replaced", {"a", "b"}, {"c", "d", "e"}},
        {"kept rows change their order", {"a", "b", "c"}, {"c", "b", "a", "d"}},
    };
    for (const RelistCase& c : cases) {
        SCOPED_TRACE(c.title);
        QHash<QString, OrvaneNodePtr> nodes;
        const auto nodeNamed = [&](const QString& name) {
            // The first use of a name creates an empty slot and fills it through the reference.
            // Later uses return the same node, which is what makes a row count as kept and not as
            // replaced.
            OrvaneNodePtr& node = nodes[name];
            if (!node) node = leaf(name);
            return node;
        };
        auto root = std::make_shared<ListNode>(QStringLiteral("root"), false);
        for (const QString& name : c.before)
            root->list.append(nodeNamed(name));
        OrvaneBrowserModel model;
        model.setRootNode(root);
        model.fetchMore({});
        ASSERT_EQ(namesOf(model), c.before);

        QStringList mirror = c.before;
        bool consistent = true;
        // Runs inside the signal handlers, between the steps of one relisting, so the model has to
        // be consistent at each step and not only at the end. The flag is never set back to true,
        // so one bad step fails the case.
        const auto check = [&] {
            if (namesOf(model) != mirror) consistent = false;
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row, 0);
                if (model.indexForNode(model.nodeForIndex(index)) != index) consistent = false;
            }
        };
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) {
                             // Both ends are included: first 2 and last 4 remove three names.
                             mirror.remove(first, last - first + 1);
                             check();
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) {
                             // Going upwards puts each name at its final row, as the rows before
                             // it are already in place.
                             for (int row = first; row <= last; ++row)
                                 mirror.insert(row, model.index(row, 0).data().toString());
                             check();
                         });

        root->list.clear();
        for (const QString& name : c.after)
            root->list.append(nodeNamed(name));
        model.reask(root.get());
        EXPECT_TRUE(consistent);
        EXPECT_EQ(namesOf(model), c.after);
        // The mirror follows removals and insertions only. A reset or a row move would leave it
        // behind, so the case with a changed order has to be expressed in those two signals as
        // well.
        EXPECT_EQ(mirror, c.after);
    }
}

// What the user clicked stays selected through a relisting that removes and inserts rows
// around it, and the column opened below a kept folder keeps its rows.
TEST(BrowserRelisting, ClickedRowAndOpenFolderSurviveScatteredChanges)
{
    auto root = std::make_shared<ListNode>(QStringLiteral("root"), false);
    auto folder = std::make_shared<ListNode>(QStringLiteral("folder"), false);
    folder->list = {leaf(QStringLiteral("inside"))};
    OrvaneNodeList before;
    for (int i = 0; i < 20; ++i)
        before.append(i == 10 ? OrvaneNodePtr(folder) : OrvaneNodePtr(leaf(QString::number(i))));
    // Row 14 lies below the folder at row 10, so changes above both of them shift both.
    const OrvaneNodePtr clicked = before[14];
    root->list = before;

    OrvaneBrowserModel model;
    model.setRootNode(root);
    QListView view;
    view.setModel(&model);
    view.resize(200, 600);
    view.show();
    // The click goes to a position on the screen, so the view has to be shown, and the rows
    // fetched, before the rectangle is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model.fetchMore({});
    const QModelIndex folderIndex = model.indexForNode(folder.get());
    model.fetchMore(folderIndex);
    ASSERT_EQ(model.rowCount(folderIndex), 1);
    // A persistent index is updated by the model as rows shift; a plain one would be out of date
    // after the relisting.
    const QPersistentModelIndex inside = model.index(0, 0, folderIndex);
    const QRect rect = view.visualRect(model.indexForNode(clicked.get()));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(view.selectionModel()->selectedIndexes().size(), 1);

    // Every third row goes, and a new row comes after every fourth.
    OrvaneNodeList after;
    // The continue also skips the insertion, so rows 0 and 12 go without bringing a new one. Seven
    // rows go and three come, which leaves 16; the folder moves from row 10 to 8 and the clicked
    // node from 14 to 11.
    for (int i = 0; i < before.size(); ++i) {
        if (i % 3 == 0 && before[i] != folder && before[i] != clicked) continue;
        after.append(before[i]);
        if (i % 4 == 0) after.append(leaf(QStringLiteral("new%1").arg(i)));
    }
    root->list = after;
    model.reask(root.get());

    ASSERT_EQ(model.rowCount(), after.size());
    for (int row = 0; row < after.size(); ++row)
        EXPECT_EQ(model.nodeForIndex(model.index(row, 0)), after[row].get()) << row;
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model.nodeForIndex(selected.front()), clicked.get());
    EXPECT_EQ(view.currentIndex(), model.indexForNode(clicked.get()));
    ASSERT_TRUE(inside.isValid());
    // The child did not change its own row, but its parent did, so this fails if the model keeps
    // the folder's old position.
    EXPECT_EQ(inside.parent(), model.indexForNode(folder.get()));
    EXPECT_EQ(inside.data().toString(), QStringLiteral("inside"));
}

} // namespace
