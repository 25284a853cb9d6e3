/*
 * Runs the browser's delete and trash commands against the service and checks what the user is
 * told, which requests arrive and what stays stored. The tests fill the service first and then
 * call started(), which also makes the container node that the node helpers use as parent. The
 * work goes on after a menu call returns, so a test waits for the number of ended activities,
 * counted from its start, before it reads the request log.
 */
#include <chrono>
#include <string>
#include <vector>

#include "services/OrvaneActivity.h"
#include "TransferFixture.h"
#include "support/QtPrinters.h"

namespace {

// Nodes of "orvane", children of m_root.
class BrowserDeleteTest : public TransferFixture
{
protected:
    // Hides the base class's version in order to set m_root as well. The node helpers below pass
    // m_root on, so this comes before them in a test.
    OrvaneBrowserController& started()
    {
        OrvaneBrowserController& window = TransferFixture::started();
        m_root = containerNode(QStringLiteral("orvane"));
        return window;
    }
    OrvaneNodePtr objectNode(const QString& name)
    {
        return TransferFixture::objectNode(name, m_root, QStringLiteral("orvane"));
    }
    OrvaneNodePtr subdirNode(const QString& name)
    {
        return TransferFixture::subdirNode(name, m_root, QStringLiteral("orvane"));
    }
    // For a directory with a stored object of its own, named just as it is stored: "dir" or
    // "docs/". subdirNode() is for a prefix that exists only through the names below it.
    OrvaneNodePtr storedSubdirNode(const QString& name)
    {
        return TransferFixture::storedSubdirNode(name, m_root, QStringLiteral("orvane"));
    }
    // The force-refreshed parent lists "orvane" again.
    std::size_t parentListings() const { return requestCount("GET", "/v1/u-ann/orvane"); }

    OrvaneNodePtr m_root;
};

TEST_F(BrowserDeleteTest, SingleItemsAreDeletedAsOneObject)
{
    m_service.putObject(kAnn, "orvane", "x.txt", "x");
    m_service.putObject(kAnn, "orvane", "docs/", "folder-like");
    // Shares the prefix "docs/" with the object deleted in the second case and must survive it.
    m_service.putObject(kAnn, "orvane", "docs/keep.txt", "keep");
    OrvaneBrowserController& window = started();
    struct Case
    {
        const char* name;
        // Chooses the node type: true for a plain object node, false for a stored directory node.
        bool object;
        QString objectName;
        std::string target;
        QString message;
    };
    const Case cases[] = {
        {"an object", true, "x.txt", "/v1/u-ann/orvane/x.txt", "Deleting 'x.txt'"},
        {"a stored object named like a folder", false, "docs/", "/v1/u-ann/orvane/docs/",
         "Deleting 'docs/'"},
    };
    std::size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log, so the DELETE and listing counts of a case start from zero. The
        // activities are not emptied, which is why the endings run on as 1, then 2.
        m_service.clearRequests();
        // A parent of its own, so that each case sees its own relisting.
        m_root = containerNode(QStringLiteral("orvane"));
        window.menuDelete({c.object ? objectNode(c.objectName) : storedSubdirNode(c.objectName)});
        ASSERT_TRUE(waitForEndings(++done));
        EXPECT_EQ(logged("DELETE"), (Names{c.target}));
        EXPECT_EQ(firstMessages().back(), c.message);
        EXPECT_EQ(messageOf(activities().back()), c.message + " (finished)");
        // The relisting may come after the activity has ended, so it is waited for.
        EXPECT_TRUE(waitUntil([&] { return parentListings() >= 1; }));
    }
    EXPECT_EQ(m_service.objectNames(kAnn, "orvane"), (Names{"docs/keep.txt"}));
}

TEST_F(BrowserDeleteTest, PseudoDirectoriesAreDeletedOneObjectAtATime)
{
    m_service.putDirectory(kAnn, "orvane", "dir");
    m_service.putObject(kAnn, "orvane", "dir/a", "a");
    m_service.putObject(kAnn, "orvane", "dir/b", "b");
    m_service.putObject(kAnn, "orvane", "list/a", "a");
    OrvaneBrowserController& window = started();
    // Holds every DELETE for 500 ms, long enough to see whether a second one is sent beside the
    // first.
    const int slow = m_service.addFault({.method = "DELETE", .path = "*", .count = -1,
                                         .delay = std::chrono::milliseconds(500)});

    window.menuDelete({storedSubdirNode("dir")});
    ASSERT_TRUE(waitUntil([&] { return m_service.faultHits(slow) == 1; }));
    // The activities for "dir", "a" and "b" all exist while the first DELETE is still unanswered.
    EXPECT_EQ(activities().size(), 3u);
    // 300 ms is shorter than the 500 ms delay, so the first DELETE is still held when the hits are
    // counted again; a parallel one would make them 2.
    processEventsFor(300);
    EXPECT_EQ(m_service.faultHits(slow), 1);
    ASSERT_TRUE(waitForEndings(3));
    // The directory's own object goes first, then its contents in listing order.
    EXPECT_EQ(logged("DELETE"), (Names{"/v1/u-ann/orvane/dir", "/v1/u-ann/orvane/dir/a",
                                       "/v1/u-ann/orvane/dir/b"}));
    EXPECT_EQ(firstMessages(), (std::vector<QString>{"Deleting 'dir'", "Deleting 'a'",
                                                     "Deleting 'b'"}));

    // A listing entry has no marker object.
    m_service.removeFault(slow);
    m_service.clearRequests();
    window.menuDelete({subdirNode("list/")});
    // Three endings from before and one for list/a; "list/" itself adds none.
    ASSERT_TRUE(waitForEndings(4));
    EXPECT_EQ(logged("DELETE"), (Names{"/v1/u-ann/orvane/list/a"}));
    EXPECT_TRUE(m_service.objectNames(kAnn, "orvane").empty());
}

TEST_F(BrowserDeleteTest, DeleteAnsweredNotFoundFailsAfterItsRetries)
{
    m_service.putObject(kAnn, "orvane", "x.txt", "x");
    OrvaneBrowserController& window = started();
    m_service.addFault({.method = "DELETE", .path = "*", .count = -1, .status = 404});
    window.menuDelete({objectNode("x.txt")});
    ASSERT_TRUE(waitForEndings(1, " (failed)"));
    // One first try and ten retries, all answered with 404.
    EXPECT_EQ(requestCount("DELETE", "*"), 11u);
    EXPECT_EQ(messageOf(activities().front()), QStringLiteral("Deleting 'x.txt' (failed)"));
    ASSERT_TRUE(waitUntil([&] { return m_prompt->prompt().alertCount() == 1; }));
    EXPECT_EQ(alertTitles(), (std::vector<QString>{"Unexpected Response Status"}));
}

TEST_F(BrowserDeleteTest, TrashTakesAFreeNameAndKeepsThePath)
{
    m_service.putObject(kAnn, "orvane", "docs/report.pdf", "new");
    m_service.putObject(kAnn, "trash", "docs/report.pdf", "old");
    // With "report.pdf" and "report 2.pdf" both taken, the next free name is "report 3.pdf": the
    // number goes before the extension.
    m_service.putObject(kAnn, "trash", "docs/report 2.pdf", "older");
    m_service.putObject(kAnn, "orvane", "docs/sub/f", "f");
    m_service.putObject(kAnn, "trash", "docs/sub/f", "old f");
    OrvaneBrowserController& window = started();

    // A container among the nodes is passed over.
    window.menuMoveToTrash({m_root, objectNode("docs/report.pdf")});
    ASSERT_TRUE(waitForEndings(1));
    EXPECT_EQ(firstMessages(), (std::vector<QString>{
                                   "Moving 'orvane/docs/report.pdf' to 'trash/docs/report 3.pdf'"}));
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "docs/report 3.pdf"), "new");
    EXPECT_TRUE(waitUntil([&] { return parentListings() >= 1; }));

    window.menuMoveToTrash({subdirNode("docs/sub/")});
    ASSERT_TRUE(waitForEndings(2));
    // A directory is renamed as a whole: "docs/sub" is in use in the trash, so f keeps its name
    // and moves below "docs/sub 2".
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "docs/sub 2/f"), "f");
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "docs/sub/f"), "old f");
    EXPECT_TRUE(m_service.objectNames(kAnn, "orvane").empty());
    EXPECT_TRUE(m_prompt->prompt().questions().empty());
    // One MOVE for the report and one for f. The names already taken led to no question and no
    // extra MOVE.
    EXPECT_EQ(requestCount("MOVE", "*"), 2u);
}

} // namespace
