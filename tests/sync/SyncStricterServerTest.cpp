/*
 * Whole sync cycles run here against a test service whose replies are bent by injected faults or
 * by odd object names. The tests first set up both sides, and where a stored state matters they
 * let a clean cycle agree on it, because only an object known from before can be mistaken for a
 * deletion. The listing is then spoiled, one more cycle runs, and the files, objects, alerts and
 * logged requests are compared. Where the cause is removed afterwards, the same daemon has to
 * catch up by itself. The service's request log and the alerts accumulate, so counts are taken
 * after clearing or as differences.
 */
#include <string>

#include <QDir>
#include <QFileInfo>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// Whole cycles against a server stricter than the loopback service's default: listings
// with entries it cannot describe, smaller pages, no block hashmaps. Nothing is deleted on
// either side without proof, and what can sync still does.
class SyncStricterServerTest : public SyncEndToEndFixture
{
protected:
    // Requests that would change anything in the container.
    std::size_t writesTo(const std::string& container) const
    {
        // The target is matched by prefix, so a container whose name merely begins with the given
        // one would be counted too. The count covers the log since it was last cleared.
        std::size_t count = 0;
        for (const auto& logged : m_service.requests())
            if (logged.method != "GET" && logged.method != "HEAD" &&
                logged.target.rfind("/v1/u-ann/" + container, 0) == 0)
                ++count;
        return count;
    }
    // Matches a substring over all alerts so far, so callers in a loop subtract the count from
    // before. Passing the name with its quotes, as in "'other'", keeps longer names out.
    int alertsNaming(const QString& text) const { return int(alertTexts().filter(text).size()); }
};

TEST_F(SyncStricterServerTest, AnEntryWithoutAReadableHashIsNoDeletion)
{
    struct Case
    {
        const char* name;
        std::string listedHash;
    };
    // Each hash is unusable for a different reason: empty, the right 64 characters but not
    // hexadecimal, and hexadecimal but only 8 characters long.
    const Case cases[] = {
        {"no hash", ""},
        {"not hexadecimal", std::string(64, 'z')},
        {"too short", "0123abcd"},
    };
    const Place orvane = orvanePlace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = QStringLiteral("kept-%1").arg(c.name);
        const QString clash = QStringLiteral("clash-%1").arg(c.name);
        const QString fresh = QStringLiteral("fresh-%1").arg(c.name);
        putRemote(orvane, kept, "kept bytes......");
        const auto daemon = makeDaemon();
        // This clean cycle gives "kept" a stored state. Without it, an entry dropped from the
        // listing could not look like a deletion, and the test would prove nothing.
        ASSERT_TRUE(syncAndCheck(daemon));

        // The server's newest object meets a local file of the same name.
        putRemote(orvane, clash, "server's clash..");
        writeLocal(orvane, clash, "local clash.....");
        writeLocal(orvane, fresh, "fresh bytes.....");
        const int alertsBefore = alertsNaming("'orvane'");
        // With a count of -1 the fault stays until clearFaults(), so every listing request of the
        // cycle sees the bad hashes. "fresh" is not in the list and must upload normally.
        m_service.addFault({.method = "GET",
                            .path = "/v1/u-ann/orvane",
                            .count = -1,
                            .listedObjectHashes = {{kept.toStdString(), c.listedHash},
                                                   {clash.toStdString(), c.listedHash}}});
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_TRUE(daemon->syncIncomplete());
        // Two entries are unreadable, yet the container is reported once for the cycle.
        EXPECT_EQ(alertsNaming("'orvane'") - alertsBefore, 1);
        EXPECT_EQ(SyncScratch::readFile(localPath(orvane, kept)), "kept bytes......");
        EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", kept.toStdString()), "kept bytes......");
        EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", clash.toStdString()), "server's clash..");
        EXPECT_EQ(SyncScratch::readFile(localPath(orvane, clash)), "local clash.....");
        EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", fresh.toStdString()), "fresh bytes.....")
            << "the container's other entries still sync";

        // With the hashes back, the clash is a question and everything else in step.
        m_service.clearFaults();
        ASSERT_TRUE(syncAndCheck(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
    }
}

TEST_F(SyncStricterServerTest, PagesSmallerThanOursDoNotHideTheTail)
{
    const Place orvane = orvanePlace();
    // Zero padding to three digits makes name order equal number order: 7 becomes "n007", and the
    // 60 names run from n000 to n059.
    for (int i = 0; i < 60; ++i)
        putRemote(orvane, QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), "tail bytes");
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .pageLimit = 25});
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane"), 3u) << "25, 25 and the last 10";

    // Changes at the tail travel; nothing there is taken for a deletion.
    removeRemote(orvane, "n059");
    // With pages of 25, n050 is the first name of the third page, n059 was its last, and n070
    // sorts after everything. All three changes therefore lie beyond the second page.
    putRemote(orvane, "n070", "new at the end");
    writeLocal(orvane, "n050", "edited locally");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
    // The test does not clear the log between its cycles, so this covers the first one as well.
    EXPECT_EQ(requests("MOVE", "*") + requests("DELETE", "*"), 0u) << "nothing taken for deleted";
}

TEST_F(SyncStricterServerTest, AnUnreadableListingStopsOnlyItsContainer)
{
    struct Case
    {
        const char* name;
        std::string badName;
    };
    // The second name needs its explicit length of 8 (3 + 1 + 4): built from the literal alone,
    // the string would end at the NUL and be plain "bad".
    const Case cases[] = {
        {"control character", "bad\x01name"},
        {"NUL", std::string("bad\0name", 8)},
    };
    seedBobShares();
    m_service.putContainer(kAnn, "other", {.blockSize = kBlockSize});
    OrvaneSyncAccountsDictionary selection = ownAndShared();
    selection[QString()].insert(QStringLiteral("other"), {});
    const Place orvane = orvanePlace();
    const Place other{kAnn, "other", QStringLiteral("other")};
    const Place shared = bobReadPlace();
    putRemote(other, "kept", "kept in other...");
    writeLocal(other, "local", "local in other..");
    const auto daemon = makeDaemon(selection);
    ASSERT_TRUE(syncAndCheck(daemon));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives "con" and "NUL", so each case adds files of its own and the space in the first
        // label stays out of the names.
        const QString suffix = QString::fromLatin1(c.name).left(3);
        ASSERT_TRUE(m_service.putObject(kAnn, "other", c.badName, "unlistable"));
        removeLocal(other, "local"); // would go to the trash, were the listing readable
        putRemote(orvane, "mine-" + suffix, "own container...");
        putRemote(shared, "ro/theirs-" + suffix, "share...........");
        // Cleared after the preparations, so that writesTo() below sees only what the cycle sends.
        m_service.clearRequests();
        const int alertsBefore = alertsNaming("'other'");
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_TRUE(daemon->syncIncomplete());
        EXPECT_EQ(alertsNaming("'other'") - alertsBefore, 1);
        EXPECT_EQ(writesTo("other"), 0u);
        EXPECT_EQ(SyncScratch::readFile(localPath(other, "kept")), "kept in other...");
        // The local deletion is held back: the object is still on the server although its file is
        // gone.
        EXPECT_EQ(m_service.objectBytes(kAnn, "other", "local"), "local in other..");
        EXPECT_EQ(SyncScratch::readFile(localPath(orvane, "mine-" + suffix)), "own container...");
        EXPECT_EQ(SyncScratch::readFile(localPath(shared, "ro/theirs-" + suffix)),
                  "share...........");

        // Readable again: the deletion goes out as usual.
        m_service.removeObject(kAnn, "other", c.badName);
        ASSERT_TRUE(syncAndCheck(daemon));
        // Puts the file back and agrees on it again, since the next case starts by deleting it.
        writeLocal(other, "local", "local in other..");
        ASSERT_TRUE(syncAndCheck(daemon));
    }
}

TEST_F(SyncStricterServerTest, AServerWithoutBlockHashmapsIsToldAndGetsNothing)
{
    const Place orvane = orvanePlace();
    putRemote(orvane, "there", "on the server...");
    writeLocal(orvane, "here", "on this machine.");
    m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .withoutBlockHeaders = true});
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_TRUE(daemon->syncIncomplete());
    EXPECT_EQ(alertTexts()
                  .filter("the server does not offer block hashmaps; orvane is not synchronised")
                  .size(),
              1);
    // Neither direction moves: "here" is not uploaded, and the next checks show "there" not
    // downloaded and the local file untouched.
    EXPECT_EQ(writesTo("orvane"), 0u);
    EXPECT_FALSE(QFileInfo::exists(localPath(orvane, "there")));
    EXPECT_EQ(SyncScratch::readFile(localPath(orvane, "here")), "on this machine.");

    m_service.clearFaults();
    ASSERT_TRUE(syncAndCheck(daemon));
}

TEST_F(SyncStricterServerTest, SmallerPagesOfTheTrashDoNotMakeTakenNamesLookFree)
{
    // "gone" is taken in the trash, after more names than one of the server's pages holds.
    for (int i = 0; i < 12; ++i)
        m_service.putObject(kAnn, "trash",
                            QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                            "older trash.....");
    // After a00 to a11 this is the 13th name. In pages of 5 it comes on the third one (5, 5, 3),
    // so reading only the first page would make "gone" look free.
    m_service.putObject(kAnn, "trash", "gone", "trashed before..");
    const Place orvane = orvanePlace();
    putRemote(orvane, "gone", "deleted now.....");
    putRemote(orvane, "stays", "so that the folder is not empty");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));

    // Added after the first cycle, so the small pages apply to the cycle that has to move "gone"
    // to the trash.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/trash", .count = -1, .pageLimit = 5});
    removeLocal(orvane, "gone");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "gone"), "trashed before..")
        << "the older trashed file keeps its name";
}
