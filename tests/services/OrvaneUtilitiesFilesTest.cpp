/*
 * Exercises the local-disk side of OrvaneUtilities on real files in a temporary directory: sizes,
 * content types, directory creation, recursive removal and the joining of object names to a local
 * folder. The fixture builds the tree, the helper under test acts on it, and the test then looks
 * at the disk and, for removals, at the alerts queued by the base fixture. The two permission
 * tests depend on order: modes are set first, the removal runs inside a scope that acts as another
 * user, and the results are read once that scope has ended.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileAccessAsOtherUser.h"
#include "QueuedAlertsFixture.h"
#include "services/OrvaneUtilities.h"

namespace {

class OrvaneUtilitiesFilesTest : public QueuedAlertsFixture
{
protected:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Missing parent directories are created first, so a nested name works in one call. The file
    // is closed when the local QFile goes out of scope, so the bytes are on disk before the caller
    // uses the path.
    QString makeFile(const QString& relative, const QByteArray& bytes = "x") const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return full;
    }

    QString makeDirectory(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }

    // QFileInfo::exists() follows links and gives false for a link whose target is gone. The
    // isSymLink() test makes such a link count as present, so a removal check can't pass on a
    // leftover link.
    static bool exists(const QString& full)
    {
        const QFileInfo info(full);
        return info.exists() || info.isSymLink();
    }

    // Deletes its whole tree on destruction, so a test that takes permissions away has to give
    // them back for anything that remains.
    QTemporaryDir m_dir;
};

void setMode(const QString& path, QFile::Permissions permissions)
{
    // ASSERT needs a function returning void and leaves only this helper, so the calling test
    // carries on after a failure.
    ASSERT_TRUE(QFile::setPermissions(path, permissions)) << path.toStdString();
}

const QFile::Permissions kEveryone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
// Without write permission a directory can be listed and entered, but its entries can't be
// removed.
const QFile::Permissions kReadAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
// Without read permission a directory can't be listed, though entries with a known name can still
// be reached.
const QFile::Permissions kWriteAndEnter = QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup |
                                          QFile::ExeGroup | QFile::WriteOther | QFile::ExeOther;

} // namespace

TEST_F(OrvaneUtilitiesFilesTest, BytesOfFile)
{
    // A missing file and an empty one both give 0, so the size alone can't tell them apart.
    EXPECT_EQ(OrvaneUtilities::bytesOfFile(path("missing")), 0u);
    EXPECT_EQ(OrvaneUtilities::bytesOfFile(makeFile("empty", "")), 0u);
    EXPECT_EQ(OrvaneUtilities::bytesOfFile(makeFile("five", "12345")), 5u);
}

TEST_F(OrvaneUtilitiesFilesTest, ContentTypeComesFromTheNameExtension)
{
    struct Case
    {
        QString name;
        bool create;
        std::optional<QString> type;
    };
    const Case cases[] = {
        {"photo.jpg", true, QString("image/jpeg")}, {"notes.txt", true, QString("text/plain")},
        {"data.qqzzunknown", true, std::nullopt},   {"noextension", true, std::nullopt},
        {"missing.jpg", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString full = c.create ? makeFile(c.name) : path(c.name);
        // A marker text rather than an empty string: even a helper that merely cleared the error
        // would be noticed.
        QString error = "untouched";
        EXPECT_EQ(OrvaneUtilities::contentTypeOfFile(full, &error), c.type);
        EXPECT_EQ(error, "untouched");
    }
}

TEST_F(OrvaneUtilitiesFilesTest, SafeCreateDirectory)
{
    const QString existing = makeDirectory("existing");
    const QString kept = makeFile("existing/kept");
    QString error;
    EXPECT_TRUE(OrvaneUtilities::safeCreateDirectory(existing, &error));
    EXPECT_TRUE(QFile::exists(kept));

    const QString file = makeFile("file", "content");
    // The result is false but the error stays empty, so a caller must look at both to tell this
    // case from a real failure.
    EXPECT_FALSE(OrvaneUtilities::safeCreateDirectory(file, &error));
    EXPECT_TRUE(error.isEmpty()) << "a file in the way is no failure to report";
    EXPECT_EQ(OrvaneUtilities::bytesOfFile(file), 7u);

    const QString deep = path("existing/one/two/three");
    EXPECT_TRUE(OrvaneUtilities::safeCreateDirectory(deep, &error));
    EXPECT_TRUE(QFileInfo(deep).isDir());

    // Here a parent is a regular file, so creation itself fails and a reason is given. The same
    // call without an error pointer must work too.
    EXPECT_FALSE(OrvaneUtilities::safeCreateDirectory(file + "/below", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(OrvaneUtilities::safeCreateDirectory(file + "/below"));
}

TEST_F(OrvaneUtilitiesFilesTest, RemoveContentsWithoutFailures)
{
    const QString outside = makeDirectory("outside");
    const QString outsideFile = makeFile("outside/keep");

    // A file goes; a link to a directory goes as a link, its target stays whole.
    const QString file = makeFile("file");
    OrvaneUtilities::removeContentsAtPath(file);
    EXPECT_FALSE(exists(file));
    const QString link = path("link");
    ASSERT_TRUE(QFile::link(outside, link));
    // With true the path itself goes as well. For a link that means the link, not the directory it
    // points to.
    OrvaneUtilities::removeContentsAtPath(link, true);
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(QFile::exists(outsideFile));

    // A directory is emptied, entries whole, links inside it not followed.
    const QString folder = makeDirectory("folder");
    makeFile("folder/a");
    makeFile("folder/sub/deeper/b");
    makeFile("folder/.hidden");
    ASSERT_TRUE(QFile::link(outside, path("folder/outsideLink")));
    OrvaneUtilities::removeContentsAtPath(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Hidden is needed to see ".hidden" and System to see broken links; without them a leftover
    // could pass as an empty directory.
    EXPECT_TRUE(
        QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty());
    EXPECT_TRUE(QFile::exists(outsideFile));

    // Puts an entry back so that removal of the folder itself is tried on one that isn't empty.
    makeFile("folder/again");
    OrvaneUtilities::removeContentsAtPath(folder, true);
    EXPECT_FALSE(exists(folder));

    OrvaneUtilities::removeContentsAtPath(path("missing"), true);
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(OrvaneUtilitiesFilesTest, EntryThatCannotBeRemovedIsReportedAndSkipped)
{
    // QTemporaryDir gives access to its owner alone, so the other user could neither reach the
    // folder nor delete it from its parent.
    setMode(m_dir.path(), kEveryone);
    const QString folder = makeDirectory("folder");
    setMode(folder, kEveryone);
    makeFile("folder/a");
    makeFile("folder/z");
    const QString locked = makeDirectory("folder/locked");
    makeFile("folder/locked/inner");
    // Comes after "inner" is created, since from here on the directory takes no changes from the
    // other user.
    setMode(locked, kReadAndEnter);
    {
        const FileAccessAsOtherUser otherUser;
        OrvaneUtilities::removeContentsAtPath(folder, true);
    }
    // Restores write permission so that the temporary tree can be deleted at the end.
    setMode(locked, kEveryone);

    // The names "a" and "z" lie on both sides of "locked", so a removal that stopped at the
    // failure in name order would leave one behind.
    EXPECT_FALSE(exists(path("folder/a")));
    EXPECT_FALSE(exists(path("folder/z")));
    EXPECT_TRUE(exists(path("folder/locked/inner")));
    const auto alerts = alertsShown();
    // One alert is for the entry directly inside the folder, not for "inner" below it; the second
    // follows because the folder is then not empty.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Remove File Error");
    EXPECT_TRUE(alerts[0].text.startsWith("Cannot remove file at '" + locked + "': "))
        << alerts[0].text.toStdString();
    EXPECT_EQ(alerts[1].title, "Remove Directory Error");
    EXPECT_TRUE(alerts[1].text.startsWith("Cannot remove directory at '" + folder + "': "));
}

TEST_F(OrvaneUtilitiesFilesTest, UnlistableDirectoryIsReportedThenRemovalIsStillTried)
{
    setMode(m_dir.path(), kEveryone);
    const QString folder = makeDirectory("unlistable");
    setMode(folder, kWriteAndEnter);
    {
        const FileAccessAsOtherUser otherUser;
        OrvaneUtilities::removeContentsAtPath(folder, true);
    }
    // Empty, so removing it succeeds although it could not be listed: one alert only.
    EXPECT_FALSE(exists(folder));
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Directory Contents Error");
    EXPECT_TRUE(
        alerts[0].text.startsWith("Cannot get contents of directory at '" + folder + "': "));
}

TEST(OrvaneUtilitiesContentTypeTest, DirectoryContentTypes)
{
    // The type must match exactly, case included, up to the end or the first semicolon.
    // "application/folder;x=y" passes, while a single trailing space is enough to fail.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QString("application/directory"), true},
        {QString("application/folder"), true},
        {QString("application/directory;"), true},
        {QString("application/directory; charset=utf-8"), true},
        {QString("application/folder;x=y"), true},
        {QString("Application/Directory"), false},
        {QString("APPLICATION/FOLDER"), false},
        {QString("application/directory "), false},
        {QString("application/directoryx"), false},
        {QString(" application/directory"), false},
        {QString("application/octet-stream"), false},
        {QString(""), false},
        {std::nullopt, false},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(OrvaneUtilities::isContentTypeDirectory(type), expected)
            << type.value_or("(none)").toStdString();
}

TEST_F(OrvaneUtilitiesFilesTest, SafeLocalPathJoinsNamesThatStayInside)
{
    const QString folder = makeDirectory("root");
    makeDirectory("root/sub");
    ASSERT_TRUE(QFile::link(path("root/sub"), path("root/inLink")));
    // One leading and one trailing slash are dropped, and dots matter only when they form a whole
    // component. "inLink" leads back into the root, so it is allowed and keeps its own name in the
    // result.
    const std::pair<QString, QString> cases[] = {
        {"a", "/a"},
        {"a/b/c.txt", "/a/b/c.txt"},
        {"/abs", "/abs"},
        {"dir/", "/dir"},
        {"...", "/..."},
        {"a..b/.c", "/a..b/.c"},
        {"inLink/x", "/inLink/x"},
        {"sub/new/deeper", "/sub/new/deeper"},
    };
    for (const auto& [name, suffix] : cases) {
        EXPECT_EQ(OrvaneUtilities::safeLocalPath(folder, name), folder + suffix)
            << name.toStdString();
        EXPECT_EQ(OrvaneUtilities::safeLocalPath(folder + "/", name), folder + suffix)
            << name.toStdString();
    }
}

TEST_F(OrvaneUtilitiesFilesTest, SafeLocalPathRejectsNamesThatCouldLeave)
{
    const QString folder = makeDirectory("root");
    const QString outside = makeDirectory("outside");
    makeFile("outside/secret");
    ASSERT_TRUE(QFile::link(outside, path("root/outLink")));
    ASSERT_TRUE(QFile::link(path("outside/secret"), path("root/fileLink")));
    ASSERT_TRUE(QFile::link(path("outside/not-yet"), path("root/dangling")));
    // "a/.." is refused although it would end at the root itself, and "//abs" although "/abs" is
    // accepted. The name with a NUL is joined from pieces because a plain literal would end at
    // that character. "dangling" has no existing target, so an existence check that follows links
    // would miss it.
    const QString cases[] = {
        "",           "/",       "//abs",     ".",
        "..",         "../x",    "a/../../x", "a/..",
        "a//b",       "a/./b",   "./a",       QString("x") + QChar(u'\0') + "y",
        "outLink/x",  "outLink", "fileLink",  "dangling",
        "dangling/x",
    };
    for (const QString& name : cases)
        EXPECT_EQ(OrvaneUtilities::safeLocalPath(folder, name), std::nullopt) << name.toStdString();
    // An empty folder is refused even with a harmless name.
    EXPECT_EQ(OrvaneUtilities::safeLocalPath("", "a"), std::nullopt);
}
