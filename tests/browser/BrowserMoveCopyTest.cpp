/*
 * Checks what the browser controller asks of the service when nodes are moved, copied, cut or
 * pasted. A test stores objects, starts the window, builds nodes by hand from names and hands them
 * to the controller or its clipboard calls. The work goes on in the event loop after those calls
 * return, so a test waits for a running total of endings, or settles for a while where it expects
 * nothing. Only then does it compare the request log, the activity messages, the questions and the
 * stored names.
 */
#include <chrono>
#include <string>
#include <vector>

#include "services/OrvaneActivity.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "TransferFixture.h"
#include "support/QtPrinters.h"

namespace {

// Nodes of "box" by default; "c2" is a second container of Ann's.
class BrowserMoveCopyTest : public TransferFixture
{
protected:
    // The base goes first, so that the containers are put into a fixture that is already set up,
    // before a test body calls started().
    void SetUp() override
    {
        TransferFixture::SetUp();
        m_service.putContainer(kAnn, "box");
        m_service.putContainer(kAnn, "c2");
    }

    // The qualified call matters here: an unqualified one would pick this same function and
    // recurse without end. The container argument serves nodes outside "box", such as those in
    // "c2" or "projects".
    OrvaneNodePtr objectNode(const QString& name, const OrvaneNodePtr& parent,
                             const QString& container = QStringLiteral("box"))
    {
        return TransferFixture::objectNode(name, parent, container);
    }
    OrvaneNodePtr subdirNode(const QString& name, const OrvaneNodePtr& parent)
    {
        return TransferFixture::subdirNode(name, parent, QStringLiteral("box"));
    }
    OrvaneNodePtr storedSubdirNode(const QString& name, const OrvaneNodePtr& parent)
    {
        return TransferFixture::storedSubdirNode(name, parent, QStringLiteral("box"));
    }
    Names names(const char* container) const { return m_service.objectNames(kAnn, container); }
    // Listings are GET requests and stay out of this sum, so zero means that nothing was changed
    // even if the window listed something meanwhile. DELETE counts too, so a move carried out as a
    // copy and a delete would also show.
    std::size_t sent() const
    {
        return requestCount("MOVE", "*") + requestCount("COPY", "*") + requestCount("DELETE", "*");
    }
    // Lets queued preparations run out where nothing is expected to happen.
    void settle() { processEventsFor(600); }
};

TEST_F(BrowserMoveCopyTest, UnacceptableTargetsQueueNothing)
{
    m_service.putObject(kAnn, "box", "x.txt", "x");
    m_service.putObject(kAnn, "box", "x/b/", "folder-like");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    const OrvaneNodePtr item = objectNode("x.txt", box);
    // An object and the account are refused as targets, and so is a folder node that stands for
    // the stored object "x/b/".
    const OrvaneNodePtr targets[] = {
        objectNode("y.txt", box),
        window.accountNode(),
        storedSubdirNode("x/b/", box),
    };
    // The return value is part of the check: a refused target gives false, while a target that is
    // merely pointless, such as a folder moved into itself, gives true and still sends nothing.
    for (const OrvaneNodePtr& target : targets) {
        SCOPED_TRACE(target->displayName().toStdString());
        EXPECT_FALSE(window.moveNodes({item}, target));
        EXPECT_FALSE(window.cpyNodes({item}, target));
    }
    // One wait after the loop serves all six calls, since a late request from one of them would
    // still be counted.
    settle();
    EXPECT_EQ(sent(), 0u);
    EXPECT_TRUE(activities().empty());
}

TEST_F(BrowserMoveCopyTest, OnlyObjectsAndFoldersAreTakenAndAnEmptyListIsFine)
{
    m_service.putObject(kAnn, "box", "x.txt", "x");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    EXPECT_TRUE(window.cpyNodes({}, containerNode("c2")));
    settle();
    EXPECT_EQ(sent(), 0u);

    // The container in the list is passed over without spoiling the call; the object beside it
    // still goes, which gives one COPY and one message.
    EXPECT_TRUE(window.cpyNodes({containerNode("orvane"), objectNode("x.txt", box)},
                                containerNode("c2")));
    ASSERT_TRUE(waitForEndings(1));
    EXPECT_EQ(logged("COPY"), (Names{"/v1/u-ann/box/x.txt -> /c2/x.txt"}));
    EXPECT_EQ(firstMessages(), (std::vector<QString>{"Copying 'box/x.txt' to 'c2/x.txt'"}));
    EXPECT_EQ(names("c2"), (Names{"x.txt"}));
}

TEST_F(BrowserMoveCopyTest, CopyIntoItsOwnParentTakesTheNextFreeName)
{
    // Each object holds its own name as its bytes, so the copy can be traced to its source at the
    // end. "a/report 2.pdf" is there to occupy the first free number.
    for (const char* name : {"a/report.pdf", "a/report 2.pdf", "a/notes", "a/b/f"})
        m_service.putObject(kAnn, "box", name, name);
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    const OrvaneNodePtr a = subdirNode("a/", box);
    struct Case
    {
        const char* name;
        OrvaneNodePtr item;
        std::string arrives;
    };
    // The number goes before an extension: "report 2.pdf" is taken, so the copy becomes "report
    // 3.pdf". Without an extension it goes at the end, and for a folder it goes on the folder's
    // own name, so "a/b/f" arrives as "a/b 2/f".
    const Case cases[] = {
        {"an extension", objectNode("a/report.pdf", a), "a/report 3.pdf"},
        {"no extension", objectNode("a/notes", a), "a/notes 2"},
        {"a listing pseudo-directory", subdirNode("a/b/", a), "a/b 2/f"},
    };
    // Endings are counted from the start of the test, so the loop waits for 1, 2 and then 3.
    std::size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An equal node stands for the parent, as a fresh listing would hand it over.
        ASSERT_TRUE(window.cpyNodes({c.item}, subdirNode("a/", box)));
        ASSERT_TRUE(waitForEndings(++done));
        EXPECT_TRUE(m_service.object(kAnn, "box", c.arrives).has_value());
    }
    EXPECT_TRUE(m_prompt->prompt().questions().empty());
    EXPECT_EQ(m_service.objectBytes(kAnn, "box", "a/report 3.pdf"), "a/report.pdf");
}

TEST_F(BrowserMoveCopyTest, CopyOntoATakenNameAsksAndHonoursTheAnswer)
{
    m_service.putObject(kAnn, "box", "x.txt", "new");
    m_service.putObject(kAnn, "c2", "x.txt", "old");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");

    // Answers are queued before the call that leads to the question. A cancelled copy brings no
    // ending to wait for, so the test waits for the question and then settles.
    m_prompt->prompt().addAnswers({1}); // Cancel
    ASSERT_TRUE(window.cpyNodes({objectNode("x.txt", box)}, containerNode("c2")));
    ASSERT_TRUE(waitUntil([&] { return m_prompt->prompt().questionCount() == 1; }));
    settle();
    EXPECT_EQ(requestCount("COPY", "*"), 0u);
    EXPECT_TRUE(activities().empty());
    EXPECT_EQ(m_prompt->prompt().questions().front().title, QStringLiteral("Object Exists"));

    m_prompt->prompt().addAnswers({0}); // OK
    ASSERT_TRUE(window.cpyNodes({objectNode("x.txt", box)}, containerNode("c2")));
    ASSERT_TRUE(waitForEndings(1));
    // The count covers both attempts: one question was cancelled and one accepted.
    EXPECT_EQ(m_prompt->prompt().questionCount(), 2);
    EXPECT_EQ(m_service.objectBytes(kAnn, "c2", "x.txt"), "new");
}

TEST_F(BrowserMoveCopyTest, ListingPseudoDirectoryMovesOneObjectAtATime)
{
    for (const char* name : {"x/b/f", "x/b/g"})
        m_service.putObject(kAnn, "box", name, name);
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    const OrvaneNodePtr x = subdirNode("x/", box);
    const OrvaneNodePtr c2 = containerNode("c2");
    // Long enough that the look below ends well before the first move does, also on a
    // loaded machine.
    const int slow = m_service.addFault({.method = "MOVE", .path = "*", .count = -1,
                                         .delay = std::chrono::milliseconds(1500)});
    const quint64 refreshesBefore = window.refreshCount();

    ASSERT_TRUE(window.moveNodes({subdirNode("x/b/", x)}, c2));
    // Both activities start as the chain is queued; the second request waits for the first.
    // The first request may reach the service a moment before the second is queued.
    ASSERT_TRUE(waitUntil([&] { return m_service.faultHits(slow) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return activities().size() == 2u; }));
    EXPECT_FALSE(messageOf(activities().front()).endsWith(QStringLiteral(" (finished)")));
    // The first MOVE is held for 1500 ms, so after another 400 ms it is still open. A hit count
    // still at 1 shows that the second request was not sent beside it.
    processEventsFor(400);
    EXPECT_EQ(m_service.faultHits(slow), 1);
    ASSERT_TRUE(waitForEndings(2));

    // The part above the moved folder is cut off and its own name kept: "x/b/f" loses "x/" and
    // arrives as "b/f".
    EXPECT_EQ(logged("MOVE"), (Names{"/v1/u-ann/box/x/b/f -> /c2/b/f",
                                     "/v1/u-ann/box/x/b/g -> /c2/b/g"}));
    EXPECT_EQ(names("c2"), (Names{"b/f", "b/g"}));
    EXPECT_TRUE(names("box").empty());
    EXPECT_EQ(firstMessages().front(), QStringLiteral("Moving 'box/x/b/f' to 'c2/b/f'"));
    // Each completion lists the old parent and the target again and refreshes the window.
    EXPECT_TRUE(waitUntil([&] { return window.refreshCount() >= refreshesBefore + 2; }));
    EXPECT_GE(requestCount("GET", "/v1/u-ann/box"), 1u);
    EXPECT_GE(requestCount("GET", "/v1/u-ann/c2"), 1u);
}

TEST_F(BrowserMoveCopyTest, DirectoryObjectMovesFirstAndAStoredSlashObjectMovesAlone)
{
    // "x/b" is a directory object, so moving it takes along what lies below. "y/b/" is a plain
    // object whose name ends in a slash, so it goes alone and "y/b/f" stays behind.
    m_service.putDirectory(kAnn, "box", "x/b");
    m_service.putObject(kAnn, "box", "x/b/f", "f");
    m_service.putObject(kAnn, "box", "y/b/", "folder-like");
    m_service.putObject(kAnn, "box", "y/b/f", "f");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");

    ASSERT_TRUE(window.moveNodes({storedSubdirNode("x/b", box)}, containerNode("c2")));
    ASSERT_TRUE(waitForEndings(2));
    EXPECT_EQ(logged("MOVE"), (Names{"/v1/u-ann/box/x/b -> /c2/b", "/v1/u-ann/box/x/b/f -> /c2/b/f"}));

    m_service.clearRequests();
    ASSERT_TRUE(window.moveNodes({storedSubdirNode("y/b/", box)}, containerNode("c2")));
    // Clearing the request log does not reset the endings: two from the first move and one from
    // this make three.
    ASSERT_TRUE(waitForEndings(3));
    EXPECT_EQ(logged("MOVE"), (Names{"/v1/u-ann/box/y/b/ -> /c2/b/"}));
    EXPECT_EQ(names("box"), (Names{"y/b/f"}));
}

TEST_F(BrowserMoveCopyTest, NothingGoesIntoItselfOrBelowItself)
{
    m_service.putObject(kAnn, "box", "x/b/c/f", "f");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    const OrvaneNodePtr x = subdirNode("x/", box);
    EXPECT_TRUE(window.moveNodes({subdirNode("x/b/", x)}, subdirNode("x/b/", x)));
    EXPECT_TRUE(window.cpyNodes({subdirNode("x/b/", x)}, subdirNode("x/b/", x)));
    // The clipboard has to apply the same rule, here with a target one level further down.
    window.menuCut({subdirNode("x/b/", x)});
    window.menuPaste(subdirNode("x/b/c/", box));
    settle();
    EXPECT_EQ(sent(), 0u);
    EXPECT_TRUE(activities().empty());
    EXPECT_EQ(names("box"), (Names{"x/b/c/f"}));

    // A sibling whose name merely begins the same is no descendant.
    m_service.putObject(kAnn, "box", "x/bc/g", "g");
    // "x/bc/" begins with "x/b" but not with "x/b/", so the comparison has to include the slash.
    // "x/b/c/f" then arrives as "x/bc/b/c/f".
    ASSERT_TRUE(window.moveNodes({subdirNode("x/b/", x)}, subdirNode("x/bc/", x)));
    ASSERT_TRUE(waitForEndings(1));
    EXPECT_EQ(names("box"), (Names{"x/bc/b/c/f", "x/bc/g"}));
}

TEST_F(BrowserMoveCopyTest, ClipboardCutMovesOnceAndCopyStays)
{
    m_service.putObject(kAnn, "box", "a/x.txt", "x");
    OrvaneBrowserController& window = started();
    const OrvaneNodePtr box = containerNode("box");
    const OrvaneNodePtr a = subdirNode("a/", box);

    // A cut pasted into its own parent does nothing and stays.
    window.menuCut({objectNode("a/x.txt", a)});
    window.menuPaste(subdirNode("a/", box));
    settle();
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(window.clipboardNodes().size(), 1u);
    EXPECT_FALSE(window.clipboardCopy());

    // Elsewhere it empties the clipboard, so a second paste finds nothing.
    window.menuPaste(containerNode("c2"));
    // The clipboard is already empty when menuPaste returns, before the move has ended, so the
    // paste right after it cannot queue the same move twice.
    EXPECT_TRUE(window.clipboardNodes().empty());
    EXPECT_FALSE(window.clipboardParentNode());
    window.menuPaste(containerNode("c2"));
    ASSERT_TRUE(waitForEndings(1));
    // The extra wait after the one ending gives a wrongly queued second MOVE time to show up in
    // the log.
    settle();
    EXPECT_EQ(logged("MOVE"), (Names{"/v1/u-ann/box/a/x.txt -> /c2/x.txt"}));

    // A copy pasted twice into one folder asks the second time.
    window.menuCopy({objectNode("x.txt", containerNode("c2"), "c2")});
    EXPECT_TRUE(window.clipboardCopy());
    // The answer waits through the first paste, which asks nothing because "x.txt" is free at the
    // top of "box"; the second paste uses it.
    m_prompt->prompt().addAnswers({0});
    window.menuPaste(containerNode("box"));
    ASSERT_TRUE(waitForEndings(2));
    EXPECT_EQ(m_prompt->prompt().questionCount(), 0);
    window.menuPaste(containerNode("box"));
    ASSERT_TRUE(waitForEndings(3));
    EXPECT_EQ(m_prompt->prompt().questionCount(), 1);
    EXPECT_EQ(window.clipboardNodes().size(), 1u);
}

TEST_F(BrowserMoveCopyTest, CopyFromASharerGoesToTheSharersAccount)
{
    m_service.putContainer(kBob, "projects");
    m_service.putObject(kBob, "projects", "read-only/plan.txt", "plan",
                        {.sharing = "read=u-ann"});
    OrvaneBrowserController& window = started();
    // The node has no parent to lead to an account, so the sharing account set next is what puts
    // "u-bob" into the request path. The target still names Ann's "box", where the bytes arrive.
    const OrvaneNodePtr item = objectNode("read-only/plan.txt", nullptr, "projects");
    item->setSharingAccount(QStringLiteral("u-bob"));

    ASSERT_TRUE(window.cpyNodes({item}, containerNode("box")));
    ASSERT_TRUE(waitForEndings(1));
    EXPECT_EQ(logged("COPY"), (Names{"/v1/u-bob/projects/read-only/plan.txt -> /box/plan.txt"}));
    EXPECT_EQ(m_service.objectBytes(kAnn, "box", "plan.txt"), "plan");
}

} // namespace
