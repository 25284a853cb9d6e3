/*
 * Drives the browser window by clicks, keys, menu items and drops, and checks that a command
 * neither replaces what is stored nor follows links unless the user agreed to it. The outcome is
 * read from three records: the objects the test service holds, its log of requests, and the
 * questions and alerts kept by the prompt. Answers are queued before the command that asks for
 * them. Where a request must not happen there is nothing to wait for, so events are processed for
 * a while before the log is counted.
 */
#include <QDir>
#include <QFile>
#include <QMimeData>

#include "BrowserUserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Fault = TestService::Fault;

// What the user's commands may replace or leave behind, driven through the window.
class BrowserReplacementTest : public BrowserUserFixture
{
protected:
    Names objectNames() const
    {
        // Sorted so that the list printed with a failed wait does not depend on the order in which
        // the service returns the names.
        Names names = m_service.objectNames(kAnn, "orvane");
        std::sort(names.begin(), names.end());
        return names;
    }
    bool hasObject(const char* name) const
    {
        return m_service.objectBytes(kAnn, "orvane", name).has_value();
    }
    QString writeFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = scratch(relative);
        // QFile::open creates a missing file but not a missing directory, so the parents come
        // first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Local files dropped from a file manager onto the first column's empty space.
    bool dropFiles(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        // Row -1 with an invalid parent is how Qt reports a drop on no item. The result tells only
        // that the model took the drop; the upload goes on afterwards, so callers still wait.
        return model().dropMimeData(&data, Qt::CopyAction, -1, 0, {});
    }
    std::vector<QString> questionTitles() const
    {
        std::vector<QString> titles;
        for (const auto& question : m_prompt->prompt().questions())
            titles.push_back(question.title);
        return titles;
    }
    // The listings that look for a free name answer late, so that two commands look at
    // the same listing.
    void slowFreeNameListings()
    {
        // Two answers are held back, one for each of the two commands given next. A test with a
        // second pair of commands calls this again.
        m_service.addFault({.method = "GET",
                            .path = "/v1/u-ann/orvane",
                            .queryContains = "delimiter",
                            .count = 2,
                            .delay = std::chrono::milliseconds(700)});
    }
};

TEST_F(BrowserReplacementTest, QuickNewFoldersAndPastesTakeNamesOfTheirOwn)
{
    slowFreeNameListings();
    for (int i = 0; i < 2; ++i) {
        QMenu* menu = rightClickBelowRows();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(choose(*menu, QStringLiteral("New Folder")));
    }
    // Had both commands settled on the same free name, one of these two objects would never appear
    // and the wait would run out.
    EXPECT_TRUE(waitUntil(
        [&] { return hasObject("untitled folder") && hasObject("untitled folder 2"); }, 10000))
        << testing::PrintToString(objectNames());

    click({{"other.txt"}});
    keys(QKeySequence::Copy);
    clickBelowRows();
    slowFreeNameListings();
    keys(QKeySequence::Paste);
    keys(QKeySequence::Paste);
    // The source holds the plain name, so the copies start at 2, with the number placed before the
    // extension.
    EXPECT_TRUE(
        waitUntil([&] { return hasObject("other 2.txt") && hasObject("other 3.txt"); }, 10000))
        << testing::PrintToString(objectNames());
    // Gives a surplus COPY time to reach the log; two pastes must make exactly two.
    processEventsFor(300);
    EXPECT_EQ(requestCount("COPY", "*"), 2u);
}

TEST_F(BrowserReplacementTest, ACutFolderPastedIntoItselfStaysWhereItIsAndInTheClipboard)
{
    click({{"docs"}});
    keys(QKeySequence::Cut);
    ASSERT_EQ(namesOf(m_window->clipboardNodes()), Names{"docs"});
    // Into itself, then into its own child.
    keys(QKeySequence::Paste);
    click({{"docs", "sub"}});
    keys(QKeySequence::Paste);
    processEventsFor(300);
    EXPECT_EQ(requestCount("MOVE", "*"), 0u);
    // A refused paste must not use up the cut, so that the folder can still be pasted elsewhere.
    EXPECT_EQ(namesOf(m_window->clipboardNodes()), Names{"docs"});
    EXPECT_TRUE(hasObject("docs/report.pdf"));
}

TEST_F(BrowserReplacementTest, AFolderMadeOnlyOfTheObjectsBelowItIsAskedAboutFirst)
{
    // "loose" and "archive/sub" have no directory object, only objects below them.
    m_service.putObject(kAnn, "orvane", "loose/a.txt", "old");
    m_service.putObject(kAnn, "orvane", "archive/sub/x.txt", "old");
    // a.txt exists on both sides with different bytes, so reading "old" at the end shows that it
    // was not overwritten.
    const QString local = writeFile("loose/a.txt", "new");
    writeFile("loose/b.txt", "new");

    // Upload: yes to uploading the folder, no to replacing.
    m_prompt->prompt().addAnswers({0, 1});
    ASSERT_TRUE(dropFiles({scratch("loose")}));
    ASSERT_TRUE(waitUntil([&] { return m_prompt->prompt().questionCount() == 2; }, 10000));
    EXPECT_EQ(questionTitles(), (std::vector<QString>{"Upload directory", "Directory Exists"}));

    // Move: docs/sub cut and pasted into archive, where "sub" has objects below it.
    m_prompt->prompt().addAnswers({1});
    // Opens the column of docs, without which docs/sub has no row to click.
    click({{"docs"}});
    click({{"docs", "sub"}});
    keys(QKeySequence::Cut);
    click({{"archive"}});
    keys(QKeySequence::Paste);
    // The prompt's count runs on from the upload's two questions, so the third is the one about
    // the move.
    ASSERT_TRUE(waitUntil([&] { return m_prompt->prompt().questionCount() == 3; }, 10000));
    EXPECT_EQ(questionTitles().back(), QStringLiteral("Directory Exists"));
    EXPECT_TRUE(m_prompt->prompt().questions().back().text.startsWith(
        QStringLiteral("A directory with path 'archive/sub")))
        << m_prompt->prompt().questions().back().text.toStdString();

    processEventsFor(300);
    EXPECT_EQ(requestCount("PUT", "/v1/u-ann/orvane/loose*"), 0u);
    EXPECT_EQ(requestCount("MOVE", "*"), 0u);
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "loose/a.txt"), "old");
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "archive/sub/x.txt"), "old");
    // Declining the move must leave its source in place as well.
    EXPECT_TRUE(hasObject("docs/sub/x.txt"));
}

TEST_F(BrowserReplacementTest, AFolderUploadFollowsNoLinkInside)
{
    writeFile("trip/photo.jpg", "photo");
    const QString outside = writeFile("outside/secret.txt", "secret");
    ASSERT_TRUE(QFile::link(outside, scratch("trip/secret.txt")));
    ASSERT_TRUE(QFile::link(scratch("outside"), scratch("trip/elsewhere")));
    // The dropped folder itself may be a link: the user chose it.
    ASSERT_TRUE(QFile::link(scratch("trip"), scratch("trip-link")));

    m_prompt->prompt().setDefaultAnswer(0);
    ASSERT_TRUE(dropFiles({scratch("trip-link")}));
    // The objects are named after the link that was dropped, trip-link, and not after the folder
    // it points to.
    ASSERT_TRUE(waitUntil([&] { return hasObject("trip-link/photo.jpg"); }, 20000))
        << testing::PrintToString(objectNames());
    // The alert is awaited by itself, as it may come after the photo is stored.
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    processEventsFor(300);

    EXPECT_FALSE(hasObject("trip-link/secret.txt"));
    EXPECT_FALSE(hasObject("trip-link/elsewhere"));
    EXPECT_FALSE(hasObject("trip-link/elsewhere/secret.txt"));
    // One alert covers both skipped links, and lists them by name although secret.txt was linked
    // first.
    ASSERT_EQ(m_prompt->prompt().alerts().size(), 1u);
    EXPECT_EQ(m_prompt->prompt().alerts().front().title, QStringLiteral("Upload Error"));
    EXPECT_EQ(m_prompt->prompt().alerts().front().text,
              QStringLiteral("Cannot upload 'elsewhere', 'secret.txt' from directory 'trip-link': "
                             "links are not followed"));
}

} // namespace
