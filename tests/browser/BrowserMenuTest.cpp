/*
 * Checks what the browser's context menus offer and when Edit menu actions are enabled, on nodes
 * built in memory with no window or service. Tests describe a click, a selection and a clipboard,
 * pass them to Menu::build() or Menu::validate(), and compare titles, enabled states and the nodes
 * the commands would act on. Titles are compared as one flat list with "-" for a separator, so
 * order and grouping are checked as well. Since the rules look at parents, sharing flags and
 * owners, Tree sets these on each node.
 */
#include "browser/controller/OrvaneBrowserMenu.h"

#include <gtest/gtest.h>

#include <QIcon>

#include "client/QelOrvane.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneObject.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "support/QtPrinters.h"

namespace {

namespace Menu = OrvaneBrowserMenu;
using Titles = std::vector<std::string>;
using Nodes = std::vector<OrvaneNodePtr>;

// A small tree of Ann's: "orvane" with a.txt, b.txt, c.txt, the pseudo-directory docs/ and
// the stored object x/; "work" with w.txt; what she shares and what Bob shares with her.
struct Tree
{
    // Never assigned, so the nodes are built with an account pointer that locks to null.
    std::weak_ptr<OrvaneAccount> account;
    // Members are initialised in the order they are declared, so the settings come before the
    // nodes that take them, and each parent before its children.
    QelOrvanePtr orvane = QelOrvane::orvane();

    QelOrvaneContainerPtr record(const char* name)
    {
        auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(QString::fromLatin1(name));
        return container;
    }
    OrvaneNodePtr container(const char* name, const OrvaneNodePtr& parent = nullptr)
    {
        auto node = std::make_shared<OrvaneContainerNode>(account, orvane, record(name));
        if (parent) node->setParent(parent);
        return node;
    }
    // The container is taken from the parent, so this works below a container and below a
    // pseudo-directory alike. The name is the full path, such as docs/report.pdf.
    OrvaneNodePtr object(const OrvaneNodePtr& parent, const char* name)
    {
        const auto object = QelOrvaneObject::object();
        object->setName(QString::fromLatin1(name));
        auto node = std::make_shared<OrvaneObjectNode>(account, orvane, parent->orvaneContainer(), object);
        node->setParent(parent);
        return node;
    }
    // Makes the two kinds of folder row. With listed set the record is the subdirectory entry of a
    // listing. Without it the record is a stored object whose name happens to end in a slash, and
    // the menus refuse to paste into that one.
    OrvaneNodePtr subdir(const OrvaneNodePtr& parent, const char* name, bool listed)
    {
        QelOrvaneObjectPtr object;
        if (listed) {
            object = QelOrvaneObject::subdirWithName(QString::fromLatin1(name));
        } else {
            object = QelOrvaneObject::object();
            object->setName(QString::fromLatin1(name));
        }
        auto node = std::make_shared<OrvaneSubdirNode>(account, orvane, parent->orvaneContainer(), object);
        node->setParent(parent);
        return node;
    }
    // Marks this one node, not its parent or children, which is why the container and the object
    // inside it are both passed through here. The pointer type is kept, so the node can go
    // straight into a member.
    template <class T>
    T shared(T node)
    {
        node->setShared(true);
        return node;
    }
    // Gives the node a foreign owner, again on this node alone, so account, container and object
    // are each marked.
    template <class T>
    T bobs(T node)
    {
        node->setSharingAccount(QStringLiteral("u-bob"));
        return node;
    }

    OrvaneNodePtr orvaneC = container("orvane");
    OrvaneNodePtr workC = container("work");
    OrvaneNodePtr a = object(orvaneC, "a.txt");
    OrvaneNodePtr b = object(orvaneC, "b.txt");
    OrvaneNodePtr c = object(orvaneC, "c.txt");
    OrvaneNodePtr docs = subdir(orvaneC, "docs/", true);
    OrvaneNodePtr report = object(docs, "docs/report.pdf");
    OrvaneNodePtr slashObject = subdir(orvaneC, "x/", false);
    OrvaneNodePtr w = object(workC, "w.txt");

    OrvaneNodePtr sharedByMe = shared(std::make_shared<OrvaneAccountNode>(account, orvane));
    // Has no parent node. Tests state the column and the root in the context, and it is from there
    // that the menu learns where the row is shown.
    OrvaneNodePtr sharedContainer = shared(container("pub"));
    OrvaneNodePtr sharedObject = shared(object(sharedContainer, "p.txt"));
    OrvaneNodePtr sharedWithMe = std::make_shared<OrvaneSharingAccountsNode>(account, orvane);
    OrvaneNodePtr bobAccount = bobs(std::make_shared<OrvaneAccountNode>(account, orvane));
    OrvaneNodePtr bobContainer = bobs(container("bobs"));
    OrvaneNodePtr bobObject = bobs(object(bobContainer, "b.pdf"));
    OrvaneNodePtr heading = std::make_shared<OrvaneEmptyNode>(QStringLiteral("CONTAINERS"), QIcon());
};

Titles titles(const Menu::Result& result)
{
    // Separators have no title to compare, so they become "-".
    Titles out;
    for (const Menu::Entry& entry : result.entries)
        out.push_back(entry.command == Menu::Command::Separator ? "-" : entry.title.toStdString());
    return out;
}

// The parent is the folder the nodes were cut from. It counts on pasting: a cut going back there
// is refused, while a copy is allowed.
Menu::Clipboard cutOf(Nodes nodes, OrvaneNodePtr parent)
{
    return {.set = true, .nodes = std::move(nodes), .parent = std::move(parent), .copy = false};
}
Menu::Clipboard copyOf(Nodes nodes, OrvaneNodePtr parent)
{
    return {.set = true, .nodes = std::move(nodes), .parent = std::move(parent), .copy = true};
}

// Right-click on a row of a column.
Menu::Context onRow(const OrvaneNodePtr& column, const OrvaneNodePtr& row, Nodes selection,
                    const OrvaneNodePtr& root, Menu::Clipboard clipboard = {})
{
    // The clicked row and the selection are given separately, because a click may land on a row
    // that is not selected.
    return {.menu = Menu::Menu::Browser, .columnClicked = true, .clickedColumnParent = column,
            .clickedNode = row, .selection = std::move(selection), .root = root,
            .clipboard = std::move(clipboard)};
}
// Right-click below the rows of a column.
Menu::Context onColumn(const OrvaneNodePtr& column, const OrvaneNodePtr& root,
                       Menu::Clipboard clipboard = {})
{
    // No row is set, so the menu is about the folder the column shows.
    return {.menu = Menu::Menu::Browser, .columnClicked = true, .clickedColumnParent = column,
            .root = root, .clipboard = std::move(clipboard)};
}
Menu::Context onSidebar(const OrvaneNodePtr& row, Menu::Clipboard clipboard = {})
{
    return {.menu = Menu::Menu::Sidebar, .sidebarNode = row, .clipboard = std::move(clipboard)};
}

// Ends in a separator because the cases using it append the Cut and Copy entries, and sometimes a
// Paste, with plus().
const Titles kOwnItemInOrvane = {"Download", "-", "Move to Trash", "Delete", "-", "Refresh", "-",
                                 "Info and Sharing", "-"};

// Takes the first list by value, so the shared constant stays unchanged.
Titles plus(Titles head, const Titles& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The target comes from the most specific thing known: a clicked row first, then the folder of a
// clicked column, then the selection, then the root. With no click and report.pdf selected, New
// Folder is offered for its folder docs, which shows in "Info and Sharing" where the root would
// give "Info".
TEST(BrowserMenuTest, EntriesFollowWhatWasClicked)
{
    Tree t;
    // Rights shape the lists too. Rows in "work" lack the Move to Trash that rows in "orvane"
    // have, and objects shown as shared or owned by another user lack Delete and Cut as well but
    // can still be downloaded and copied.
    struct Case
    {
        const char* name;
        Menu::Context context;
        // Left empty where no menu is to be offered, as for sidebar headings or without a root.
        Titles expected;
    };
    // Clicking a.txt while b.txt and c.txt are selected acts on a.txt alone, but clicking b.txt
    // with all three selected acts on 3 items. Paste counts the clipboard in the same way: the
    // list {w, w} gives "Paste Items" and a single node gives "Paste Item". Where paste is
    // refused, the separator in front of it goes too, so no list ends in a lone "-".
    const std::vector<Case> cases = {
        {"unselected item among a selection", onRow(t.orvaneC, t.a, {t.b, t.c}, t.orvaneC),
         plus(kOwnItemInOrvane, {"Cut \"a.txt\"", "Copy \"a.txt\""})},
        {"one of three selected", onRow(t.orvaneC, t.b, {t.a, t.b, t.c}, t.orvaneC),
         plus(kOwnItemInOrvane, {"Cut 3 Items", "Copy 3 Items"})},
        {"empty space of a container, two cut elsewhere",
         onColumn(t.orvaneC, t.orvaneC, cutOf({t.w, t.w}, t.workC)),
         {"New Folder", "-", "Refresh", "-", "Info", "-", "Paste Items"}},
        {"empty space of a pseudo-directory", onColumn(t.docs, t.orvaneC),
         {"New Folder", "-", "Refresh", "-", "Info and Sharing"}},
        {"the preview column", onColumn(t.report, t.orvaneC),
         plus(kOwnItemInOrvane, {"Cut \"report.pdf\"", "Copy \"report.pdf\""})},
        {"a container other than orvane", onRow(t.workC, t.w, {}, t.workC),
         {"Download", "-", "Delete", "-", "Refresh", "-", "Info and Sharing", "-",
          "Cut \"w.txt\"", "Copy \"w.txt\""}},
        {"object under shared by me", onRow(t.sharedContainer, t.sharedObject, {}, t.sharedByMe),
         {"Download", "-", "Refresh", "-", "Info and Sharing", "-", "Copy \"p.txt\""}},
        {"another user's object", onRow(t.bobContainer, t.bobObject, {}, t.bobContainer),
         {"Download", "-", "Refresh", "-", "Info and Sharing", "-", "Copy \"b.pdf\""}},
        {"container under shared by me", onRow(t.sharedByMe, t.sharedContainer, {}, t.sharedByMe),
         {"Refresh", "-", "Info"}},
        {"another user's container", onRow(t.bobAccount, t.bobContainer, {}, t.bobAccount),
         {"Refresh", "-", "Info"}},
        {"account under shared with me", onRow(t.sharedWithMe, t.bobAccount, {}, t.sharedWithMe),
         {"Refresh"}},
        {"paste after a cut into the same folder", onColumn(t.docs, t.orvaneC, cutOf({t.report}, t.docs)),
         {"New Folder", "-", "Refresh", "-", "Info and Sharing"}},
        {"paste after a copy into the same folder", onColumn(t.docs, t.orvaneC, copyOf({t.report}, t.docs)),
         {"New Folder", "-", "Refresh", "-", "Info and Sharing", "-", "Paste Item"}},
        {"pseudo-directory row takes a paste", onRow(t.orvaneC, t.docs, {}, t.orvaneC, copyOf({t.a}, t.orvaneC)),
         plus(kOwnItemInOrvane, {"Cut \"docs\"", "Copy \"docs\"", "Paste Item"})},
        {"stored x/ row never takes a paste",
         onRow(t.orvaneC, t.slashObject, {}, t.orvaneC, copyOf({t.a}, t.orvaneC)),
         plus(kOwnItemInOrvane, {"Cut \"x/\"", "Copy \"x/\""})},
        {"stored x/ column never takes a paste", onColumn(t.slashObject, t.orvaneC, copyOf({t.a}, t.orvaneC)),
         {"New Folder", "-", "Refresh", "-", "Info and Sharing"}},
        {"no click, nothing selected", {.root = t.orvaneC},
         {"New Folder", "-", "Refresh", "-", "Info"}},
        {"no click, one object selected: its folder",
         {.selection = {t.report}, .root = t.orvaneC},
         {"New Folder", "-", "Refresh", "-", "Info and Sharing"}},
        {"no root", {}, {}},
        {"sidebar CONTAINERS heading", onSidebar(t.heading), {}},
        {"sidebar shared by me", onSidebar(t.sharedByMe), {}},
        {"sidebar shared with me", onSidebar(t.sharedWithMe), {}},
        {"sidebar container row", onSidebar(t.orvaneC, cutOf({t.w}, t.workC)),
         {"New Folder", "-", "Refresh", "-", "Info", "-", "Paste Item"}},
        {"sidebar nothing clicked or selected", onSidebar(nullptr), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(Menu::build(c.context)), c.expected) << c.name;
}

TEST(BrowserMenuTest, EntriesCarryWhatTheirCommandActsOn)
{
    Tree t;
    // The clicked b.txt is part of the selection, so the entries carry both nodes, in selection
    // order.
    const Menu::Result nodes = Menu::build(onRow(t.orvaneC, t.b, {t.a, t.b}, t.orvaneC));
    for (const Menu::Entry& entry : nodes.entries) {
        // These two act on no node, so both the list and the single node must be empty.
        if (entry.command == Menu::Command::Separator || entry.command == Menu::Command::Refresh)
            EXPECT_TRUE(entry.nodes.empty() && !entry.node) << entry.title.toStdString();
        else
            EXPECT_EQ(entry.nodes, (Nodes{t.a, t.b})) << entry.title.toStdString();
    }
    const Menu::Result folder = Menu::build(onColumn(t.docs, t.orvaneC, copyOf({t.a}, t.orvaneC)));
    for (const Menu::Entry& entry : folder.entries) {
        // Commands that put something into a folder carry that folder as the single node, here
        // docs, and not the copied a.txt.
        if (entry.command == Menu::Command::NewFolder || entry.command == Menu::Command::Paste) {
            EXPECT_EQ(entry.node, t.docs);
        }
        // Info can cover several items and so uses the list, even when one folder is its subject.
        if (entry.command == Menu::Command::GetInfo) {
            EXPECT_EQ(entry.nodes, (Nodes{t.docs}));
        }
    }
}

TEST(BrowserMenuTest, AnEmptiedClipboardIsClearedAndOffersNoPaste)
{
    Tree t;
    // The clipboard is set but its list is empty, which differs from a clipboard that was never
    // set: the result also asks the caller to clear it.
    const Menu::Result result = Menu::build(onColumn(t.docs, t.orvaneC, cutOf({}, t.orvaneC)));
    EXPECT_TRUE(result.clearClipboard);
    EXPECT_EQ(titles(result), (Titles{"New Folder", "-", "Refresh", "-", "Info and Sharing"}));
    // The counterpart: with one node left in the clipboard there is nothing to clear.
    EXPECT_FALSE(Menu::build(onColumn(t.docs, t.orvaneC, cutOf({t.a}, t.orvaneC))).clearClipboard);
}

TEST(BrowserMenuTest, EditMenuFollowsTheSelection)
{
    Tree t;
    using Action = Menu::EditAction;
    const Menu::Clipboard cut = cutOf({t.w}, t.workC);
    struct Case
    {
        const char* name;
        Action action;
        // Tells two forms of Delete apart: 0 is the move to the trash and 1 the real delete. The
        // other actions pass 0.
        int tag;
        Nodes selection;
        OrvaneNodePtr root;
        Menu::Clipboard clipboard;
        bool enabled;
        OrvaneNodePtr pasteInto; // paste only
    };
    // Paste goes to the root when nothing is selected and to the folder of a single selected
    // object, so report.pdf leads to docs. The cut w.txt can go into "orvane" but not back into
    // "work", its parent. In "work" the delete with tag 0 is disabled while tag 1 is enabled, and
    // another user's object can be copied but not cut.
    const std::vector<Case> cases = {
        {"cut, nothing selected", Action::Cut, 0, {}, t.orvaneC, {}, false, nullptr},
        {"copy, nothing selected", Action::Copy, 0, {}, t.orvaneC, {}, false, nullptr},
        {"delete, nothing selected", Action::Delete, 0, {}, t.orvaneC, {}, false, nullptr},
        {"paste, nothing selected: the root", Action::Paste, 0, {}, t.orvaneC, cut, true, t.orvaneC},
        {"paste, clipboard unset", Action::Paste, 0, {}, t.orvaneC, {}, false, nullptr},
        {"paste, clipboard emptied", Action::Paste, 0, {}, t.orvaneC, cutOf({}, t.workC), false, nullptr},
        {"paste, one object: its folder", Action::Paste, 0, {t.report}, t.orvaneC, cut, true, t.docs},
        {"paste, cut back into its parent", Action::Paste, 0, {}, t.workC, cut, false, nullptr},
        {"paste into stored x/", Action::Paste, 0, {t.slashObject}, t.orvaneC, cut, false, nullptr},
        {"move to trash in orvane", Action::Delete, 0, {t.a}, t.orvaneC, {}, true, nullptr},
        {"move to trash in work", Action::Delete, 0, {t.w}, t.workC, {}, false, nullptr},
        {"delete in work", Action::Delete, 1, {t.w}, t.workC, {}, true, nullptr},
        {"delete under shared by me", Action::Delete, 1, {t.sharedContainer}, t.sharedByMe, {}, false, nullptr},
        {"cut another user's object", Action::Cut, 0, {t.bobObject}, t.bobContainer, {}, false, nullptr},
        {"copy another user's object", Action::Copy, 0, {t.bobObject}, t.bobContainer, {}, true, nullptr},
        {"copy another user's container", Action::Copy, 0, {t.bobContainer}, t.bobAccount, {}, false, nullptr},
        {"anything else", Action::Other, 0, {}, nullptr, {}, true, nullptr},
    };
    for (const Case& c : cases) {
        const Menu::Validation v = Menu::validate(c.action, c.tag, c.selection, c.root, c.clipboard);
        EXPECT_EQ(v.enabled, c.enabled) << c.name;
        if (c.action == Action::Paste) {
            // A refused paste must name no target, so the disabled cases expect null here.
            EXPECT_EQ(v.node, c.pasteInto) << c.name;
        }
        // Nodes are compared where an enabled action works on the selection. Paste has its own
        // check above, and Other is enabled even without a root or a selection.
        if (c.enabled && c.action != Action::Paste && c.action != Action::Other) {
            EXPECT_EQ(v.nodes, c.selection) << c.name;
        }
    }
}

} // namespace
