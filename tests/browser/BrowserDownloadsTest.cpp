/*
 * Downloads objects and pseudo-directories through the browser controller into a scratch folder,
 * then compares the files on disk, the service's request log and the messages of the activities.
 * menuDownload() gets its destination from a scripted file panel, while downloadNode() is given it
 * in its options. Both return before the transfer is done, so the tests wait for an activity's
 * message and, where the contents matter, for the file too. Faults added to the service delay,
 * refuse or cut off requests, which makes overlap, order, retries and resuming visible.
 */
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"
#include "support/ScriptedFilePanel.h"

namespace {

namespace Keys = OrvaneBrowserRequestKeys;
using Kind = OrvaneBrowserController::QueueKind;

// Ann's browser started on "orvane", a scripted file panel and a record of every activity a
// transfer starts (with its first message).
class BrowserDownloadsTest : public BrowserFixture
{
protected:
    // Does not start the window: a test fills the service first and then calls started(). The
    // panel and the recording are in place by then, so no activity is missed.
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_panel = ScriptedFilePanel::install();
        recordActivities();
        ASSERT_TRUE(QDir().mkpath(scratch("out")));
    }
    void TearDown() override
    {
        // The base class is torn down while the scripted panel is still installed. The backend is
        // set for the whole process, so it is then cleared for the next test.
        BrowserFixture::TearDown();
        FilePanel::setBackend(nullptr);
    }

    // Object and pseudo-directory nodes of Ann's "orvane", made as a listing would.
    OrvaneNodePtr objectNode(const QString& name, quint64 bytes)
    {
        const auto object = QelOrvaneObject::object();
        object->setName(name);
        object->setBytes(bytes);
        return std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(),
                                                  m_window->orvane(), container(), object);
    }
    OrvaneNodePtr subdirNode(const QString& name)
    {
        return std::make_shared<OrvaneSubdirNode>(std::weak_ptr<OrvaneAccount>(),
                                                  m_window->orvane(), container(),
                                                  QelOrvaneObject::subdirWithName(name));
    }
    // Makes a new container object at each call, so nodes have the container's name in common but
    // not the object.
    QelOrvaneContainerPtr container() const
    {
        const auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(QStringLiteral("orvane"));
        return container;
    }
    QByteArray fileBytes(const QString& relative) const
    {
        QFile file(scratch(relative));
        // Keeps a file that is absent or cannot be opened apart from an empty one, which reads as
        // no bytes. The test of the empty object relies on this.
        if (!file.open(QIODevice::ReadOnly)) return "<missing>";
        return file.readAll();
    }
    // An activity shows 100% once the bytes are in, which may be before the file is in its
    // place: the file is waited for.
    bool fileHolds(const QString& relative, const QByteArray& bytes) const
    {
        return waitUntil([&] { return fileBytes(relative) == bytes; });
    }
    std::size_t gets(const std::string& pattern) const { return requestCount("GET", pattern); }

    std::shared_ptr<ScriptedFilePanel> m_panel;
};

TEST_F(BrowserDownloadsTest, SavePanelNameDecidesTheLocalFile)
{
    m_service.putObject(kAnn, "orvane", "docs/report.pdf", "PDF-BYTES");
    OrvaneBrowserController& window = started();
    struct Case
    {
        const char* name;
        QString chosen;
        QString expectedFile;
    };
    const Case cases[] = {
        {"its own name", scratch("out/report.pdf"), "out/report.pdf"},
        {"another name", scratch("out/copy.pdf"), "out/copy.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_panel->addAnswer(c.chosen);
        // Activities pile up over the cases, so a new one is recognised by the count growing by
        // one.
        const std::size_t before = activities().size();
        window.menuDownload({objectNode(QStringLiteral("docs/report.pdf"), 9)});
        // The progress shows 100% as the last bytes arrive, a moment before the file is in
        // place under its name.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The size is compared first: until the new activity is there, back() would be the
                // previous case's, or would be called on an empty list.
                return activities().size() == before + 1 &&
                       messageOf(activities().back()).endsWith(" (100%)") &&
                       fileBytes(c.expectedFile) == "PDF-BYTES";
            },
            10000))
            << fileBytes(c.expectedFile).toStdString();
        // The messages carry the name chosen in the panel, not the object's: "copy.pdf" in the
        // second case.
        const QString file = QFileInfo(c.expectedFile).fileName();
        EXPECT_EQ(firstMessages().back(), QStringLiteral("Downloading '%1' (0%)").arg(file));
        EXPECT_EQ(messageOf(activities().back()),
                  QStringLiteral("Downloading '%1' (100%)").arg(file));
        EXPECT_EQ(activities().back()->currentBytes(), 9u);
    }
    // One panel for each case. The name proposed is the last part of the object's path,
    // "report.pdf" from "docs/report.pdf".
    ASSERT_EQ(m_panel->shown().size(), 2u);
    EXPECT_TRUE(m_panel->shown().front().save);
    EXPECT_EQ(m_panel->shown().front().proposedName, QStringLiteral("report.pdf"));
    EXPECT_TRUE(m_prompt->prompt().questions().empty());
}

TEST_F(BrowserDownloadsTest, ObjectNamedLikeAFolderIsSavedUnderTheBuildersName)
{
    m_service.putObject(kAnn, "orvane", "a/b/", "folder-like");
    OrvaneBrowserController& window = started();
    // The last part of "a/b/" is "b/", and a file name cannot hold a slash; the panel proposes
    // "b:", with a colon in its place.
    m_panel->addAnswer(scratch("out/b:"));
    window.menuDownload({objectNode(QStringLiteral("a/b/"), 11)});
    ASSERT_TRUE(waitForEndings(1, " (100%)"));
    EXPECT_EQ(m_panel->shown().front().proposedName, QStringLiteral("b:"));
    EXPECT_TRUE(fileHolds("out/b:", "folder-like")) << fileBytes("out/b:").toStdString();
}

TEST_F(BrowserDownloadsTest, SeveralNodesShareOneFolderPanelAndDownloadTogether)
{
    for (const char* name : {"x.txt", "y.txt", "z.txt"})
        m_service.putObject(kAnn, "orvane", name, name);
    OrvaneBrowserController& window = started();
    // Holds the three requests for 800 ms so that they can be seen waiting together. The count of
    // 3 uses the fault up, so the later download of x.txt is not delayed.
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane/?.txt",
                        .count = 3,
                        .delay = std::chrono::milliseconds(800)});
    m_panel->addAnswer(scratch("out"));
    window.menuDownload({objectNode("x.txt", 5), objectNode("y.txt", 5), objectNode("z.txt", 5)});
    // The three requests wait in the service at the same time.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Requests sent one after another would never bring the queue to 3, and the wait would
            // run out.
            return window.networkQueue(Kind::Download)->requestsCount() == 3 &&
                   activities().size() == 3;
        },
        5000));
    ASSERT_TRUE(waitForEndings(3, " (100%)"));
    // One panel serves all three nodes, and it asks for a folder, not for a file name.
    EXPECT_EQ(m_panel->shown().size(), 1u);
    EXPECT_FALSE(m_panel->shown().front().save);
    EXPECT_TRUE(fileHolds("out/y.txt", "y.txt")) << fileBytes("out/y.txt").toStdString();

    // A container among the nodes is left out; the object still goes.
    m_panel->addAnswer(scratch("out2"));
    // The container node comes first in the list, so passing over it must not end the download of
    // the nodes behind it.
    const auto containerNode = std::make_shared<OrvaneContainerNode>(
        std::weak_ptr<OrvaneAccount>(), window.orvane(), QStringLiteral("orvane"));
    window.menuDownload({containerNode, objectNode("x.txt", 5)});
    ASSERT_TRUE(waitForEndings(4, " (100%)"));
    EXPECT_TRUE(fileHolds("out2/x.txt", "x.txt")) << fileBytes("out2/x.txt").toStdString();
    // One request from each of the two rounds.
    EXPECT_EQ(gets("/v1/u-ann/orvane/x.txt"), 2u);
}

TEST_F(BrowserDownloadsTest, PseudoDirectoryDownloadsOneAfterAnotherDespiteAFailure)
{
    for (const char* name : {"dir/a", "dir/b", "dir/c"})
        m_service.putObject(kAnn, "orvane", name, std::string("content of ") + name);
    OrvaneBrowserController& window = started();
    // a never succeeds; b and c come through all the same.
    m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane/dir/a", .count = -1, .status = 404});
    // The directory's own name is kept below the destination: "dir/b" ends up as "out/dir/b".
    window.downloadNode(subdirNode(QStringLiteral("dir/")),
                        {.toDirectory = scratch("out"), .checkIfExists = true});
    // All three activities start at 0% without waiting for their turn, in listing order, so index
    // 0 is a and index 2 is c from here on.
    ASSERT_TRUE(waitUntil([&] { return activities().size() == 3; }, 10000));
    EXPECT_EQ(firstMessages(), (std::vector<QString>{"Downloading 'a' (0%)", "Downloading 'b' (0%)",
                                                     "Downloading 'c' (0%)"}));
    // c shows 100% as its last bytes arrive, a moment before its file is in place.
    ASSERT_TRUE(waitUntil(
        [&] {
            return messageOf(activities()[2]).endsWith(" (100%)") &&
                   fileBytes("out/dir/c") == "content of dir/c";
        },
        20000))
        << fileBytes("out/dir/c").toStdString();
    EXPECT_EQ(fileBytes("out/dir/b"), QByteArray("content of dir/b"));

    // In the log: b only after a's first reply, c only after b's.
    std::vector<std::string> order;
    // The prefix "/v1/u-ann/orvane/dir/" is 21 characters long, so substr(21) leaves "a", "b" or
    // "c".
    for (const auto& logged : m_service.requests())
        if (logged.method == "GET" && logged.target.starts_with("/v1/u-ann/orvane/dir/"))
            order.push_back(logged.target.substr(21));
    // There may be more than three entries, as the retries of a are logged among the others. For
    // that reason the first places of b and c are compared, not the whole list.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "a");
    const auto b = std::find(order.begin(), order.end(), "b");
    const auto c = std::find(order.begin(), order.end(), "c");
    EXPECT_LT(b, c);
    // a ends last, after all its retries, hence the longer wait.
    ASSERT_TRUE(waitUntil([&] { return messageOf(activities()[0]).endsWith(" (failed)"); }, 30000));
    // One first try and ten retries.
    EXPECT_EQ(gets("/v1/u-ann/orvane/dir/a"), 11u);
}

TEST_F(BrowserDownloadsTest, EmptyObjectGivesAnEmptyFileAtOneHundredPercent)
{
    m_service.putObject(kAnn, "orvane", "empty.bin", "");
    OrvaneBrowserController& window = started();
    window.downloadNode(objectNode("empty.bin", 0), {.toDirectory = scratch("out")});
    ASSERT_TRUE(waitForEndings(1, " (100%)"));
    // An empty file must really be created: a missing one would read as "<missing>" and not match.
    EXPECT_TRUE(fileHolds("out/empty.bin", QByteArray()))
        << fileBytes("out/empty.bin").toStdString();
    // Nothing received out of nothing has no ratio to work out, so a total of zero has to count as
    // complete.
    EXPECT_EQ(OrvaneBrowserController::progressMessage("Downloading 'empty.bin'", 0, 0),
              QStringLiteral("Downloading 'empty.bin' (100%)"));
}

TEST_F(BrowserDownloadsTest, ProgressShowsPercentagesAndNeverWrapsTheCount)
{
    // Needs no window: the static progress function is called directly on an activity of 1000
    // bytes.
    OrvaneActivityFacility& facility = *OrvaneActivityFacility::defaultOrvaneActivityFacility();
    const ActivityPtr activity = facility.startActivityWithType(
        OrvaneActivityDownload, QStringLiteral("Downloading 'f' (0%)"), 1000, 0);
    struct Step
    {
        // The change since the last report, not the total so far, and signed because a restart
        // takes bytes back. Two steps of 250 give 25% and then 50%.
        qint64 received;
        QString message;
        quint64 current;
    };
    // At the third step 500 - 700 would be -200, which an unsigned count would turn into a huge
    // number; it stops at 0 instead. The 1000 bytes after it then give exactly 100%.
    const Step steps[] = {
        {250, "Downloading 'f' (25%)", 250},
        {250, "Downloading 'f' (50%)", 500},
        // The client restarted from zero.
        {-700, "Downloading 'f' (0%)", 0},
        {1000, "Downloading 'f' (100%)", 1000},
    };
    for (const Step& step : steps) {
        OrvaneBrowserController::downloadProgress(facility, activity, "Downloading 'f'",
                                                  step.received);
        EXPECT_EQ(messageOf(activity), step.message);
        EXPECT_EQ(activity->currentBytes(), step.current);
    }
    // The facility is reached through a static accessor, so the activity is ended here and not
    // left running in it.
    facility.endActivity(activity, std::nullopt);
}

TEST_F(BrowserDownloadsTest, BrokenTransferResumesAndCountsAsDone)
{
    std::string body(300 * 1024, '\0');
    // Each letter is 15 places after the one before, as 7919 % 26 is 15, so the pattern repeats
    // only every 26 bytes: "a", "p", "e" and so on. The break comes at byte 102400, which is "y",
    // so a second part starting again from byte 0 would not match.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7919) % 26);
    m_service.putObject(kAnn, "orvane", "big.bin", body);
    OrvaneBrowserController& window = started();
    // Only the first GET is cut off, after 100 of the 300 KiB; the next one runs to its end.
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane/big.bin",
                        .count = 1,
                        .closeAfterBodyBytes = 100 * 1024});
    window.downloadNode(objectNode("big.bin", body.size()), {.toDirectory = scratch("out")});
    ASSERT_TRUE(waitForEndings(1, " (100%)"));
    EXPECT_TRUE(fileHolds("out/big.bin", QByteArray::fromStdString(body)));
    EXPECT_EQ(gets("/v1/u-ann/orvane/big.bin"), 2u);
    std::vector<int> statuses;
    for (const auto& logged : m_service.requests())
        if (logged.target == "/v1/u-ann/orvane/big.bin") statuses.push_back(logged.status);
    // 206 is Partial Content: the second request asked for the rest only, not for the whole object
    // again.
    EXPECT_EQ(statuses.back(), 206);
    // The bytes of both parts add up to the object's size, with none counted twice.
    EXPECT_EQ(activities().front()->currentBytes(), body.size());
    EXPECT_TRUE(m_prompt->prompt().alerts().empty());
}

TEST_F(BrowserDownloadsTest, ResetStopsWaitingPreparations)
{
    for (const char* name : {"dir/a", "dir/b"})
        m_service.putObject(kAnn, "orvane", name, name);
    OrvaneBrowserController& window = started();
    // The pseudo-directory's listing hangs in the preparation while the browser stops.
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane",
                        .queryContains = "prefix=dir",
                        .count = 1,
                        .delay = std::chrono::milliseconds(800)});
    window.downloadNode(subdirNode(QStringLiteral("dir/")), {.toDirectory = scratch("out")});
    // This one waits for the answer to its replace question, which the GUI thread gives only
    // after the reset.
    QFile existing(scratch("out/a"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // The empty file out/a already exists and checkIfExists is set, so this download has to ask
    // before it can go on.
    window.downloadNode(objectNode("dir/a", 5),
                        {.toDirectory = scratch("out"), .checkIfExists = true});
    // A plain sleep, not processEventsFor(): the GUI thread handles no events, so the question
    // stays unanswered while both preparations get time to reach their waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window.resetBrowser();
    // Runs well past the 800 ms delay, so the late listing has been answered and a transfer
    // wrongly started from it would show below.
    processEventsFor(1500);
    EXPECT_TRUE(activities().empty());
    EXPECT_EQ(gets("/v1/u-ann/orvane/dir/*"), 0u);
    // Both preparations must have come to an end, not just have kept from starting transfers.
    EXPECT_FALSE(window.operationsPending());
}

} // namespace
