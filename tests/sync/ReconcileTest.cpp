/*
 * Checks how a cycle reconciles a key from three sides: the local item, the server's object, and
 * the state stored when both last agreed. The outcome shows up as a recorded sink call, a question
 * to the user, or a silent change to the stored states. As the sinks just record, disk and service
 * stay as arranged and one conflict can be put through several cycles. Stored states must be set
 * before the cycle, and a stored file state must be made while that version is on disk, since it
 * carries a snapshot of the file.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/UserPrompt.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// The contents are 4, 11 and 17 bytes long, so replacing one with another changes the file's size
// as well as its hash.
const QByteArray kF0 = "zero";
const QByteArray kF1 = "one, longer";
const QByteArray kF2 = "two, longer still";

// The reconciliation against recording sinks: what it hands to the two change appliers,
// and what it asks, for items set up on three sides.
class ReconcileTest : public SyncDaemonFixture
{
protected:
    // Filled by position in the sinks, so the order of the fields matters.
    struct Call
    {
        QString side; // "local" (apply the server's side here) or "server"
        QString name;
        // These two flags mean something in "server" calls alone; the local sink receives no local
        // state and records false for both.
        bool localExists = false;
        bool localIsDirectory = false;
        // Without a value in a "local" call, the server has no such object and the change to apply
        // is a deletion.
        std::optional<QString> objectHash;
        std::optional<QString> contentType;
    };

    void SetUp() override
    {
        SyncDaemonFixture::SetUp();
        // Answer 2 picks the third button, "Do nothing", so a conflict leaves a question and no
        // sink call unless a test sets another answer.
        m_prompt->setDefaultAnswer(2);
        m_daemon = makeDaemon();
        m_daemon->setChangeSinksForTesting(
            {[this](const QelOrvaneObjectPtr& object, const QString&, const QString&,
                    const QelOrvaneContainerPtr&) {
                 std::lock_guard lock(m_callsLock);
                 m_calls.push_back({"local", object->name().value_or(""), false, false,
                                    object->objectHash(), object->contentType()});
             },
             [this](const OrvaneLocalObjectState& state, const QelOrvaneObjectPtr& object,
                    const QString&, const QString&, const QelOrvaneContainerPtr&) {
                 std::lock_guard lock(m_callsLock);
                 m_calls.push_back({"server", object->name().value_or(""), state.exists(),
                                    state.isDirectory(), object->objectHash(),
                                    object->contentType()});
             }});
    }

    // Hashes through the daemon's own code with the fixture's block size, so expected values are
    // formed in the same way as scanned ones. The bytes go to a scratch folder of their own, which
    // keeps the helper file out of the synchronised tree. Dereferencing the result requires that
    // hashing succeeded.
    static QString hashOf(const QByteArray& bytes)
    {
        SyncScratch scratch;
        const QString path = scratch.path("h");
        SyncScratch::writeFile(path, bytes);
        return *OrvaneLocalObjectState::localObjectStateWithFile(path, "sha256", kBlockSize).hash();
    }

    // A directory takes precedence over bytes. With neither, nothing is created, which is how a
    // row says that the server lacks the object; an empty but present byte array would still make
    // an object.
    void putRemote(const QString& name, const std::optional<QByteArray>& bytes, bool directory)
    {
        if (directory)
            m_service.putDirectory(kAnn, "orvane", name.toStdString());
        else if (bytes)
            m_service.putObject(kAnn, "orvane", name.toStdString(), bytes->toStdString());
    }

    // The daemon hands out and takes back the whole map, so one entry is changed by reading
    // everything, inserting and writing it back. That keeps the entries stored earlier; the same
    // name replaces its old entry.
    void store(const QString& name, const OrvaneLocalObjectState& state)
    {
        auto states = m_daemon->storedLocalObjectStates();
        states[""]["orvane"].insert(name, state);
        m_daemon->setStoredLocalObjectStates(states);
    }

    // A stored file state for the file now at the path (its snapshot matches).
    OrvaneLocalObjectState storedFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = local("orvane/" + name);
        // EXPECT is used because a failing ASSERT returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(SyncScratch::writeFile(path, bytes));
        OrvaneLocalObjectState state;
        // The file is already on disk here because the snapshot must describe it. Tests that
        // overwrite the file afterwards thereby turn it into a local change against the stored
        // version.
        state.setFilePath(path);
        state.setHash(hashOf(bytes));
        return state;
    }

    // Returns every call for the name, so a test can tell one decision from a repeated one by the
    // size, and no decision by an empty result.
    std::vector<Call> callsFor(const QString& name)
    {
        std::lock_guard lock(m_callsLock);
        std::vector<Call> result;
        for (const Call& call : m_calls)
            if (call.name == name) result.push_back(call);
        return result;
    }
    // Keeps the order in which the sinks were called; the key order test depends on that.
    std::vector<Call> calls()
    {
        std::lock_guard lock(m_callsLock);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_callsLock);
        m_calls.clear();
    }

    // The contains() check keeps a missing entry apart from an empty state. value() alone would
    // return a default state for both, and a dropped entry could not be told from a kept one.
    std::optional<OrvaneLocalObjectState> storedOf(const QString& name) const
    {
        const auto states = m_daemon->storedLocalObjectStates().value("").value("orvane");
        if (!states.contains(name)) return std::nullopt;
        return states.value(name);
    }

    QStringList questionTexts() const
    {
        QStringList texts;
        for (const auto& question : m_prompt->questions())
            texts.append(question.text);
        return texts;
    }

    OrvaneSyncDaemonPtr m_daemon;
    std::mutex m_callsLock;
    std::vector<Call> m_calls; // guarded by m_callsLock
};

enum class Side
{
    None,
    F0,
    F1,
    F2,
    Dir,
};
// Upload and Download name the direction in which a change travels, so they include deletions: a
// file removed locally is an Upload, an object removed from the server a Download.
enum class Expect
{
    Upload,
    Download,
    Adopt,
    AdoptDirectory,
    Dropped,
    Nothing,
    AskBoth,
    AskDeletedFromServer,
    AskDeletedLocally,
};

// All rows share one cycle, so their names must differ: a row's name is its key, its path and its
// trace label. The first loop arranges the sides, the second checks the outcome.
TEST_F(ReconcileTest, ThreeWayTable)
{
    struct Row
    {
        const char* name;
        Side local;
        Side remote;
        Side stored; // None: no entry; F0 and Dir: as named; F1 stands for "key only"
        Expect expect;
    };
    // Rows follow from comparing both sides with the stored one. In "deleted-local" the server
    // still has the stored F0 and the disk has nothing, so just the local side changed and its
    // deletion is sent. In "changed-different" F1 and F2 both differ from F0, so the user is
    // asked. In "changed-same" both sides moved to F1, so it is adopted without a transfer.
    const Row rows[] = {
        {"added-local", Side::F1, Side::None, Side::None, Expect::Upload},
        {"added-remote", Side::None, Side::F1, Side::None, Expect::Download},
        {"added-same", Side::F1, Side::F1, Side::None, Expect::Adopt},
        {"added-different", Side::F1, Side::F2, Side::None, Expect::AskBoth},
        {"changed-local", Side::F1, Side::F0, Side::F0, Expect::Upload},
        {"changed-remote", Side::F0, Side::F1, Side::F0, Expect::Download},
        {"changed-same", Side::F1, Side::F1, Side::F0, Expect::Adopt},
        {"changed-different", Side::F1, Side::F2, Side::F0, Expect::AskBoth},
        {"deleted-local", Side::None, Side::F0, Side::F0, Expect::Upload},
        {"deleted-remote", Side::F0, Side::None, Side::F0, Expect::Download},
        {"deleted-both", Side::None, Side::None, Side::F0, Expect::Dropped},
        {"changed-local-deleted-remote", Side::F1, Side::None, Side::F0,
         Expect::AskDeletedFromServer},
        {"deleted-local-changed-remote", Side::None, Side::F1, Side::F0,
         Expect::AskDeletedLocally},
        {"dir-all", Side::Dir, Side::Dir, Side::Dir, Expect::Nothing},
        {"dir-added-both", Side::Dir, Side::Dir, Side::None, Expect::AdoptDirectory},
        {"dir-over-stored-file", Side::Dir, Side::Dir, Side::F0, Expect::AdoptDirectory},
        {"dir-was-file", Side::Dir, Side::F0, Side::F0, Expect::Upload},
        {"dir-remote-file", Side::Dir, Side::F1, Side::Dir, Expect::Download},
        {"file-was-dir", Side::F1, Side::Dir, Side::Dir, Expect::Upload},
        {"dir-remote-changed", Side::Dir, Side::F1, Side::F0, Expect::AskBoth},
        {"key-only", Side::None, Side::None, Side::F1, Expect::Dropped},
    };
    // None and Dir both give no bytes; the directory case reaches putRemote through its separate
    // flag.
    const auto bytesOf = [](Side side) -> std::optional<QByteArray> {
        switch (side) {
        case Side::F0: return kF0;
        case Side::F1: return kF1;
        case Side::F2: return kF2;
        default: return std::nullopt;
        }
    };
    for (const Row& row : rows) {
        const QString name = row.name;
        const QString path = local("orvane/" + name);
        putRemote(name, bytesOf(row.remote), row.remote == Side::Dir);
        // The stored side is arranged before the local one because making its state puts the
        // stored version on disk. The steps after this turn that into the row's local side.
        if (row.stored == Side::F0) {
            store(name, storedFile(name, kF0));
        } else if (row.stored == Side::Dir) {
            QDir().mkpath(path);
            auto state = OrvaneLocalObjectState::localObjectStateWithHash({}, true);
            state.setFilePath(path);
            store(name, state);
        } else if (row.stored == Side::F1) {
            store(name, OrvaneLocalObjectState::localObjectState());
        }
        // Removes what the stored step left if the row wants something else; for "deleted-local"
        // that is the F0 file. Where the local side is F0 as well, the file is not touched, so its
        // snapshot still matches and it counts as unchanged.
        QFileInfo info(path);
        if (info.isDir() && row.local != Side::Dir)
            QDir(path).removeRecursively();
        else if (info.isFile() && row.local != Side::F0)
            QFile::remove(path);
        if (row.local == Side::Dir) {
            QDir().mkpath(path);
        } else if (row.local != Side::None && row.local != Side::F0) {
            ASSERT_TRUE(SyncScratch::writeFile(path, *bytesOf(row.local)));
        } else if (row.local == Side::F0 && row.stored != Side::F0) {
            ASSERT_TRUE(SyncScratch::writeFile(path, kF0));
        }
    }
    ASSERT_TRUE(runCycle(m_daemon));

    const QStringList asked = questionTexts();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = row.name;
        const auto made = callsFor(name);
        const auto stored = storedOf(name);
        // Compares the entire question text, so the path and the kind of conflict must both be
        // right.
        const auto askedAbout = [&](const QString& text) {
            return asked.contains("'orvane/" + name + "' has been " + text);
        };
        switch (row.expect) {
        case Expect::Upload:
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].side, "server");
            EXPECT_EQ(made[0].localIsDirectory, row.local == Side::Dir);
            // False for a local deletion: the server applier learns from the state that the item
            // is gone.
            EXPECT_EQ(made[0].localExists, row.local != Side::None);
            if (row.local == Side::Dir) {
                EXPECT_EQ(made[0].contentType, "application/directory");
            }
            if (row.local == Side::F1) {
                EXPECT_EQ(made[0].objectHash, hashOf(kF1));
            }
            break;
        case Expect::Download:
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].side, "local");
            if (row.remote == Side::None) {
                EXPECT_FALSE(made[0].objectHash.has_value());
            } else {
                EXPECT_EQ(made[0].objectHash, hashOf(*bytesOf(row.remote)));
            }
            break;
        case Expect::Adopt:
            EXPECT_TRUE(made.empty());
            ASSERT_TRUE(stored);
            // Both adopted rows end on F1. For "changed-same" this means that the older stored
            // hash was replaced.
            EXPECT_EQ(stored->hash(), hashOf(kF1));
            EXPECT_EQ(stored->filePath(), local("orvane/" + name));
            EXPECT_FALSE(stored->isModified());
            break;
        case Expect::AdoptDirectory:
            EXPECT_TRUE(made.empty());
            ASSERT_TRUE(stored);
            // In "dir-over-stored-file" the entry started as a file state, so it must have been
            // rewritten and not just kept.
            EXPECT_TRUE(stored->isDirectory());
            break;
        case Expect::Dropped:
            EXPECT_TRUE(made.empty());
            EXPECT_FALSE(stored.has_value());
            break;
        case Expect::Nothing:
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(stored.has_value());
            break;
        case Expect::AskBoth:
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(askedAbout("modified both locally and on the server."));
            break;
        case Expect::AskDeletedFromServer:
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(askedAbout("modified locally, while it has been deleted from server."));
            break;
        case Expect::AskDeletedLocally:
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(askedAbout("modified on the server, while it has been deleted locally."));
            break;
        }
    }
    // Three rows with changes on both sides and two with a deletion against a change. A larger
    // number would mean that a row expected to settle silently asked as well.
    EXPECT_EQ(asked.size(), 5);
    for (const auto& question : m_prompt->questions()) {
        EXPECT_EQ(question.title, "Conflict");
        EXPECT_EQ(question.buttonTitles.back(), "Do nothing");
    }
}

TEST_F(ReconcileTest, EachAnswerAppliesItsSideAndDoNothingAsksAgain)
{
    // Three conflicts: deleted on the server, deleted locally, changed on both sides.
    store("gone-remote", storedFile("gone-remote", kF0));
    // Overwriting the file after its F0 state was made leaves F1 on disk against a stored F0, with
    // nothing on the server.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/gone-remote"), kF1));
    store("gone-local", storedFile("gone-local", kF0));
    QFile::remove(local("orvane/gone-local"));
    putRemote("gone-local", kF1, false);
    store("both", storedFile("both", kF0));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/both"), kF1));
    putRemote("both", kF2, false);
    // Listed in the order of the setup above, which is the reverse of the order of the questions.
    // In each set the first button applies the server's side and the second the local side.
    const QStringList buttons[] = {
        {"Delete local file", "Upload file to server", "Do nothing"},
        {"Download file from server", "Delete file on server", "Do nothing"},
        {"Keep server version", "Keep local version", "Do nothing"},
    };

    const char* sides[] = {"local", "server"};
    // The answer also indexes sides: with 0, "Delete local file", "Download file from server" and
    // "Keep server version" all lead to the local applier. The sinks change nothing, so the three
    // conflicts are still there for the next answer.
    for (int answer = 0; answer < 3; ++answer) {
        SCOPED_TRACE(answer);
        clearCalls();
        m_prompt->clear();
        m_prompt->setDefaultAnswer(answer);
        ASSERT_TRUE(runCycle(m_daemon));
        ASSERT_EQ(m_prompt->questionCount(), 3) << "asked again while nothing changed";
        // Keys in order: "both", "gone-local", "gone-remote".
        EXPECT_EQ(m_prompt->questions()[0].buttonTitles, buttons[2]);
        EXPECT_EQ(m_prompt->questions()[1].buttonTitles, buttons[1]);
        EXPECT_EQ(m_prompt->questions()[2].buttonTitles, buttons[0]);
        const auto made = calls();
        if (answer == 2) {
            EXPECT_TRUE(made.empty());
            EXPECT_TRUE(m_daemon->lastCompletedSync().has_value()) << "Do nothing still completes";
            continue;
        }
        ASSERT_EQ(made.size(), 3u);
        for (const Call& call : made)
            EXPECT_EQ(call.side, sides[answer]) << call.name.toStdString();
    }
}

TEST_F(ReconcileTest, KeysGoInPlainAscendingOrder)
{
    // Stored out of order on purpose, so the order seen later cannot come from the order of
    // insertion.
    for (const char* name : {"a/b/c", "B", "a", "a/b"})
        store(name, OrvaneLocalObjectState::localObjectState());
    for (const char* name : {"a", "a/b"})
        QDir().mkpath(local(QStringLiteral("orvane/") + name));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/a/b/c"), "c"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/B"), "B"));
    ASSERT_TRUE(runCycle(m_daemon));
    QStringList order;
    for (const Call& call : calls())
        order.append(call.name);
    // Upper case sorts first, as 'B' is 0x42 and 'a' is 0x61. A name also sorts before longer
    // names that begin with it, so a folder is handled before what it contains.
    EXPECT_EQ(order, (QStringList{"B", "a", "a/b", "a/b/c"}));
}

TEST_F(ReconcileTest, ExcludedEntriesAreDroppedAndNeitherSideTouched)
{
    m_daemon->setAccountsDictionary({{"", {{"orvane", {"photos", ""}}}}});
    // Differs from the excluded "photos" in case alone and is expected to be left out too.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/Photos/x.jpg"), "x"));
    putRemote("photos/y.jpg", "y", false);
    putRemote("notes.txt", "n", false);
    putRemote("folder", std::nullopt, true);
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/root.txt"), "r"));
    store("photos/old.jpg", storedFile("photos/old.jpg", kF0));
    ASSERT_TRUE(runCycle(m_daemon));
    const auto made = calls();
    ASSERT_EQ(made.size(), 1u) << "only the top-level directory object stays in";
    EXPECT_EQ(made[0].name, "folder");
    const auto states = m_daemon->storedLocalObjectStates().value("").value("orvane");
    // An excluded key loses its stored entry without this being read as a deletion: the file from
    // the stored state is still on disk afterwards.
    EXPECT_EQ(states.keys(), QStringList{"folder"});
    EXPECT_TRUE(QFileInfo::exists(local("orvane/photos/old.jpg")));
}

TEST_F(ReconcileTest, AnObjectEndingInSlashOwnsTheColonName)
{
    // A local name cannot end in a slash, so the object "x/" is kept on disk as "x:". If the scan
    // also gave that folder a key of its own, "x:" would show up as a new item to upload.
    putRemote("x/", std::nullopt, true);
    QDir().mkpath(local("orvane/x:"));
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(storedOf("x:").has_value());
    ASSERT_TRUE(storedOf("x/").has_value());
    EXPECT_TRUE(storedOf("x/")->isDirectory()) << "adopted against the local path x:";
}

TEST_F(ReconcileTest, ACancelBetweenItemsStopsAndCountsOnce)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(SyncScratch::writeFile(local(QStringLiteral("orvane/") + name), name));
    // Replaces the fixture's sinks. The three files exist locally alone, so just the server sink
    // is needed and the local one may be null.
    m_daemon->setChangeSinksForTesting(
        {nullptr, [this](const OrvaneLocalObjectState&, const QelOrvaneObjectPtr& object,
                         const QString&, const QString&, const QelOrvaneContainerPtr&) {
             {
                 // The inner block releases the lock before the cancel, so the daemon is not
                 // called while the test's lock is held.
                 std::lock_guard lock(m_callsLock);
                 m_calls.push_back({"server", object->name().value_or(""), true, false, {}, {}});
             }
             m_daemon->callbackQueue().cancelAllOperations();
         }});
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(m_daemon->syncIncomplete());
    // The count must return to zero after a cancelled cycle, whose end is to be counted once.
    EXPECT_EQ(m_daemon->syncOperationCount(), 0u);
}

// Edits a file and pokes the scheduler while the question is on screen, then answers.
class EditingPrompt : public UserPromptBackend
{
public:
    // Runs inside askQuestion, before it returns, so its effects fall while the question is open.
    // An empty function is skipped.
    std::function<void()> whileAsked;
    void showAlert(const QString&, const QString&) override {}
    int askQuestion(const QString&, const QString&, const QStringList&) override
    {
        if (whileAsked) whileAsked();
        return 2;
    }
};

TEST_F(ReconcileTest, WhileAQuestionIsOpenEditsStayVisibleAndTheSchedulerWaits)
{
    store("q", storedFile("q", kF0));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/q"), kF1));
    putRemote("q", kF2, false);
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/z"), kF1));
    putRemote("z", kF1, false); // adopted after the question
    auto prompt = std::make_shared<EditingPrompt>();
    bool flagsChanged = false;
    prompt->whileAsked = [&] {
        // By now the scan has seen F1, and "z" is decided after "q". The edit therefore falls
        // between the scan and the adoption. A failing ASSERT here leaves the lambda and not the
        // test.
        ASSERT_TRUE(SyncScratch::writeFile(local("orvane/z"), kF2));
        m_daemon->sync();
        m_daemon->syncLate();
        // Read while the question is still open, because a later look could not tell whether the
        // requests had been ignored or already consumed.
        flagsChanged = m_daemon->newSyncRequested() || m_daemon->isSyncLate();
    };
    UserPrompt::setBackend(prompt); // the installer puts the previous one back
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_FALSE(flagsChanged);
    const auto z = storedOf("z");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->hash(), hashOf(kF1));
    // The entry holds the agreed hash F1 together with the snapshot from the scan. A snapshot
    // taken at adoption would describe the F2 file, and the edit would pass for synchronised.
    EXPECT_TRUE(z->isModified()) << "the edit made during the question";
}

} // namespace
