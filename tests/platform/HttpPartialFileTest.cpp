// A download into a folder other local users can write: whatever they plant at the partial
// file's name, or at the destination, never makes the download write or continue a file that
// is not the one it made, nor leaves the destination a link.
#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/http/HttpPartialFile.h"
#include "platform/http/HttpRequest.h"
#include "support/ScriptedReplyServer.h"
#include "support/TestUtil.h"

namespace {
// Replaces whatever the file held, and reports success only if all bytes were taken.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool isLink(const QString& path)
{
    // lstat() looks at the link itself, where stat() would follow it. QFileInfo::exists() follows
    // links as well and misses one whose target is gone, so the checks for leftovers ask both.
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The length is given apart from the body: a larger one announces bytes that never come, which
// makes a broken transfer. Extra headers must each end in a line break, as they are put straight
// in front of "Connection". The ETag is the same in every reply, so the object counts as unchanged
// between attempts.
QByteArray reply(const QByteArray& status, const QByteArray& body, qsizetype length,
                 const QByteArray& headers = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nETag: \"v1\"\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

bool hasHeader(const QByteArray& head, const QByteArray& name)
{
    // The newline ties the match to the start of a line and the colon to the end of the name, so
    // "Range" is not found inside "If-Range".
    return head.toLower().contains("\n" + name.toLower() + ":");
}

// A download folder anyone may write, and a file of the user's outside it that a planted
// link aims at.
struct SharedFolder
{
    // Members are set up in the order they are declared, and each path builds on one above it, so
    // this order has to stay.
    QTemporaryDir root;
    QString folder = root.filePath("shared");
    QString victim = root.filePath("victim");
    QString destination = folder + "/object";
    // This name and the next must be the ones the download itself uses, or the planted files would
    // lie where it never looks.
    QString partial = destination + ".orvane-partial";
    QString validator = destination + ".orvane-partial-validator";

    SharedFolder()
    {
        // The umask limits the mode that mkpath() gives, so the folder is opened to everyone by
        // chmod() afterwards.
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        writeFile(victim, "the user's other file");
    }
};

const QByteArray kObject = QByteArray(50000, 'o');
} // namespace

TEST(HttpPartialFile, ANameAlreadyPlantedIsNeverWrittenThrough)
{
    struct Case
    {
        const char* label;
        std::function<void(const SharedFolder&)> plant;
    };
    const Case cases[] = {
        {"link at the partial name",
         [](const SharedFolder& s) { ASSERT_TRUE(QFile::link(s.victim, s.partial)); }},
        {"hard link at the partial name",
         [](const SharedFolder& s) {
             // A hard link is an ordinary file to lstat(), with the same content as the victim.
             // Opening it for writing would change the user's file without any link being
             // followed.
             ASSERT_EQ(::link(QFile::encodeName(s.victim).constData(),
                              QFile::encodeName(s.partial).constData()),
                       0);
         }},
        {"link at the destination",
         [](const SharedFolder& s) { ASSERT_TRUE(QFile::link(s.victim, s.destination)); }},
        {"links at the partial name and the validator name",
         [](const SharedFolder& s) {
             ASSERT_TRUE(QFile::link(s.victim, s.partial));
             ASSERT_TRUE(QFile::link(s.victim, s.validator));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SharedFolder shared;
        // Planted before the request is made, so the download meets the name already taken.
        c.plant(shared);
        ScriptedReplyServer server({reply("200 OK", kObject, kObject.size())});
        auto r = HttpRequest::create(server.url("/c/object"));
        r->setDownloadDestinationPath(shared.destination);
        // Resuming is allowed, so a planted partial file could be taken for the rest of an earlier
        // attempt.
        r->setAllowResumeForFileDownloads(true);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
        EXPECT_EQ(fileBytes(shared.victim), "the user's other file");
        // A link at the destination has to be replaced by the new file itself, not written
        // through.
        EXPECT_FALSE(isLink(shared.destination));
        // Compared inside EXPECT_TRUE, which keeps the 50000 bytes out of a failure message.
        EXPECT_TRUE(fileBytes(shared.destination) == kObject);
        EXPECT_FALSE(QFileInfo::exists(shared.partial) || isLink(shared.partial));
    }
}

// The first attempt breaks off and leaves a partial file and its validator, the row changes the
// folder, and a copy of the request tries again. Only the untouched folder may lead to a resumed
// download; in the other rows the object is fetched anew. The final file must be the same either
// way.
TEST(HttpPartialFile, AKeptPartialFileIsContinuedOnlyWhileItIsTheOneMade)
{
    // The first reply stops after this many of the 50000 bytes. The range 20000-49999 in the
    // second reply follows from it and has to change with it.
    constexpr qsizetype kKept = 20000;
    struct Case
    {
        const char* label;
        // Changes the folder between the interrupted attempt and the next one.
        std::function<void(const SharedFolder&)> tamper;
        // True if the second attempt should ask for the missing rest, false if it should start
        // from the first byte.
        bool resumes;
    };
    // A validator that holds nothing but the ETag says nothing about which file it belongs to, so
    // that row starts over even though the partial file was left alone.
    const Case cases[] = {
        {"left alone", [](const SharedFolder&) {}, true},
        {"partial file replaced by a link",
         [](const SharedFolder& s) {
             QFile::remove(s.partial);
             ASSERT_TRUE(QFile::link(s.victim, s.partial));
         },
         false},
        {"partial file replaced by a hard link to another file",
         [](const SharedFolder& s) {
             // The swapped file is of the ordinary kind, so a look at its type is not enough to
             // notice the change.
             QFile::remove(s.partial);
             ASSERT_EQ(::link(QFile::encodeName(s.victim).constData(),
                              QFile::encodeName(s.partial).constData()),
                       0);
         },
         false},
        {"partial file replaced by a FIFO",
         [](const SharedFolder& s) {
             QFile::remove(s.partial);
             // A plain open of a FIFO can block until another process opens the other end, so this
             // row would also show a download that hangs.
             ASSERT_EQ(::mkfifo(QFile::encodeName(s.partial).constData(), 0666), 0);
         },
         false},
        {"validator from before the file's identity was recorded",
         [](const SharedFolder& s) { ASSERT_TRUE(writeFile(s.validator, "\"v1\"")); }, false},
        {"validator replaced by a link",
         [](const SharedFolder& s) {
             // The planted text carries the ETag the server sends, which alone must not be enough
             // to resume.
             ASSERT_TRUE(writeFile(s.root.filePath("planted"), "\"v1\"\n1 1\n"));
             QFile::remove(s.validator);
             ASSERT_TRUE(QFile::link(s.root.filePath("planted"), s.validator));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SharedFolder shared;
        // One reply for each attempt, in order. The second fits what the row expects to be asked:
        // the remaining 30000 bytes as a 206, or the whole object as a 200.
        ScriptedReplyServer server({
            reply("200 OK", kObject.left(kKept), kObject.size()), // dropped early
            c.resumes ? reply("206 Partial Content", kObject.mid(kKept), kObject.size() - kKept,
                              "Content-Range: bytes 20000-49999/50000\r\n")
                      : reply("200 OK", kObject, kObject.size()),
        });
        auto interrupted = HttpRequest::create(server.url("/c/object"));
        interrupted->setDownloadDestinationPath(shared.destination);
        interrupted->setAllowResumeForFileDownloads(true);
        interrupted->startSynchronous();
        ASSERT_TRUE(interrupted->error());
        // Checked before the folder is changed, because without kept bytes there would be nothing
        // to resume and the row would prove little.
        ASSERT_EQ(fileBytes(shared.partial).size(), kKept);
        c.tamper(shared);

        // The destination and the permission to resume are not set again, so they have to come
        // along with the copy.
        auto again = interrupted->copy();
        again->startSynchronous();
        ASSERT_FALSE(again->error()) << again->error()->description.toStdString();
        const auto heads = server.requestHeads();
        // Stops here if an attempt is missing, since the next line reads the second entry.
        ASSERT_EQ(heads.size(), 2u);
        EXPECT_EQ(hasHeader(heads[1], "Range"), c.resumes);
        EXPECT_EQ(fileBytes(shared.victim), "the user's other file");
        EXPECT_FALSE(isLink(shared.destination));
        EXPECT_TRUE(fileBytes(shared.destination) == kObject);
        EXPECT_FALSE(QFileInfo::exists(shared.partial) || isLink(shared.partial));
        // The validator must go along with the partial file once the download succeeds, even if a
        // link has taken its place.
        EXPECT_FALSE(QFileInfo::exists(shared.validator) || isLink(shared.validator));
    }
}

TEST(HttpPartialFile, ALinkPutInPlaceOfTheFinishedFileIsNeverMovedOntoTheDestination)
{
    SharedFolder shared;
    // Filled in by create() and handed to moveOnto(), which can then tell whether the path still
    // names the file that was made.
    HttpPartialFile::Identity identity;
    std::FILE* file = HttpPartialFile::create(shared.partial, &identity);
    ASSERT_TRUE(file);
    std::fclose(file);
    ASSERT_TRUE(writeFile(shared.destination, "the user's old copy"));
    // The swap falls between finishing the file and moving it, with the file already closed.
    QFile::remove(shared.partial);
    ASSERT_TRUE(QFile::link(shared.victim, shared.partial));

    QString reason;
    // A bare rename() would move the link itself onto the destination, so the path has to be
    // checked against the identity first.
    EXPECT_FALSE(HttpPartialFile::moveOnto(shared.partial, identity, shared.destination, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(isLink(shared.destination));
    // The refusal must come before the destination is touched, so the old copy stays whole.
    EXPECT_EQ(fileBytes(shared.destination), "the user's old copy");
}
