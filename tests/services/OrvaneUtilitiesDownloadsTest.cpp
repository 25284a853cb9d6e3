/*
 * Checks how OrvaneUtilities turns stored objects into local downloads: which file name and path a
 * request gets, which folders are made beforehand, and when the user is asked or alerted. Building
 * a request prepares the disk but fetches no object; just a pseudo-directory needs a listing from
 * the service first. The tests work in the fixture's scratch folder and compare its whole contents
 * with what should be there, which also reveals items made in the wrong place. Some tests take
 * away write permission and act as another user to provoke file errors.
 */
#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "FileAccessAsOtherUser.h"
#include "StorageLookupFixture.h"
#include "services/OrvaneUtilities.h"
#include "support/LoopbackPort.h"

namespace {

class OrvaneUtilitiesDownloadsTest : public StorageLookupFixture
{
protected:
    QelOrvaneObjectRequestPtr download(const QString& objectName,
                                       const OrvaneUtilities::ObjectDataRequestOptions& options)
    {
        return offGuiThread([&] {
            return OrvaneUtilities::objectDataRequestWithOrvane(*m_orvane, "orvane", objectName,
                                                                options);
        });
    }

    // The result has no value when the listing failed or the user declined, and an empty list when
    // the folder holds no files.
    std::optional<QList<QelOrvaneObjectRequestPtr>>
    downloadSubdir(const QString& objectName, const QString& toDirectory, bool checkIfExists,
                   const QelOrvanePtr& orvane = nullptr)
    {
        // A test can pass settings that point at another server; otherwise the fixture's own are
        // used.
        const QelOrvane& settings = orvane ? *orvane : *m_orvane;
        return offGuiThread([&] {
            return OrvaneUtilities::objectDataRequestsForSubdirWithOrvane(
                settings, "orvane", objectName, toDirectory, checkIfExists, std::nullopt);
        });
    }

    // Creates missing parent folders first, because opening a file for writing does not. The
    // content is of no interest; the tests check whether the file is still there.
    void makeFile(const QString& path) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("local");
    }

    // Every item below the scratch folder, relative to it, sorted.
    QStringList scratchContents() const
    {
        QStringList items;
        // Hidden and system entries are included so that dot files and broken links cannot go
        // unnoticed. Links are listed but not followed, since that would need a further flag.
        QDirIterator walk(m_dir.path(),
                          QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            items.append(QDir(m_dir.path()).relativeFilePath(walk.next()));
        // The order in which a folder is walked is not defined, so the list is sorted before it is
        // compared.
        items.sort();
        return items;
    }
};

// What a finished download request must carry. bytes is set when the size came from a listing and
// left empty for a single object, where no size is known.
struct ExpectedDownload
{
    QString fileName;
    QString filePath;
    std::optional<quint64> bytes;
};

// Checks a request that is ready but not started. The assertions in here end just this function,
// so a null request is reported and the calling test goes on.
void expectDownload(const QelOrvaneObjectRequestPtr& request, const ExpectedDownload& expected)
{
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestMethod(), "GET");
    EXPECT_EQ(request->downloadDestinationPath(), expected.filePath);
    // An interrupted download can be continued instead of being started again.
    EXPECT_TRUE(request->allowResumeForFileDownloads());
    const UserInfoPtr userInfo = request->userInfo();
    ASSERT_TRUE(userInfo);
    QStringList keys = userInfo->keys();
    keys.sort();
    // The key list is compared as a whole: "bytes" must be absent when the size is unknown, not
    // present with a zero.
    EXPECT_EQ(keys, expected.bytes ? QStringList({"bytes", "fileName", "filePath"})
                                   : QStringList({"fileName", "filePath"}));
    EXPECT_EQ(userInfo->string("fileName"), expected.fileName);
    EXPECT_EQ(userInfo->string("filePath"), expected.filePath);
    if (expected.bytes) {
        EXPECT_EQ(userInfo->get<quint64>("bytes"), *expected.bytes);
    }
    EXPECT_FALSE(request->finishedHandler());
    EXPECT_FALSE(request->isFinished());
}

} // namespace

TEST_F(OrvaneUtilitiesDownloadsTest, FileNameComesFromTheNameWithSlashesAsColons)
{
    const QString out = scratch("out");
    struct Case
    {
        QString objectName;
        std::optional<QString> newFileName;
        QString fileName;
    };
    // The last part of the name is used, and a "/" left in it becomes ":", as a local file name
    // cannot contain a slash. So dir/album/ gives "album:" and the given name a/b gives "a:b".
    const Case cases[] = {
        {"dir/photo.jpg", {}, "photo.jpg"},
        {"dir/album/", {}, "album:"},
        {"dir/photo.jpg", "a/b", "a:b"},
        {"top.txt", {}, "top.txt"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.objectName.toStdString());
        const auto request =
            download(test.objectName, {.toDirectory = out, .withNewFileName = test.newFileName});
        expectDownload(request, {test.fileName, out + "/" + test.fileName, {}});
        // The local name may differ, but the object that is fetched must keep its real name.
        EXPECT_EQ(request->objectName(), test.objectName);
    }
    EXPECT_TRUE(alertsShown().empty());

    // With a sharing account the address starts at that account's storage, and the version is
    // added as a query.
    const auto versioned = download(
        "dir/photo.jpg", {.version = "7", .toDirectory = out, .sharingAccount = QString(kBob)});
    ASSERT_TRUE(versioned);
    EXPECT_EQ(versioned->url(), QString::fromStdString(m_service.storageUrl(kBob)) +
                                    "/orvane/dir/photo.jpg?version=7");
}

TEST_F(OrvaneUtilitiesDownloadsTest, NamesThatAreNoLocalFileNameAreRefused)
{
    const QString out = scratch("out");
    // Here the local name would be "..", "." or empty, or would contain a null character. The last
    // case needs the explicit length 3, or the string would end after the "a".
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"a/..", {}},
        {"a/.", {}},
        {"..", {}},
        {"", {}},
        {"x", ".."},
        {"x", ""},
        {"x", QString::fromUtf8("a\0b", 3)},
    };
    for (const auto& [objectName, newFileName] : cases) {
        SCOPED_TRACE(objectName.toStdString());
        m_prompt->clear();
        EXPECT_FALSE(download(objectName, {.toDirectory = out, .withNewFileName = newFileName}));
        const auto alerts = alertsShown();
        ASSERT_EQ(alerts.size(), 1u);
        // The alert quotes the new file name when one was given, even an empty one, and otherwise
        // the full object name: "a/.." is shown and not just "..".
        EXPECT_EQ(alerts[0].title, "Download Error");
        EXPECT_EQ(alerts[0].text, "Cannot download '" + newFileName.value_or(objectName) +
                                      "': its name is not a valid local file name");
    }
    // The names are refused before the disk is touched, so not even the folder "out" is made.
    EXPECT_EQ(scratchContents(), QStringList());
}

TEST_F(OrvaneUtilitiesDownloadsTest, ReplaceQuestionGuardsWhatIsAtTheFilePath)
{
    const QString out = scratch("out");
    // A folder stands where the file should go, so the question has to cover directories as well
    // as files.
    ASSERT_TRUE(QDir().mkpath(out + "/photo.jpg"));

    // OK for the first download and Cancel for the second. The third call leaves checkIfExists off
    // and must not ask, which is why two questions are expected for three calls.
    m_prompt->addAnswers({0, 1});
    expectDownload(download("dir/photo.jpg", {.toDirectory = out, .checkIfExists = true}),
                   {"photo.jpg", out + "/photo.jpg", {}});
    EXPECT_FALSE(download("dir/photo.jpg", {.toDirectory = out, .checkIfExists = true}));
    EXPECT_TRUE(download("dir/photo.jpg", {.toDirectory = out}));

    const auto questions = m_prompt->questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "File Exists");
    EXPECT_EQ(questions[0].text,
              "A file or directory named 'photo.jpg' already exists, do you want to replace it?");
    EXPECT_EQ(questions[0].buttonTitles, QStringList({"OK", "Cancel"}));
    // Nothing is removed before the download replaces it.
    EXPECT_TRUE(QFileInfo(out + "/photo.jpg").isDir());
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(OrvaneUtilitiesDownloadsTest, DestinationFolderIsMadeReady)
{
    // None of the three levels exists yet, so the missing parents must be created too.
    const QString deep = scratch("one/two/three");
    EXPECT_TRUE(download("a.txt", {.toDirectory = deep}));
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // A plain file has the name of the destination folder. It is replaced by a folder without a
    // question, because checkIfExists is off.
    const QString fileInTheWay = scratch("in-the-way");
    makeFile(fileInTheWay);
    EXPECT_TRUE(download("a.txt", {.toDirectory = fileInTheWay}));
    EXPECT_TRUE(QFileInfo(fileInTheWay).isDir());
    EXPECT_TRUE(alertsShown().empty());

    // A folder inside a read-only one cannot be made.
    QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7777));
    const QString locked = scratch("locked");
    // The folder is created while it can still be written to; the next step takes the write
    // permission away from everybody.
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QelOrvaneObjectRequestPtr refused;
    {
        // The read-only permissions would not stop a test run with root rights, so the call is
        // made as another user. The inner block ends that before the permissions are restored.
        const FileAccessAsOtherUser otherUser;
        refused = OrvaneUtilities::objectDataRequestWithOrvane(*m_orvane, "orvane", "dir/a.txt",
                                                               {.toDirectory = locked + "/out"});
    }
    QFile::setPermissions(locked, QFile::Permissions(0x7777));
    EXPECT_FALSE(refused);
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    // The user sees a removal error that names the file, although it is the folder that could not
    // be made. A caller should not expect a "Create Directory Error" here.
    EXPECT_EQ(alerts[0].title, "Removal Error");
    EXPECT_TRUE(alerts[0].text.startsWith("Cannot remove existing file 'a.txt': "))
        << alerts[0].text.toStdString();
    // The system's reason must follow the fixed part. Its wording differs between platforms, so
    // just its presence is checked.
    EXPECT_GT(alerts[0].text.size(), QString("Cannot remove existing file 'a.txt': ").size());
}

TEST_F(OrvaneUtilitiesDownloadsTest, PseudoDirectoryBecomesFoldersAndOneRequestPerFile)
{
    m_service.putObject(kAnn, "orvane", "a/1.txt", "one");
    // The directory object becomes a folder and gives no request, so three objects below "a" lead
    // to two downloads. ab.txt begins with "a" but is not below "a/", so it must be left out.
    m_service.putDirectory(kAnn, "orvane", "a/b");
    m_service.putObject(kAnn, "orvane", "a/b/2.txt", "second");
    m_service.putObject(kAnn, "orvane", "ab.txt", "elsewhere");

    // The name given with or without its "/" gives the same local layout.
    for (const QString name : {"a", "a/"}) {
        SCOPED_TRACE(name.toStdString());
        const QString x = scratch(name == "a" ? "x1" : "x2");
        const auto requests = downloadSubdir(name, x, false);
        ASSERT_TRUE(requests);
        ASSERT_EQ(requests->size(), 2);
        // The sizes come from the listing: "one" has 3 bytes and "second" has 6.
        expectDownload(requests->at(0), {"1.txt", x + "/a/1.txt", 3});
        expectDownload(requests->at(1), {"2.txt", x + "/a/b/2.txt", 6});
        EXPECT_EQ(requests->at(1)->objectName(), "a/b/2.txt");
        EXPECT_TRUE(QFileInfo(x + "/a/b").isDir());
    }
    // Folders are in place before any file arrives, and no file is there yet because the requests
    // were not started.
    EXPECT_EQ(scratchContents(), QStringList({"x1", "x1/a", "x1/a/b", "x2", "x2/a", "x2/a/b"}));
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(OrvaneUtilitiesDownloadsTest, EmptyPseudoDirectoryGivesAnEmptyFolder)
{
    m_service.putDirectory(kAnn, "orvane", "empty");
    const auto requests = downloadSubdir("empty", scratch("out"), false);
    ASSERT_TRUE(requests);
    // The list is there but empty, so the caller sees a success with nothing left to fetch.
    EXPECT_TRUE(requests->isEmpty());
    EXPECT_EQ(scratchContents(), QStringList({"out", "out/empty"}));
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(OrvaneUtilitiesDownloadsTest, FailedListingGivesNoneAndCreatesNothing)
{
    m_service.putObject(kAnn, "orvane", "a/1.txt", "one");
    // The port must stay refused while the first download is tried, so the object is kept for the
    // whole test.
    const LoopbackPort refusing(LoopbackPort::Refusing);
    EXPECT_FALSE(downloadSubdir("a", scratch("out"), false, orvaneAt(refusing.url(""))));
    // No reply at all and a reply with status 500 are reported under different titles, so both
    // ways of failing are tried.
    EXPECT_EQ(alertTitles(), std::vector<QString>({"HTTP Request Error"}));

    m_prompt->clear();
    m_service.addFault({.method = "GET", .path = "*", .status = 500});
    EXPECT_FALSE(downloadSubdir("a", scratch("out"), false));
    EXPECT_EQ(alertTitles(), std::vector<QString>({"Unexpected Response Status"}));
    // The listing comes before any local work, so a failure leaves no empty folder behind.
    EXPECT_EQ(scratchContents(), QStringList());
}

TEST_F(OrvaneUtilitiesDownloadsTest, ExistingFolderIsReplacedOnlyWhenTheUserAgrees)
{
    m_service.putObject(kAnn, "orvane", "a/1.txt", "one");
    const QString out = scratch("out");
    // A file of the user's own is already in the folder that the download is going to use.
    makeFile(out + "/a/mine.txt");

    m_prompt->addAnswers({1, 0});
    EXPECT_FALSE(downloadSubdir("a", out, true));
    // The question comes before the listing, so a refusal costs no request to the server.
    EXPECT_TRUE(targets("GET").empty());
    const auto requests = downloadSubdir("a", out, true);
    ASSERT_TRUE(requests);
    EXPECT_EQ(requests->size(), 1);

    const auto questions = m_prompt->questions();
    ASSERT_EQ(questions.size(), 2u);
    // The title has a small "e" here, unlike "File Exists" for a single object, so the two cannot
    // share one constant.
    EXPECT_EQ(questions[0].title, "File exists");
    EXPECT_EQ(questions[0].text,
              "A file or directory named 'a' already exists, do you want to replace it?");
    // Agreeing does not empty the folder: files in it that are not part of the download are kept.
    EXPECT_TRUE(QFileInfo::exists(out + "/a/mine.txt"));
}

// Names in a listing come from the server and must not decide where on the disk something is
// written.
TEST_F(OrvaneUtilitiesDownloadsTest, HostileListingWritesNothingOutsideTheFolder)
{
    const QString out = scratch("out");
    const QString outside = scratch("outside");
    ASSERT_TRUE(QDir().mkpath(out + "/a"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // A link inside the download folder that leads out of it. A name such as a/link/z.txt looks
    // harmless as text and can be caught only by looking at the disk.
    ASSERT_TRUE(QFile::link(outside, out + "/a/link"));

    struct Entry
    {
        const char* name;
        bool directory;
    };
    // Just the first entry is acceptable. The others climb out with "..", are absolute, have empty
    // or "." parts, pass through the link, or name no file at all. Directories are included
    // because they are created at once, while files are merely requested.
    const Entry entries[] = {
        {"a/ok.txt", false},      {"a/../escape", false},
        {"a/../../x", false},     {"/abs", false},
        {"../escape", false},     {"a//b", false},
        {"a/./c", false},         {"a/sub/../../y", false},
        {"a/link/z.txt", false},  {"a/..", true},
        {"a/d/../../dirx", true}, {"a/link/newdir", true},
        {"a//b/c.txt", false},    {"a/", false},
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container name=\"orvane\">";
    for (const Entry& entry : entries)
        xml +=
            std::string("<object><name>") + entry.name + "</name><bytes>1</bytes><content_type>" +
            (entry.directory ? "application/directory" : "text/plain") + "</content_type></object>";
    xml += "</container>";
    m_service.addFault({.method = "GET",
                        .path = "*/orvane",
                        .status = 200,
                        .body = xml,
                        .contentType = "application/xml"});

    const auto requests = downloadSubdir("a", out, false);
    ASSERT_TRUE(requests);
    // A bad entry is skipped without stopping the walk, so the good one still gets its request.
    ASSERT_EQ(requests->size(), 1);
    expectDownload(requests->at(0), {"ok.txt", out + "/a/ok.txt", 1});

    const auto alerts = alertsShown();
    // There are 14 entries and one is good, so 13 alerts are expected, one for each name that was
    // refused.
    EXPECT_EQ(alerts.size(), std::size(entries) - 1);
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.title, "Download Error");
        EXPECT_TRUE(alert.text.endsWith("': its name is not a valid local file name"));
    }
    // This is exactly what the test had set up itself: nothing new in the download folder, and
    // nothing behind the link in "outside".
    EXPECT_EQ(scratchContents(), QStringList({"out", "out/a", "out/a/link", "outside"}));
}

TEST_F(OrvaneUtilitiesDownloadsTest, FilesInTheWayOfFoldersAreReplacedOrReported)
{
    m_service.putObject(kAnn, "orvane", "a/1.txt", "one");
    m_service.putDirectory(kAnn, "orvane", "a/b");
    m_service.putDirectory(kAnn, "orvane", "a/c");
    const QString out = scratch("out");

    // A file where the download's own folder goes: reported with the folder it was asked to
    // download into, then replaced when the first file's folder is made ready.
    makeFile(out + "/a");
    auto requests = downloadSubdir("a", out, false);
    ASSERT_TRUE(requests);
    EXPECT_EQ(requests->size(), 1);
    auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Create Directory Error");
    EXPECT_EQ(alerts[0].text, "Cannot create directory at '" + out + "': File exists");
    // The walk went on after the alert: by the time a/b was reached, the file in the way had
    // become a folder.
    EXPECT_TRUE(QFileInfo(out + "/a/b").isDir());

    // Files where directory objects go: replaced, or reported when they cannot be removed,
    // and the walk goes on.
    m_prompt->clear();
    // The folders left by the first download are removed and plain files put in their place, so
    // the second one meets a file at each directory object.
    for (const char* name : {"/a/b", "/a/c"}) {
        QDir(out + name).removeRecursively();
        makeFile(out + name);
    }
    requests = OrvaneUtilities::objectDataRequestsForSubdirWithOrvane(*m_orvane, "orvane", "a", out,
                                                                      false, std::nullopt);
    ASSERT_TRUE(requests);
    EXPECT_TRUE(QFileInfo(out + "/a/b").isDir());
    EXPECT_TRUE(QFileInfo(out + "/a/c").isDir());
    EXPECT_TRUE(alertsShown().empty());

    // The folders above "a" are opened to everybody, so that the other user can reach it and the
    // failure can come only from "a" itself.
    QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7777));
    QFile::setPermissions(out, QFile::Permissions(0x7777));
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                          QFile::ReadGroup | QFile::ExeGroup;
    QDir(out + "/a/c").removeRecursively();
    // The file is made before "a" becomes read-only, since it could not be created there
    // afterwards. Removing a file needs write permission on its folder, not on the file.
    makeFile(out + "/a/c");
    QFile::setPermissions(out + "/a", readOnly);
    {
        const FileAccessAsOtherUser otherUser;
        requests = OrvaneUtilities::objectDataRequestsForSubdirWithOrvane(*m_orvane, "orvane", "a",
                                                                          out, false, std::nullopt);
    }
    // Write permission is given back at once, so that a failing check below does not leave a
    // folder that cannot be cleaned up.
    QFile::setPermissions(out + "/a", QFile::Permissions(0x7777));
    // One folder that could not be made does not cancel the download: the request for 1.txt is
    // still returned, next to a single alert.
    ASSERT_TRUE(requests);
    EXPECT_EQ(requests->size(), 1);
    alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Remove File Error");
    EXPECT_TRUE(alerts[0].text.startsWith("Cannot remove existing file at '" + out + "/a/c': "))
        << alerts[0].text.toStdString();
    // The file that could not be removed is still there, neither lost nor turned into a folder.
    EXPECT_TRUE(QFileInfo(out + "/a/c").isFile());
}
