/*
 * Checks how items dragged out of the browser become local files: asking the drag's data for its
 * URLs downloads the items into a staging folder named after the drag's token. That request blocks
 * while it runs the event loop, so a timer started beforehand can play the user, or the drop
 * target asking again, in the middle of it. The staging folder outlives the request because the
 * receiver copies from it later. It goes on a cancel or with the window, and folders left behind
 * are cleared at a later start once they are old enough.
 */
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "tree/nodes/OrvaneNode.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

// Ann's browser on "orvane" with two objects and two pseudo-directories, and the caches
// directory inside the scratch folder, so that each test sees only its own staging.
// The file manager's request for the files is made through the drag's data, as no
// platform drag runs offscreen.
class BrowserDragOutTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the window starts, because the staging directory lies below this path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch("data")));
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_service.putObject(kAnn, "orvane", "a.txt", "AAA");
        // Large enough to be sent in 20 chunks of 1000 bytes when a test slows the transfer down.
        m_service.putObject(kAnn, "orvane", "b.bin", std::string(20000, 'b'));
        m_service.putObject(kAnn, "orvane", "docs/report.pdf", "PDF");
        m_service.putObject(kAnn, "orvane", "docs/sub/c.txt", "CCC");
        m_service.putObject(kAnn, "orvane", "bad/ok.txt", "OK");
        // Joined to the staging folder, this name enters bad, returns to the staging folder and
        // climbs once more, so x would land beside the staging folder.
        m_service.putObject(kAnn, "orvane", "bad/../../x", "ESCAPED");
        recordActivities();
        openBrowser();
    }
    void TearDown() override
    {
        m_drag.reset();
        BrowserFixture::TearDown();
        // Put back after the window is gone, since the window removes its staging folder below the
        // path set by SetUp.
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    void openBrowser()
    {
        OrvaneBrowserController& window = startWindow();
        ASSERT_TRUE(waitUntil([&] { return showsAContainer(window); }, 10000));
        model().fetchMore({});
        // Six stored names give four rows: a.txt, b.bin, and the folders docs and bad, which stand
        // for two names each.
        ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 4; }, 10000));
    }

    OrvaneBrowserModel& model() const { return *m_window->browserModel(); }
    // Starts a drag of the rows and asks for its files, as a file manager's drop does.
    QList<QUrl> dragOut(const QModelIndexList& rows)
    {
        m_drag.reset(model().mimeData(rows));
        EXPECT_TRUE(m_drag && m_drag->hasUrls());
        // This call does the staging and returns when the downloads are over. Answers to its
        // questions must be queued, and timers started, before it.
        return m_drag ? m_drag->urls() : QList<QUrl>();
    }
    // The staging folder of the live drag.
    QString stagingFolder() const
    {
        // The folder is named by the token, which is empty once the drag has ended, so this has to
        // be called while m_drag is alive.
        return QDir(OrvaneBrowserController::dragOutDirectory()).filePath(m_window->dragToken());
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // The marker tells a file that is not there from one that is empty when a comparison
        // fails.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every file below the folder, relative to it.
    static std::set<QString> filesBelow(const QString& folder)
    {
        std::set<QString> files;
        // Hidden files count too, so that a stray dot file is not overlooked.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(QDir(folder).relativeFilePath(it.next()));
        return files;
    }
    static std::set<QString> pathsOf(const QList<QUrl>& urls)
    {
        std::set<QString> paths;
        for (const QUrl& url : urls)
            paths.insert(url.toLocalFile());
        return paths;
    }

    QByteArray m_savedDataHome;
    std::unique_ptr<QMimeData> m_drag;
};

TEST_F(BrowserDragOutTest, StagesTheItemsAndAsksBeforeAFolder)
{
    struct Case
    {
        int folderAnswer; // 0 "OK", 1 "Cancel"
        std::set<QString> staged;
    };
    // Declining the folder drops just the folder: answer 1 leaves a.txt and b.bin, answer 0 adds
    // docs.
    for (const Case& c : {Case{1, {"a.txt", "b.bin"}}, Case{0, {"a.txt", "b.bin", "docs"}}}) {
        SCOPED_TRACE(c.folderAnswer);
        m_prompt->prompt().clear();
        m_prompt->prompt().addAnswers({c.folderAnswer});
        const QList<QUrl> urls = dragOut({row("docs"), row("a.txt"), row("b.bin")});
        const QString folder = stagingFolder();
        ASSERT_FALSE(m_window->dragToken().isEmpty());

        std::set<QString> expected;
        for (const QString& name : c.staged)
            expected.insert(QDir(folder).filePath(name));
        // Only the dragged items are handed over as URLs. What lies inside docs comes along with
        // its folder and has no URL of its own.
        EXPECT_EQ(pathsOf(urls), expected);
        EXPECT_EQ(contents(folder + "/a.txt"), "AAA");
        EXPECT_EQ(contents(folder + "/b.bin"), QByteArray(20000, 'b'));
        if (c.folderAnswer == 0) {
            EXPECT_EQ(filesBelow(folder + "/docs"), (std::set<QString>{"report.pdf", "sub/c.txt"}));
            EXPECT_EQ(contents(folder + "/docs/sub/c.txt"), "CCC");
        } else {
            EXPECT_FALSE(QFile::exists(folder + "/docs"));
        }
        const auto questions = m_prompt->prompt().questions();
        // One question for the dragged folder. The nested docs/sub is not asked about separately.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, QStringLiteral("Download directory"));
        EXPECT_EQ(questions[0].text,
                  QStringLiteral("'docs' is a directory, do you want to download its contents?"));

        // Later requests of the same drag get the same files without fetching again.
        const std::size_t gets = requestCount("GET", "/v1/u-ann/orvane/a.txt");
        EXPECT_EQ(m_drag->urls(), urls);
        EXPECT_EQ(requestCount("GET", "/v1/u-ann/orvane/a.txt"), gets);
        EXPECT_EQ(m_prompt->prompt().questionCount(), 1);
        m_drag.reset();
    }
}

TEST_F(BrowserDragOutTest, ANameLeavingTheStagingFolderIsSkipped)
{
    m_prompt->prompt().addAnswers({0});
    const QList<QUrl> urls = dragOut({row("bad")});
    const QString folder = stagingFolder();
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    EXPECT_EQ(alertTitles(), std::vector<QString>{QStringLiteral("Download Error")});
    // The rest of the folder arrives; nothing lands beside it or above the staging folder.
    EXPECT_EQ(pathsOf(urls), std::set<QString>{folder + "/bad"});
    // Searches from the top of the data directory, well above the staging folder, so a file that
    // had climbed out of it would show up here.
    EXPECT_EQ(filesBelow(scratch("data")),
              std::set<QString>{QDir(scratch("data")).relativeFilePath(folder + "/bad/ok.txt")});
}

TEST_F(BrowserDragOutTest, CancelHandsOverNothingAndRemovesTheFolder)
{
    // b.bin arrives slowly, so the dialog is still up when the user cancels.
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane/b.bin",
                        .count = -1,
                        .chunkBytes = 1000,
                        .chunkPause = std::chrono::milliseconds(100)});
    bool cancelled = false;
    QTimer cancel;
    cancel.setInterval(50);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* dialog = m_window->findChild<QProgressDialog*>();
        // Acts once, and not before the request for b.bin is out, so that the cancel hits a
        // running transfer.
        if (!dialog || cancelled || requestCount("GET", "/v1/u-ann/orvane/b.bin") == 0) return;
        // The target asking again while the items arrive gets nothing, and no second staging.
        EXPECT_TRUE(m_drag->urls().isEmpty());
        EXPECT_EQ(QDir(OrvaneBrowserController::dragOutDirectory())
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                      .size(),
                  1);
        // Set before the click, so that a timer tick handled during the click returns early.
        cancelled = true;
        QPushButton* button = dialog->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
        button->click();
    });
    cancel.start();
    m_drag.reset(model().mimeData({row("a.txt"), row("b.bin")}));
    // Read before the request, because a cancelled staging leaves nothing to find the folder by
    // later.
    const QString folder = stagingFolder();
    EXPECT_TRUE(m_drag->urls().isEmpty());
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_EQ(m_window->findChild<QProgressDialog*>(), nullptr);
    // The stopped message is written when the transfer ends, which may be after urls() has
    // returned.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& activity : activities())
            if (messageOf(activity) == QStringLiteral("Downloading 'b.bin' (stopped)")) return true;
        return false;
    }));
}

TEST_F(BrowserDragOutTest, TheProgressLabelShowsANameThatLooksLikeMarkupAsWritten)
{
    const char* name = "<h1>Invoice.pdf";
    m_service.putObject(kAnn, "orvane", name, std::string(20000, 'i'));
    // Slowed down so that the dialog stays up long enough to be read. The wildcard matches however
    // the request path writes the angle brackets.
    m_service.addFault({.method = "GET",
                        .path = "*Invoice.pdf",
                        .count = -1,
                        .chunkBytes = 1000,
                        .chunkPause = std::chrono::milliseconds(100)});
    // The object was stored after the first listing, so the container is listed again and goes
    // from four rows to five.
    m_window->refresh();
    model().fetchMore({});
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 5; }, 10000));

    // Stays empty until the label has been read, so it also serves as the sign that the dialog was
    // seen.
    std::optional<Qt::TextFormat> format;
    QString text;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = m_window->findChild<QProgressDialog*>();
        if (!dialog || format) return;
        auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        format = label->textFormat();
        text = label->text();
        // Cancelling ends the blocked dragOut() without waiting for the slow transfer.
        dialog->findChild<QPushButton*>()->click();
    });
    look.start();
    dragOut({row(name)});
    ASSERT_TRUE(format);
    // A label left to detect the format itself would take the leading h1 tag for rich text and
    // show a changed name.
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_EQ(text, QStringLiteral("Downloading '<h1>Invoice.pdf' for the drop…"));
}

TEST_F(BrowserDragOutTest, StagingFoldersGoWithTheWindowAndAtTheNextStart)
{
    ASSERT_EQ(dragOut({row("a.txt")}).size(), 1);
    const QString staged = stagingFolder();
    ASSERT_TRUE(QFile::exists(staged + "/a.txt"));
    // Another account's start keeps this window's folder: a file manager may be copying.
    m_window->resetBrowser();
    m_window->startBrowser();
    EXPECT_TRUE(QFile::exists(staged));

    // Left by an earlier run, or by another running window: only what is a day old goes at
    // the next start.
    const QDir dragOut(OrvaneBrowserController::dragOutDirectory());
    const QString leftover = dragOut.filePath("old");
    const QString fresh = dragOut.filePath("fresh");
    ASSERT_TRUE(QDir().mkpath(leftover + "/inner"));
    ASSERT_TRUE(QDir().mkpath(fresh + "/inner"));
    // The time is set after the inner folder was made, as creating an entry renews the time of its
    // parent. At 25 hours "old" is past the one-day limit, while "fresh" has just been made.
    std::filesystem::last_write_time(QFile::encodeName(leftover).toStdString(),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(25));

    m_drag.reset();
    m_window.reset();
    // Closing the window removes the folder it staged itself and leaves the others, which are
    // looked at when a window starts.
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_TRUE(QFile::exists(leftover));

    openBrowser();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(fresh + "/inner"));
}

} // namespace
