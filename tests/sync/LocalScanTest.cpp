/*
 * Runs whole synchronisation cycles over a scratch folder and a test service, and checks what the
 * daemon decides without letting it act. Tests arrange local files, remote objects and stored
 * states first, since a cycle starts from all three, then run the cycle and compare the recorded
 * calls with stored keys, hash counts or alerts. Recording sinks stand in for both change
 * appliers, so a decision leaves a "local:" or "server:" entry while disk and service stay as
 * arranged. A key decided in one cycle can therefore come up again in the next.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "services/OrvaneSyncDaemonFactory.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// The local scan and the remote filter, seen through what reaches the change appliers.
class LocalScanTest : public SyncDaemonFixture
{
protected:
    // The base fixture goes first because makeDaemon builds on it, and the recorder is attached
    // before a cycle can run, so that no decision is missed.
    void SetUp() override
    {
        SyncDaemonFixture::SetUp();
        m_daemon = makeDaemon();
        record(m_daemon);
    }

    // Takes the daemon as a parameter because the symbolic link test records one that it gets from
    // the account instead of m_daemon. The sinks capture this fixture, so they must not be called
    // after it is gone.
    void record(const OrvaneSyncDaemonPtr& daemon)
    {
        daemon->setChangeSinksForTesting(
            {[this](const QelOrvaneObjectPtr& object, const QString&, const QString&,
                    const QelOrvaneContainerPtr&) { add("local:" + object->name().value_or("")); },
             [this](const OrvaneLocalObjectState&, const QelOrvaneObjectPtr& object,
                    const QString&, const QString&, const QelOrvaneContainerPtr&) {
                 add("server:" + object->name().value_or(""));
             }});
    }

    void add(const QString& call)
    {
        std::lock_guard lock(m_callsLock);
        m_calls.append(call);
    }
    // Returns a sorted copy, so expected lists are written in sorted order, with "local:" before
    // "server:", and say nothing about the order in which the daemon decided.
    QStringList calls()
    {
        std::lock_guard lock(m_callsLock);
        QStringList sorted = m_calls;
        sorted.sort();
        return sorted;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_callsLock);
        m_calls.clear();
    }
    // The outer key "" holds the user's own containers; shared ones are stored under the sharer's
    // id. value() gives an empty map for an absent account or container, so having nothing stored
    // reads as an empty list.
    QStringList storedKeys() const
    {
        return m_daemon->storedLocalObjectStates().value("").value("orvane").keys();
    }

    OrvaneSyncDaemonPtr m_daemon;
    std::mutex m_callsLock;
    QStringList m_calls; // guarded by m_callsLock
};

TEST_F(LocalScanTest, HiddenNamesArePassedOverOnBothSides)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/.cache/blob"), "b"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/a/.b/c"), "c"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/visible"), "v"));
    m_service.putObject(kAnn, "orvane", ".cache/x", "x");
    m_service.putObject(kAnn, "orvane", "a/.b/c", "c");
    auto stored = m_daemon->storedLocalObjectStates();
    // A hidden entry is planted among the stored states as well, to show that the cycle drops it.
    // If it were still considered, a stored key could bring the hidden name back into the
    // decision.
    stored[""]["orvane"].insert(".cache", OrvaneLocalObjectState::localObjectStateWithHash({}, true));
    m_daemon->setStoredLocalObjectStates(stored);
    ASSERT_TRUE(runCycle(m_daemon));
    // "a" is expected although no test file is called that: writing a/.b/c created the folder, and
    // its own name is not hidden. What lies below .b is passed over.
    EXPECT_EQ(calls(), (QStringList{"server:a", "server:visible"}));
    EXPECT_EQ(storedKeys(), (QStringList{"a", "visible"}));
}

TEST_F(LocalScanTest, ANameStoredDecomposedIsKeyedComposed)
{
    const QString composed = QString::fromUtf8("caf\u00e9.txt");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // If both forms were equal, the rest of the test would pass without testing anything. The
    // composed name has one code point for the accented letter, the decomposed one has "e"
    // followed by U+0301.
    ASSERT_NE(composed, decomposed);
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/" + decomposed), "x"));
    // What lies below such a folder is found at its real path too, not where its key says.
    const QString folder = QString::fromUtf8("caf\u00e9");
    const QString realFolder = folder.normalized(QString::NormalizationForm_D);
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/" + realFolder + "/x"), "x"));
    ASSERT_TRUE(runCycle(m_daemon));
    // In the sorted list '.' (0x2E) comes before '/' (0x2F), so the file's entry precedes the one
    // for the folder's child.
    EXPECT_EQ(calls(), (QStringList{"server:" + folder, "server:" + composed,
                                    "server:" + folder + "/x"}));
    EXPECT_TRUE(m_daemon->currentLocalObjectStates().contains(local("orvane/" + decomposed)))
        << "the real path on disk";
}

TEST_F(LocalScanTest, AnUnchangedFileIsNotHashedAgain)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/same"), "same"));
    m_service.putObject(kAnn, "orvane", "same", "same");
    ASSERT_TRUE(runCycle(m_daemon)); // adopted: both sides agree
    const quint64 hashed = m_daemon->scanHashCountForTesting();
    EXPECT_EQ(hashed, 1u);
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(m_daemon->scanHashCountForTesting(), hashed);
    EXPECT_TRUE(calls().isEmpty());
    // The new content has 7 bytes against 4, so the two versions differ in length too and not just
    // in modification time.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/same"), "changed"));
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(m_daemon->scanHashCountForTesting(), hashed + 1);
    EXPECT_EQ(calls(), QStringList{"server:same"});
}

TEST_F(LocalScanTest, ASymbolicLinkSwitchesSynchronisationOff)
{
    OrvaneSyncDaemon::installFactory();
    const auto daemon = std::dynamic_pointer_cast<OrvaneSyncDaemon>(m_account->syncDaemon());
    // The factory instance is shared by the process, so it is reset as soon as the account has its
    // daemon; otherwise later tests would inherit it.
    OrvaneSyncDaemonFactory::setInstance(nullptr);
    ASSERT_TRUE(daemon);
    record(daemon);
    // The link sits one level down, so finding it takes a scan that goes into subfolders.
    QDir().mkpath(local("orvane/sub"));
    ASSERT_TRUE(QFile::link("/etc", local("orvane/sub/link")));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/file"), "f"));
    daemon->startDaemon();
    daemon->sync();
    ASSERT_TRUE(waitUntil([&] { return !daemon->daemonActive(); }));
    processEventsFor(50);
    EXPECT_FALSE(m_account->syncActive());
    EXPECT_EQ(alertTitles(), QStringList{"Sync Error"});
    EXPECT_EQ(alertTexts().front(), "Sync directory at '" + local("orvane") +
                                        "' contains symbolic links. Remove them and re-activate "
                                        "sync for account 'ann'.");
    // The plain file beside the link would be an upload in a normal cycle. That it was not handed
    // on shows that the link stops the whole cycle, not just its own entry.
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(LocalScanTest, UnreadableFilesAndPartialDownloadsAreLeftAlone)
{
    QDir().mkpath(local("orvane"));
    // A FIFO has no stored content to hash, and a plain blocking open for reading would wait for a
    // writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(local("orvane/pipe")).constData(), 0600), 0);
    auto stored = m_daemon->storedLocalObjectStates();
    // The stored hash makes "pipe" a known item. Were the scan simply to leave it out, known
    // before and absent now would look like a local deletion.
    stored[""]["orvane"].insert("pipe", OrvaneLocalObjectState::localObjectStateWithHash(QString(64, 'a'), false));
    // Below an unknown key nothing is decided either; a longer name beside it is.
    stored[""]["orvane"].insert(
        "pipe/below", OrvaneLocalObjectState::localObjectStateWithHash(QString(64, 'a'), false));
    m_daemon->setStoredLocalObjectStates(stored);
    // "pipes" starts with the letters of "pipe" but does not lie below it, so a prefix test
    // without the slash would wrongly hold it back.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/pipes"), "beside"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/big.bin.orvane-partial"), "p"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/big.bin.orvane-partial-validator"), "v"));
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(calls(), QStringList{"server:pipes"}) << "a failed hash must not read as a deletion";
    EXPECT_EQ(storedKeys(), (QStringList{"pipe", "pipe/below", "pipes"}));
    EXPECT_TRUE(m_daemon->syncIncomplete());
}

TEST_F(LocalScanTest, ObjectNamesThatLeaveTheFolderAreSkipped)
{
    // (A NUL cannot travel in a listing's XML: such a listing fails as unparsable.)
    const std::string names[] = {"../x", "/abs", "a//b", "ok"};
    for (const std::string& name : names)
        m_service.putObject(kAnn, "orvane", name, "data");
    ASSERT_TRUE(runCycle(m_daemon));
    const QStringList made = calls();
    EXPECT_TRUE(made.contains("local:ok"));
    EXPECT_FALSE(made.contains("local:../x"));
    // "/abs" and "a//b" stay inside the folder; "/abs" shares "abs"'s path with nothing here.
    for (const QString& call : made)
        EXPECT_FALSE(call.contains("..")) << call.toStdString();
    EXPECT_TRUE(m_daemon->syncIncomplete());
    // Joined to the container folder as it stands, "../x" would climb out and end up here, in the
    // sync root.
    EXPECT_FALSE(QFileInfo::exists(m_scratch.syncRoot() + "/x"));
}

TEST_F(LocalScanTest, TwoKeysOnOnePathDecideOnlyTheFirst)
{
    {
        SCOPED_TRACE("two paths made safe");
        // "/a" and "a" lead to the same local path. '/' (0x2F) sorts before 'a' (0x61), so "/a" is
        // decided and "a" is left, which makes the cycle incomplete.
        m_service.putObject(kAnn, "orvane", "/a", "one");
        m_service.putObject(kAnn, "orvane", "a", "two");
        ASSERT_TRUE(runCycle(m_daemon));
        EXPECT_EQ(calls(), QStringList{"local:/a"});
        EXPECT_TRUE(m_daemon->syncIncomplete());
    }
    {
        SCOPED_TRACE("a key where it forms its path, then the scan's composed key there");
        clearCalls();
        const QString decomposed = QString::fromUtf8("cafe\u0301");
        ASSERT_TRUE(SyncScratch::writeFile(local("orvane/" + decomposed), "x"));
        auto stored = m_daemon->storedLocalObjectStates();
        // The empty state just makes the decomposed key known. The scan reports the same file
        // under its composed key, which sorts later because 'e' (0x65) is below U+00E9, so the
        // stored key gets the path.
        stored[""]["orvane"].insert(decomposed, OrvaneLocalObjectState::localObjectState());
        m_daemon->setStoredLocalObjectStates(stored);
        ASSERT_TRUE(runCycle(m_daemon));
        // (The first case's "/a" is decided again.)
        EXPECT_EQ(calls(), (QStringList{"local:/a", "server:" + decomposed}))
            << "one file sent once";
        EXPECT_TRUE(m_daemon->syncIncomplete());
    }
}

TEST_F(LocalScanTest, AMissingOrEmptiedContainerFolderDeletesNothingOnTheServer)
{
    // Both passes use the same daemon and container. The second puts the file back first and
    // clears calls and alerts, so that front() below reads this pass's alert.
    for (const bool removeFolder : {true, false}) {
        SCOPED_TRACE(removeFolder ? "missing" : "emptied");
        clearCalls();
        m_prompt->clear();
        m_service.putObject(kAnn, "orvane", "kept.txt", "k");
        ASSERT_TRUE(SyncScratch::writeFile(local("orvane/kept.txt"), "k"));
        ASSERT_TRUE(runCycle(m_daemon)); // adopted
        ASSERT_EQ(storedKeys(), QStringList{"kept.txt"});
        if (removeFolder)
            QDir(local("orvane")).removeRecursively();
        else
            QFile::remove(local("orvane/kept.txt"));
        // An entry that is stored and on the server but gone from disk would normally be sent as a
        // deletion. Here the folder as a whole is missing or empty, and that is not taken as the
        // user's wish.
        ASSERT_TRUE(runCycle(m_daemon));
        EXPECT_TRUE(calls().isEmpty());
        EXPECT_TRUE(m_daemon->syncIncomplete());
        EXPECT_EQ(alertTitles(), QStringList{"Sync Error"});
        EXPECT_EQ(alertTexts().front(), "The folder '" + local("orvane") +
                                            "' is missing or empty; nothing in it was deleted on "
                                            "the server.");
        // The entry has to survive, because without it the next cycle would see the server's
        // object as a new one to download.
        EXPECT_EQ(storedKeys(), QStringList{"kept.txt"});
    }
}

} // namespace
