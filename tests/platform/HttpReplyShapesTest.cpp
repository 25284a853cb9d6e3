// Replies the storage service never gives, from a scripted local server: a server that
// ignores If-Range, header bytes that are not UTF-8, a HEAD of a huge object; and what a
// header of blanks puts on the wire.
#include <random>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/UserDefaults.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpTransfer.h"
#include "support/ScriptedReplyServer.h"
#include "support/TestUtil.h"

namespace {
// The generator is seeded with a fixed number, so a given seed yields the same bytes on each run
// and a failure can be repeated. Two seeds stand for two versions of one object.
QByteArray randomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// The value of a request header in a received head; none when absent.
std::optional<QByteArray> headerIn(const QByteArray& head, const QByteArray& name)
{
    // Splitting at the line feed leaves a carriage return at the end of each line, which the
    // trimming takes off along with blanks.
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The colon takes part in the comparison, so a longer name that begins with the same
        // letters does not match. Asking for Range does not find If-Range either, because the
        // match is tied to the start of the line.
        if (trimmed.toLower().startsWith(name.toLower() + ':'))
            return trimmed.mid(name.size() + 1).trimmed();
    }
    // None means the header was not sent. A header sent without a value gives an empty QByteArray
    // instead, and the test of blank headers depends on that difference.
    return std::nullopt;
}
} // namespace

// The server plays three replies: a 200 cut short, a 206 sent without regard to If-Range, and a
// whole 200. The client has to compare the validator of the 206 with the one saved beside the
// partial file. If it differs or is absent, the client drops the 206 and asks again for the whole
// object.
TEST(HttpReplyShapes, ResumeThatAServerAnswersForAnotherVersionStartsOver)
{
    constexpr qsizetype kSize = 100000;
    constexpr qsizetype kKept = 40000;
    const QByteArray first = randomBytes(kSize, 1);
    const QByteArray second = randomBytes(kSize, 2);
    // The length is passed apart from the body so that a reply can promise more than it delivers.
    // The first one announces 100000 bytes and closes after 40000, which the client sees as an
    // interrupted download.
    auto reply = [](const QByteArray& status, const QByteArray& headers, const QByteArray& body,
                    qsizetype length) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" +
               headers + "Connection: close\r\n\r\n" + body;
    };
    // The numbers repeat kKept and kSize as text: bytes 40000 to 99999 are the 60000 that the
    // second reply carries. Changing either constant means changing this line too.
    const QByteArray range = "Content-Range: bytes 40000-99999/100000\r\n";
    struct Case
    {
        const char* label;
        QByteArray firstValidator;  // header lines of the interrupted reply
        QByteArray resumeValidator; // of the 206 that the server sends whatever If-Range said
        // The value alone, without the header name; an entity tag keeps its quotes.
        QByteArray sentAsIfRange;
        bool resumes;
    };
    const Case cases[] = {
        {"same ETag", "ETag: \"v1\"\r\n", "ETag: \"v1\"\r\n", "\"v1\"", true},
        {"other ETag", "ETag: \"v1\"\r\n", "ETag: \"v2\"\r\n", "\"v1\"", false},
        {"no validator in the 206", "ETag: \"v1\"\r\n", "", "\"v1\"", false},
        {"other Last-Modified", "Last-Modified: Mon, 28 Dec 2026 10:00:00 GMT\r\n",
         "Last-Modified: Tue, 29 Dec 2026 10:00:00 GMT\r\n", "Mon, 28 Dec 2026 10:00:00 GMT",
         false},
        {"ETag where the partial file had Last-Modified",
         "Last-Modified: Mon, 28 Dec 2026 10:00:00 GMT\r\n", "ETag: \"v2\"\r\n",
         "Mon, 28 Dec 2026 10:00:00 GMT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // When the validators disagree, the tail comes from the second version. A client that
        // appended it would end up with 40000 bytes of one version and 60000 of the other, which
        // the last comparison detects.
        const QByteArray& resumed = c.resumes ? first : second;
        ScriptedReplyServer server({
            reply("200 OK", c.firstValidator, first.left(kKept), kSize), // dropped early
            reply("206 Partial Content", range + c.resumeValidator, resumed.mid(kKept),
                  kSize - kKept),
            reply("200 OK", c.resumeValidator, second, kSize),
        });
        QTemporaryDir dir;
        const QString destination = dir.filePath("file");

        auto interrupted = HttpRequest::create(server.url("/c/file"));
        interrupted->setDownloadDestinationPath(destination);
        interrupted->setAllowResumeForFileDownloads(true);
        interrupted->startSynchronous();
        ASSERT_TRUE(interrupted->error());

        // The copy has the same destination and still allows resuming, so it finds what the first
        // attempt left behind.
        auto again = interrupted->copy();
        again->startSynchronous();
        ASSERT_FALSE(again->error()) << again->error()->description.toStdString();
        const auto heads = server.requestHeads();
        ASSERT_GE(heads.size(), 2u);
        EXPECT_EQ(headerIn(heads[1], "Range"), "bytes=40000-");
        EXPECT_EQ(headerIn(heads[1], "If-Range"), c.sentAsIfRange);
        if (c.resumes) {
            EXPECT_EQ(again->responseStatusCode(), 206);
            // An accepted 206 ends the exchange, and the third scripted reply is not asked for.
            EXPECT_EQ(heads.size(), 2u);
            EXPECT_TRUE(fileBytes(destination) == first);
        } else {
            EXPECT_EQ(again->responseStatusCode(), 200);
            ASSERT_EQ(heads.size(), 3u);
            // The repeated request must be for the whole object. With a Range header it would
            // invite another part of a version that does not fit the kept bytes.
            EXPECT_FALSE(headerIn(heads[2], "Range"));
            EXPECT_TRUE(fileBytes(destination) == second) << "two versions spliced";
        }
        // Neither the partial bytes nor their validator may outlive a success, or a later download
        // to this path could try to resume from them.
        EXPECT_FALSE(QFile::exists(destination + ".orvane-partial"));
        EXPECT_FALSE(QFile::exists(destination + ".orvane-partial-validator"));
    }
}

// A lone 0xE9 is no valid UTF-8, and 0xFF never occurs in it. The folded header has its bad byte
// on the continuation line, which must make the whole value unreadable, including the "a" before
// it. Such headers are left out one by one, while the reply itself still succeeds.
TEST(HttpReplyShapes, HeaderBytesThatAreNotUtf8ReadAsNone)
{
    ScriptedReplyServer server({"HTTP/1.1 200 OK\r\n"
                                "Content-Length: 2\r\n"
                                "X-Object-Meta-Latin1: caf\xe9\r\n"
                                "X-Bad-Name-\xff: v\r\n"
                                "X-Object-Meta-Folded: a\r\n"
                                " b\xff\r\n"
                                "X-Object-Meta-Good: caf\xc3\xa9\r\n"
                                "Connection: close\r\n\r\nok"});
    auto r = HttpRequest::create(server.url("/c/o"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseHeader("X-Object-Meta-Latin1"), std::nullopt);
    EXPECT_EQ(r->responseHeader("X-Object-Meta-Folded"), std::nullopt);
    EXPECT_EQ(r->responseHeader("X-Object-Meta-Good"), QString::fromUtf8("caf\xc3\xa9"));
    // The header with the bad name cannot be asked for by name, so the listing is searched for the
    // replacement character that a lossy conversion would leave.
    for (const auto& [name, value] : r->responseHeaders().fields()) {
        EXPECT_FALSE(name.contains(QChar::ReplacementCharacter)) << name.toStdString();
        EXPECT_FALSE(value.contains(QChar::ReplacementCharacter)) << name.toStdString();
    }
    EXPECT_EQ(r->responseData(), "ok");
}

// The announced 5000000000 bytes do not fit in 32 bits and are not going to follow, because a
// reply to HEAD has no body.
TEST(HttpReplyShapes, HeadOfAHugeObjectReservesNothingForABody)
{
    ScriptedReplyServer server({"HTTP/1.1 200 OK\r\n"
                                "Content-Length: 5000000000\r\n"
                                "Connection: close\r\n\r\n"});
    auto head = HttpRequest::create(server.url("/c/huge"));
    head->setRequestMethod("HEAD");
    head->startSynchronous();
    ASSERT_FALSE(head->error()) << head->error()->description.toStdString();
    EXPECT_EQ(head->responseHeader("Content-Length"), "5000000000");
    // The size would be zero even if memory had been set aside; the capacity shows that none was.
    EXPECT_EQ(head->responseData().capacity(), 0);
}

// A dropped header would make headerIn return none, which is not equal to an empty value, so the
// check proves that all three names were sent.
TEST(HttpReplyShapes, HeaderOfBlanksOnlyIsSent)
{
    ScriptedReplyServer server({"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"});
    auto r = HttpRequest::create(server.url("/c/o"));
    r->setRequestMethod("POST");
    r->addRequestHeader("X-Object-Meta-Spaces", "   ");
    r->addRequestHeader("X-Object-Meta-Tab", "\t");
    r->addRequestHeader("X-Object-Meta-Empty", "");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
    const auto heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 1u);
    // Blanks around a value are no part of it on the wire: the receiver reads an empty value.
    for (const char* name : {"X-Object-Meta-Spaces", "X-Object-Meta-Tab", "X-Object-Meta-Empty"})
        EXPECT_EQ(headerIn(heads[0], name), QByteArray()) << name;
}

TEST(HttpReplyShapes, AReplyHeldInMemoryIsRefusedPastTheLimit)
{
    const QByteArray body(2000, 'x');
    const QByteArray sized =
        "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n" + body;
    // Without a length the size shows only as the bytes come in, so the limit has to be applied
    // while reading as well.
    const QByteArray unsized = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    const QByteArray errorPage =
        "HTTP/1.1 500 Oops\r\nContent-Length: 2000\r\nConnection: close\r\n\r\n" + body;
    // Says more than the default allows, and sends next to nothing.
    const QByteArray huge = "HTTP/1.1 200 OK\r\nContent-Length: " +
                            QByteArray::number(HttpTransfer::kDefaultReplyMemoryLimit + 1) +
                            "\r\nConnection: close\r\n\r\nxx";
    struct Case
    {
        const char* label;
        // The limit is inclusive: the body of 2000 bytes passes at 2000 and is refused at 1999.
        // With -1 the default applies, so one byte more than the default is still refused.
        std::optional<double> limit; // the user default; none: unset
        QByteArray reply;
        bool toFile;
        bool refused;
    };
    const Case cases[] = {
        {"within the limit", 2000, sized, false, false},
        {"sized past the limit", 1999, sized, false, true},
        {"unsized past the limit", 1000, unsized, false, true},
        {"an error page past the limit", 1000, errorPage, false, true},
        {"a download's file is not bounded", 1000, sized, true, false},
        {"the default", std::nullopt, huge, false, true},
        {"a limit that is no number of bytes", -1.0, huge, false, true},
    };
    UserDefaults& defaults = UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.limit)
            defaults.setDouble(HttpTransfer::kReplyMemoryLimitKey, *c.limit);
        else
            defaults.remove(HttpTransfer::kReplyMemoryLimitKey);
        ScriptedReplyServer server({c.reply});
        QTemporaryDir dir;
        auto r = HttpRequest::create(server.url("/c/o"));
        if (c.toFile) r->setDownloadDestinationPath(dir.filePath("o"));
        r->startSynchronous();
        if (c.refused) {
            ASSERT_TRUE(r->error());
            // The wording tells a refusal from other failures. The huge reply delivers two bytes
            // of what it promised, so without the limit it would fail as well, but as a transfer
            // cut short.
            EXPECT_TRUE(r->error()->description.contains("larger than"))
                << r->error()->description.toStdString();
            EXPECT_TRUE(r->responseData().isEmpty());
        } else {
            ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
            EXPECT_EQ(c.toFile ? fileBytes(dir.filePath("o")) : r->responseData(), body);
        }
    }
    // The standard defaults are shared by the whole process, so a limit left set would reach the
    // tests that run after this one.
    defaults.remove(HttpTransfer::kReplyMemoryLimitKey);
}
