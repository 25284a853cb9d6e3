/*
 * Checks the drop rules as plain functions of plain data, with no window or real drag. Small
 * builders assemble the node facts or the sidebar drop that a rule takes, and tables pair these
 * with the action expected for each offered set. The loops turn both actions into words before
 * comparing, so a failure reads as "move" against "copy" next to the row's label. The tests share
 * only constants, so they can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/dragdrop/OrvaneDropRules.h"

using namespace OrvaneDropRules;
using Kind = OrvaneNode::Kind;

namespace {

// The name is the whole path inside the container, with a trailing slash for folders, such as
// "a/b/". listingRow lands in the subdir field, apart from kind: a node can be of kind Subdir and
// still have subdir false.
NodeFacts facts(Kind kind, const char* container, const char* name, bool listingRow,
                bool shared, bool other)
{
    NodeFacts facts;
    facts.kind = kind;
    facts.shared = shared;
    facts.otherAccount = other;
    facts.containerName = QString::fromUtf8(container);
    facts.objectName = QString::fromUtf8(name);
    facts.subdir = listingRow;
    return facts;
}

NodeFacts container(const char* name, bool shared = false, bool other = false)
{
    return facts(Kind::Container, name, "", false, shared, other);
}

// listingRow has no default, so every caller has to choose. It changes results: with plain own
// items, "x/" in "docs" takes a move when it is true and nothing when it is false.
NodeFacts subdir(const char* container, const char* name, bool listingRow, bool shared = false,
                 bool other = false)
{
    return facts(Kind::Subdir, container, name, listingRow, shared, other);
}

NodeFacts object(const char* container, const char* name)
{
    return facts(Kind::Object, container, name, false, false, false);
}

// The flags are positional and neighbouring bools swap without a compiler error, so check calls
// against this order. rowKind has to be given even when onRow is false.
SidebarDrop sidebar(bool onRow, Kind rowKind, bool files, bool firstOwn, bool ontoParent,
                    Qt::DropActions offered)
{
    SidebarDrop drop;
    drop.onRow = onRow;
    drop.rowKind = rowKind;
    drop.files = files;
    drop.firstDraggedOwn = firstOwn;
    drop.targetIsDraggedParent = ontoParent;
    drop.offered = offered;
    return drop;
}

// Returns literals, which callers compare by content with EXPECT_STREQ. Any action outside the
// three named ones shows up as "other".
const char* actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::IgnoreAction: return "none";
    default: return "other";
    }
}

const Qt::DropActions kPlain = Qt::CopyAction | Qt::MoveAction; // no modifier: both offered
const Qt::DropActions kCopyOnly = Qt::CopyAction;               // copy modifier held

} // namespace

TEST(DropRules, CanDragAndNameExtensions)
{
    // One container among objects is enough to refuse the whole selection.
    EXPECT_FALSE(canDrag({Kind::Object, Kind::Object, Kind::Container}));
    EXPECT_FALSE(canDrag({Kind::Account}));
    EXPECT_TRUE(canDrag({Kind::Object, Kind::Object, Kind::Subdir}));

    // Only the last path component counts, and only its last dot: "a.tar.gz" gives "gz", while the
    // dot in "dir.v2/readme" belongs to the folder. A leading dot, as in ".profile", starts no
    // extension.
    const struct
    {
        const char* name;
        const char* extension;
    } cases[] = {
        {"docs/report.pdf", "pdf"}, {"docs/", ""},         {"a.tar.gz", "gz"},
        {"dir.v2/readme", ""},      {".profile", ""},      {"plain", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension)) << c.name;
}

TEST(DropRules, ColumnTargetResolution)
{
    // Between rows and on empty space the column's parent takes the drop, and so it does for
    // an object row; a folder row takes it itself.
    EXPECT_EQ(resolveColumnTarget(false, Kind::Subdir), ColumnTarget::ColumnParent);
    EXPECT_EQ(resolveColumnTarget(true, Kind::Object), ColumnTarget::ColumnParent);
    EXPECT_EQ(resolveColumnTarget(true, Kind::Subdir), ColumnTarget::Row);
    EXPECT_EQ(resolveColumnTarget(true, Kind::Container), ColumnTarget::Row);
}

// The rule for files looks at the target alone; no offered set is passed. Another user's container
// takes files here, though it refuses own items in the next test.
TEST(DropRules, FilesFromFileManagerOnTheColumnBrowser)
{
    const struct
    {
        const char* what;
        NodeFacts target;
        Qt::DropAction expected;
    } cases[] = {
        {"own container", container("docs"), Qt::CopyAction},
        {"own pseudo-directory", subdir("docs", "a/", true), Qt::CopyAction},
        {"item under shared by me", subdir("docs", "a/", true, true), Qt::IgnoreAction},
        {"container shared by me", container("docs", true), Qt::IgnoreAction},
        {"another user's container", container("shared-drafts", false, true), Qt::CopyAction},
        {"another user's pseudo-directory", subdir("shared-drafts", "x/", true, false, true),
         Qt::CopyAction},
        {"another user's account node", facts(Kind::Account, "", "", false, false, true),
         Qt::IgnoreAction},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(actionName(columnFilesAction(c.target)), actionName(c.expected)) << c.what;
}

TEST(DropRules, OwnItemsOnTheColumnBrowser)
{
    // Every row drags this same folder, "a/" in "docs", so the container "docs" is its parent.
    const NodeFacts dragged = subdir("docs", "a/", true);
    const NodeFacts parent = container("docs");
    const struct
    {
        const char* what;
        NodeFacts target;
        Qt::DropActions offered;
        Qt::DropAction expected;
    } cases[] = {
        {"own parent, plain", parent, kPlain, Qt::IgnoreAction},
        {"own parent, copy held", parent, kCopyOnly, Qt::CopyAction},
        {"another folder, plain", subdir("docs", "b/", true), kPlain, Qt::MoveAction},
        {"another folder, copy held", subdir("docs", "b/", true), kCopyOnly, Qt::CopyAction},
        {"another container", container("photos"), kPlain, Qt::MoveAction},
        {"node of a stored object x/", subdir("docs", "x/", false), kPlain, Qt::IgnoreAction},
        {"node of a stored object x/, copy", subdir("docs", "x/", false), kCopyOnly,
         Qt::IgnoreAction},
        {"listing pseudo-directory", subdir("docs", "x/", true), kPlain, Qt::MoveAction},
        {"shared by me", subdir("docs", "b/", true, true), kPlain, Qt::IgnoreAction},
        {"shared with me", container("shared-drafts", false, true), kCopyOnly, Qt::IgnoreAction},
        {"the item itself", dragged, kCopyOnly, Qt::IgnoreAction},
        {"its child", subdir("docs", "a/b/", true), kPlain, Qt::IgnoreAction},
        {"a name it prefixes", subdir("docs", "ab/", true), kPlain, Qt::MoveAction},
        {"nothing offered", container("photos"), Qt::DropActions(), Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so no flag carries over from the row before.
        ItemsDrop drop;
        drop.target = c.target;
        // Comparing kind and container name is enough because the dragged folder sits directly in
        // its container. "b/" in "docs" has the right container but the wrong kind, so it is not
        // the parent.
        drop.targetIsDraggedParent = c.target.kind == parent.kind &&
                                     c.target.containerName == parent.containerName &&
                                     c.target.ownAccount();
        // Computed by the real function rather than set in the table, so "a/b/" is refused as
        // lying below "a/", while "ab/" is not below it and takes the move.
        drop.targetAtOrBelowDragged = isAtOrBelow(c.target, dragged);
        drop.offered = c.offered;
        EXPECT_STREQ(actionName(columnItemsAction(drop)), actionName(c.expected)) << c.what;
    }
}

// A missing trailing slash still means the same folder ("a/" against "a"), but a shared beginning
// is not enough: "a.b/" is not below "a". Equal paths in different containers never match, and a
// container is not below its own folder.
TEST(DropRules, AtOrBelowTellsContainersAndPathsApart)
{
    EXPECT_TRUE(isAtOrBelow(subdir("docs", "a/b/c/", true), subdir("docs", "a/", true)));
    EXPECT_TRUE(isAtOrBelow(subdir("docs", "a/", false), subdir("docs", "a", true)));
    EXPECT_FALSE(isAtOrBelow(subdir("photos", "a/b/", true), subdir("docs", "a/", true)));
    EXPECT_FALSE(isAtOrBelow(container("docs"), subdir("docs", "a/", true)));
    EXPECT_FALSE(isAtOrBelow(subdir("docs", "a.b/", true), object("docs", "a")));
}

TEST(DropRules, Sidebar)
{
    // Here the own-item and parent flags are written straight into the table. With both actions
    // offered, own items move but shared items are copied, and an empty offer gives no action.
    const struct
    {
        const char* what;
        SidebarDrop drop;
        Qt::DropAction expected;
    } cases[] = {
        // on row, row kind, files, first dragged own, onto their parent, offered
        {"container row, files", sidebar(true, Kind::Container, true, false, false, kCopyOnly),
         Qt::CopyAction},
        {"container row, own items", sidebar(true, Kind::Container, false, true, false, kPlain),
         Qt::MoveAction},
        {"container row, own items, copy held",
         sidebar(true, Kind::Container, false, true, false, kCopyOnly), Qt::CopyAction},
        {"their own parent", sidebar(true, Kind::Container, false, true, true, kPlain),
         Qt::IgnoreAction},
        {"shared items", sidebar(true, Kind::Container, false, false, false, kPlain),
         Qt::CopyAction},
        {"shared items, nothing offered",
         sidebar(true, Kind::Container, false, false, false, Qt::DropActions()), Qt::IgnoreAction},
        {"sharing row, files", sidebar(true, Kind::Account, true, false, false, kPlain),
         Qt::IgnoreAction},
        {"group row, files", sidebar(true, Kind::Empty, true, false, false, kPlain),
         Qt::IgnoreAction},
        {"between rows, files", sidebar(false, Kind::Container, true, false, false, kPlain),
         Qt::IgnoreAction},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto& c : cases)
        EXPECT_STREQ(actionName(sidebarAction(c.drop)), actionName(c.expected)) << c.what;
}
