/*
 * Exercises Workspace through Qt's real desktop services: opening URLs, locating folders and
 * fetching icons. Opened URLs reach a recorder registered for a scheme of its own, so the test can
 * inspect them instead of launching a program. The moc include at the end supplies the code behind
 * Q_OBJECT.
 */
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

namespace {

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

} // namespace

TEST(Workspace, OpenUrlHandsValidUrlsToTheDesktop)
{
    UrlRecorder recorder;
    // Qt calls the slot by its name, so "open" must match the slot declared in UrlRecorder.
    QDesktopServices::setUrlHandler("orvane-test", &recorder, "open");
    EXPECT_TRUE(Workspace::openUrl(QUrl("orvane-test://host/path?q=1")));
    EXPECT_FALSE(Workspace::openUrl(QUrl()));
    // Unregistered before the ASSERT, which may return early and would leave Qt pointing at a
    // destroyed recorder.
    QDesktopServices::unsetUrlHandler("orvane-test");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), QUrl("orvane-test://host/path?q=1"));
}

TEST(Workspace, StandardFoldersAreDistinctAbsolutePaths)
{
    const QString folders[] = {Workspace::documentsDirectory(), Workspace::cachesDirectory(),
                               Workspace::runtimeDirectory()};
    for (const QString& folder : folders) {
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_NE(folders[1], folders[2]);
    // The cache folder belongs to this application, not to every program of the user.
    EXPECT_TRUE(Workspace::cachesDirectory().contains(QCoreApplication::applicationName()));
}

TEST(Workspace, FilesAndFoldersGetAnIcon)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    // Closed so that the content is on disk before the icon lookup.
    file.close();
    EXPECT_FALSE(Workspace::iconForFile(file.fileName()).isNull());
    EXPECT_FALSE(Workspace::iconForFile(dir.path()).isNull());
    EXPECT_FALSE(Workspace::iconForFile(dir.filePath("absent.bin")).isNull());
}

#include "WorkspaceTest.moc"
