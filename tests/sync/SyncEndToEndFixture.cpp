/*
 * Runs whole cycles and compares both sides with a ledger of the changes a test made. The helpers
 * that write or remove something on either side also note it in m_tracked; syncAndCheck() then
 * runs a cycle and has checkTracked() judge each noted item. An item that came to agreement gets a
 * new agreed content and loses its change marks, while one that had to stay different keeps them
 * for the next check. Changes made directly on the service or the disk are unknown to the ledger,
 * so tests that make them compare the contents themselves.
 */
#include "SyncEndToEndFixture.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "support/TestUtil.h"

void SyncEndToEndFixture::SetUp()
{
    SyncDaemonFixture::SetUp();
    m_sentinel = m_scratch.path(QStringLiteral("Sentinel"));
    ASSERT_TRUE(QDir().mkpath(m_sentinel));
    ASSERT_TRUE(QDir().mkpath(m_scratch.syncRoot()));
}

void SyncEndToEndFixture::TearDown()
{
    expectSentinelEmpty();
    // The text "(null)" in an alert shows that a missing string was formatted into it.
    for (const QString& text : alertTitles() + alertTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("(null)"))) << text.toStdString();
    SyncDaemonFixture::TearDown();
}

bool SyncEndToEndFixture::syncAndWait(const OrvaneSyncDaemonPtr& daemon, int timeoutMs)
{
    daemon->startDaemon();
    daemon->sync();
    // The end of the cycle and the end of the operations are awaited separately. waitIdle() stands
    // first in the result, so it also runs when the cycle has timed out.
    const bool ended = waitUntil([&] { return !daemon->isSyncing(); }, timeoutMs);
    return waitIdle(daemon, timeoutMs) && ended;
}

void SyncEndToEndFixture::expectOnBothSides(const QString& name, const QByteArray& bytes) const
{
    SCOPED_TRACE(name.toStdString());
    const auto remote = m_service.objectBytes(kAnn, "orvane", name.toStdString());
    ASSERT_TRUE(remote.has_value()) << "not on the server";
    EXPECT_EQ(*remote, bytes.toStdString());
    EXPECT_EQ(SyncScratch::readFile(local(QStringLiteral("orvane/") + name)), bytes);
}

// Compares contents and not names, so it cannot tell which deletion an object in "trash" came
// from. Tests that delete several files need different bytes in each.
bool SyncEndToEndFixture::serverTrashHolds(const QByteArray& bytes) const
{
    for (const auto& name : m_service.objectNames(kAnn, "trash"))
        if (m_service.objectBytes(kAnn, "trash", name) == bytes.toStdString())
            return true;
    return false;
}

void SyncEndToEndFixture::expectSentinelEmpty() const
{
    EXPECT_TRUE(QDir(m_sentinel).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "something was written beside the sync root";
    // Other folders beside the sync root are allowed; only a name containing ".." is taken as a
    // sign that a path was put together wrongly.
    const QStringList beside =
        QDir(m_scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry : beside)
        EXPECT_FALSE(entry.contains(QStringLiteral(".."))) << entry.toStdString();
}

std::vector<std::string> SyncEndToEndFixture::log() const
{
    std::vector<std::string> lines;
    for (const auto& logged : m_service.requests())
        lines.push_back(logged.method + " " + logged.target + " " + std::to_string(logged.status));
    return lines;
}

std::size_t SyncEndToEndFixture::requestsFor(const Place& place, const QString& name) const
{
    // The log holds encoded targets, so the name is encoded too, with its slashes kept: "a
    // b/c.txt" becomes "a%20b/c.txt". The query is cut off below before the comparison.
    const std::string path = "/v1/" + place.account + "/" + place.container + "/" +
                             QUrl::toPercentEncoding(name, "/").toStdString();
    std::size_t count = 0;
    for (const auto& logged : m_service.requests())
        if (logged.target.substr(0, logged.target.find('?')) == path) ++count;
    return count;
}

// Counts GETs with a Range header whose target is exactly this path. The name is not encoded here,
// so it has to be one that needs no encoding.
std::size_t SyncEndToEndFixture::blockGets(const std::string& name) const
{
    std::size_t count = 0;
    for (const auto& logged : m_service.requests())
        if (logged.method == "GET" && logged.target == "/v1/u-ann/orvane/" + name &&
            logged.header("Range"))
            ++count;
    return count;
}

std::size_t SyncEndToEndFixture::hashmapGets(const std::string& name) const
{
    std::size_t count = 0;
    // The "?" belongs to the prefix, so that "a.txt" does not also count the requests for
    // "a.txt.bak".
    for (const auto& logged : m_service.requests())
        if (logged.method == "GET" &&
            logged.target.rfind("/v1/u-ann/orvane/" + name + "?", 0) == 0 &&
            logged.target.find("hashmap") != std::string::npos)
            ++count;
    return count;
}

QByteArray SyncEndToEndFixture::blocks(int count, char seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // Each block is the seed, the number in six digits and dots up to 16 bytes: the second
        // block for seed 'a' is "a000001.........". The number makes the blocks of one result
        // differ, and another seed makes all of them differ from those.
        QByteArray block = QByteArray::number(i).rightJustified(6, '0');
        block.prepend(seed);
        bytes += block.leftJustified(int(kBlockSize), '.');
    }
    return bytes;
}

SyncEndToEndFixture::Place SyncEndToEndFixture::orvanePlace()
{
    return {kAnn, "orvane", QStringLiteral("orvane"), Place::Kind::Own};
}

SyncEndToEndFixture::Place SyncEndToEndFixture::trashPlace()
{
    return {kAnn, "trash", QStringLiteral("trash"), Place::Kind::Trash};
}

// Both of Bob's places name the same container and folder and differ in kind alone. The item's
// name has to match the kind: below "ro" for this one, below "rw" for the writable one.
SyncEndToEndFixture::Place SyncEndToEndFixture::bobReadPlace()
{
    return {kBob, "shared", QStringLiteral("shared with me/Bob/shared"), Place::Kind::ReadShare};
}

SyncEndToEndFixture::Place SyncEndToEndFixture::bobWritePlace()
{
    return {kBob, "shared", QStringLiteral("shared with me/Bob/shared"), Place::Kind::WriteShare};
}

void SyncEndToEndFixture::seedBobShares()
{
    m_service.putContainer(kBob, "shared", {.blockSize = kBlockSize});
    m_service.putDirectory(kBob, "shared", "ro", "read=u-ann");
    m_service.putDirectory(kBob, "shared", "rw", "write=u-ann");
}

OrvaneSyncAccountsDictionary SyncEndToEndFixture::ownAndShared()
{
    return {{QString(), {{QStringLiteral("orvane"), {}}, {QStringLiteral("trash"), {}}}},
            {QString::fromLatin1(kBob), {{QStringLiteral("shared"), {}}}}};
}

QString SyncEndToEndFixture::localPath(const Place& place, const QString& name) const
{
    return local(place.folder + QLatin1Char('/') + name);
}

SyncEndToEndFixture::Tracked& SyncEndToEndFixture::tracked(const Place& place, const QString& name)
{
    // An item already known keeps its place, its agreed content and its marks. The folder is not
    // part of the key, which is why moveTrackedFolder() can change it without moving the entry.
    auto [it, added] = m_tracked.try_emplace({place.account, place.container, name});
    if (added) {
        it->second.place = place;
        it->second.name = name;
    }
    return it->second;
}

void SyncEndToEndFixture::writeLocal(const Place& place, const QString& name, const QByteArray& bytes)
{
    ASSERT_TRUE(SyncScratch::writeFile(localPath(place, name), bytes));
    Tracked& item = tracked(place, name);
    item.localChanged = true;
    item.local = Content::file(bytes);
}

void SyncEndToEndFixture::makeLocalDirectory(const Place& place, const QString& name)
{
    ASSERT_TRUE(QDir().mkpath(localPath(place, name)));
    Tracked& item = tracked(place, name);
    item.localChanged = true;
    item.local = Content::folder();
}

void SyncEndToEndFixture::removeLocal(const Place& place, const QString& name)
{
    const QString path = localPath(place, name);
    if (QFileInfo(path).isDir())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
    // Makes sure there is an entry even for an item the ledger has not seen, so that the loop
    // below marks it as well.
    tracked(place, name);
    for (auto& [key, item] : m_tracked) {
        if (std::get<0>(key) != place.account || std::get<1>(key) != place.container) continue;
        // The added slash keeps neighbours out: removing "dir" also marks "dir/a.txt", but not
        // "dir2/a.txt".
        if (item.name != name && !item.name.startsWith(name + QLatin1Char('/'))) continue;
        item.localChanged = true;
        item.local.reset();
    }
}

void SyncEndToEndFixture::putRemote(const Place& place, const QString& name, const QByteArray& bytes)
{
    ASSERT_TRUE(m_service.putObject(place.account, place.container, name.toStdString(),
                                    bytes.toStdString()));
    Tracked& item = tracked(place, name);
    item.remoteChanged = true;
    item.remote = Content::file(bytes);
}

void SyncEndToEndFixture::putRemoteDirectory(const Place& place, const QString& name)
{
    ASSERT_TRUE(m_service.putDirectory(place.account, place.container, name.toStdString()));
    Tracked& item = tracked(place, name);
    item.remoteChanged = true;
    item.remote = Content::folder();
}

void SyncEndToEndFixture::removeRemote(const Place& place, const QString& name)
{
    ASSERT_TRUE(m_service.removeObject(place.account, place.container, name.toStdString()));
    Tracked& item = tracked(place, name);
    item.remoteChanged = true;
    item.remote.reset();
}

std::optional<SyncEndToEndFixture::Content>
SyncEndToEndFixture::localContent(const Place& place, const QString& name) const
{
    const QString path = localPath(place, name);
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    if (info.isDir()) return Content::folder();
    return Content::file(SyncScratch::readFile(path));
}

std::optional<SyncEndToEndFixture::Content>
SyncEndToEndFixture::remoteContent(const Place& place, const QString& name) const
{
    const auto object = m_service.object(place.account, place.container, name.toStdString());
    if (!object) return std::nullopt;
    if (object->isDirectory()) return Content::folder();
    const auto bytes = m_service.objectBytes(place.account, place.container, name.toStdString());
    return Content::file(QByteArray::fromStdString(bytes.value_or(std::string())));
}

bool SyncEndToEndFixture::syncAndCheck(const OrvaneSyncDaemonPtr& daemon, int timeoutMs)
{
    const bool ended = syncAndWait(daemon, timeoutMs);
    EXPECT_TRUE(ended) << "the cycle did not end";
    expectNothingLost();
    return ended;
}

void SyncEndToEndFixture::moveTrackedFolder(const std::string& account,
                                            const std::string& container, const QString& folder)
{
    for (auto& [key, item] : m_tracked)
        if (item.place.account == account && item.place.container == container)
            item.place.folder = folder;
}

void SyncEndToEndFixture::forgetTracked()
{
    m_tracked.clear();
    // Questions asked before this point belong to the forgotten items and must not count for new
    // ones.
    m_questionsChecked = m_prompt->questionCount();
}

void SyncEndToEndFixture::expectNothingLost()
{
    QStringList questions;
    // Only questions since the last check are looked at. An old one would otherwise make an item
    // that has been settled look disputed.
    const auto asked = m_prompt->questions();
    for (std::size_t i = std::size_t(m_questionsChecked); i < asked.size(); ++i)
        questions.append(asked[i].text);
    m_questionsChecked = int(asked.size());
    for (auto& [key, item] : m_tracked)
        checkTracked(item, questions);
}

// Works out from the item's marks what both sides should hold now. A conflict needs a question,
// and a change on one side needs none. The early returns leave the marks in place for changes that
// had to stay on their own side.
void SyncEndToEndFixture::checkTracked(Tracked& item, const QStringList& questions)
{
    // The folder and both quotes are part of the label, so a question about 'orvane/a.txt.bak' is
    // not taken for one about 'orvane/a.txt'.
    const QString label = QLatin1Char('\'') + item.place.folder + QLatin1Char('/') + item.name +
                          QLatin1Char('\'');
    SCOPED_TRACE(label.toStdString());
    const auto show = [](const std::optional<Content>& content) -> std::string {
        if (!content) return "(gone)";
        if (content->directory) return "(directory)";
        return content->bytes.toStdString();
    };
    const auto here = localContent(item.place, item.name);
    const auto there = remoteContent(item.place, item.name);
    const bool asked = std::any_of(questions.begin(), questions.end(),
                                   [&](const QString& text) { return text.contains(label); });
    const auto expectBoth = [&](const std::optional<Content>& expected) {
        EXPECT_EQ(here, expected) << "local: " << show(here) << ", expected " << show(expected);
        EXPECT_EQ(there, expected) << "server: " << show(there) << ", expected " << show(expected);
    };
    const Place::Kind kind = item.place.kind;
    const bool shared = kind == Place::Kind::ReadShare || kind == Place::Kind::WriteShare;

    // The same change on both sides is no conflict: two equal files, or two deletions, compare
    // equal here and fall to the branch below.
    if (item.localChanged && item.remoteChanged && item.local != item.remote) {
        EXPECT_TRUE(asked) << "both sides changed differently, yet no question";
        // An answer in favour of one side leaves both with that side's content. With "new" here
        // and "newer" there, both may end as "new" or both as "newer".
        const bool decided = here == there && (here == item.local || here == item.remote);
        if (!decided) {
            // "Do nothing" (or a side the daemon may not send): each side keeps its own.
            EXPECT_EQ(here, item.local) << "local: " << show(here);
            EXPECT_EQ(there, item.remote) << "server: " << show(there);
            return; // still changed on both sides: asked again next time
        }
    } else {
        EXPECT_FALSE(asked) << "a question although the sides do not disagree";
        if (item.remoteChanged && !item.remote && shared) {
            // The owner's deletion leaves the local copy alone (it is theirs to delete).
            EXPECT_EQ(here, item.agreed) << "local: " << show(here);
            EXPECT_EQ(there, std::nullopt) << "server: " << show(there);
            return;
        } else if (item.remoteChanged) {
            expectBoth(item.remote);
        } else if (item.localChanged) {
            // New content is sent from everywhere but a read share, a deletion only from Ann's own
            // containers. So an edit in a write share has to arrive, while a deletion there stays
            // local.
            const bool sent = item.local ? kind != Place::Kind::ReadShare : !shared;
            if (!sent) {
                // Nothing may be sent from here: the change stays where it was made.
                EXPECT_EQ(here, item.local) << "local: " << show(here);
                EXPECT_EQ(there, item.agreed) << "server: " << show(there);
                return;
            }
            expectBoth(item.local);
            // A file that was deleted, or replaced by a folder, left its bytes in "trash".
            const bool fileGone = !item.local || item.local->directory;
            // Applies where a file had been agreed before. A file that was created and removed
            // between two checks has no agreed content to look for, and a deletion in "trash"
            // itself leaves no copy.
            if (fileGone && kind == Place::Kind::Own && item.agreed && !item.agreed->directory) {
                EXPECT_TRUE(serverTrashHolds(item.agreed->bytes))
                    << "a local deletion keeps the bytes in \"trash\": " << show(item.agreed);
            }
        } else {
            expectBoth(item.agreed);
        }
    }
    // The content found becomes the new base even if an expectation above failed, so one failure
    // is not reported again by each later check.
    item.agreed = here;
    item.localChanged = item.remoteChanged = false;
    item.local.reset();
    item.remote.reset();
}
