#include <algorithm>
#include <set>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

namespace {

enum class Side
{
    None,
    F0, // what both sides agreed on
    F1,
    F2,
    Dir,
};

} // namespace

// Every case of the three-way comparison (stored, local, remote), reached through real
// cycles: a first cycle agrees on the stored side, then each side is changed and one cycle
// runs; both sides and the requests sent for each item are checked.
class SyncThreeWayEndToEndTest : public SyncEndToEndFixture
{
protected:
    static QByteArray bytesOf(const QString& name, Side side)
    {
        switch (side) {
        case Side::F0: return (name + " v0").toUtf8();
        case Side::F1: return (name + " v1, longer").toUtf8();
        case Side::F2: return (name + " v2, longer still").toUtf8();
        default: return {};
        }
    }

    static std::optional<Content> contentOf(const QString& name, Side side)
    {
        if (side == Side::None) return std::nullopt;
        if (side == Side::Dir) return Content::folder();
        return Content::file(bytesOf(name, side));
    }

    // The methods of the logged requests addressed to this object, existence checks (HEAD)
    // left out.
    std::string methodsFor(const QString& name) const
    {
        const std::string path = "/v1/u-ann/orvane/" + name.toStdString();
        std::set<std::string> methods;
        for (const auto& logged : m_service.requests()) {
            const std::string target = logged.target.substr(0, logged.target.find('?'));
            if (target == path && logged.method != "HEAD") methods.insert(logged.method);
        }
        std::string joined;
        for (const std::string& method : methods)
            joined += (joined.empty() ? "" : " ") + method;
        return joined;
    }

    void setLocal(const QString& name, Side from, Side to)
    {
        if (to == from) return;
        const Place place = orvanePlace();
        if (from != Side::None && (to == Side::None || (from == Side::Dir) != (to == Side::Dir)))
            removeLocal(place, name);
        if (to == Side::Dir)
            makeLocalDirectory(place, name);
        else if (to != Side::None)
            writeLocal(place, name, bytesOf(name, to));
    }

    void setRemote(const QString& name, Side from, Side to)
    {
        if (to == from) return;
        const Place place = orvanePlace();
        if (to == Side::None)
            removeRemote(place, name);
        else if (to == Side::Dir)
            putRemoteDirectory(place, name);
        else
            putRemote(place, name, bytesOf(name, to));
    }
};

TEST_F(SyncThreeWayEndToEndTest, EachCaseEndsAsTheTableSays)
{
    struct Row
    {
        const char* name;
        Side stored, local, remote;
        int answer;              // to the question, -1 when none is asked
        Side endLocal, endRemote;
        const char* sent;        // methods sent for the object, sorted
    };
    const Row rows[] = {
        {"added-local", Side::None, Side::F1, Side::None, -1, Side::F1, Side::F1, "PUT"},
        {"added-remote", Side::None, Side::None, Side::F1, -1, Side::F1, Side::F1, "GET"},
        {"added-same", Side::None, Side::F1, Side::F1, -1, Side::F1, Side::F1, ""},
        // Keep local version: the server's bytes stay as an older version.
        {"added-different", Side::None, Side::F1, Side::F2, 1, Side::F1, Side::F1, "PUT"},
        {"changed-local", Side::F0, Side::F1, Side::F0, -1, Side::F1, Side::F1, "PUT"},
        {"changed-remote", Side::F0, Side::F0, Side::F1, -1, Side::F1, Side::F1, "GET"},
        {"changed-same", Side::F0, Side::F1, Side::F1, -1, Side::F1, Side::F1, ""},
        // Keep server version.
        {"changed-different", Side::F0, Side::F1, Side::F2, 0, Side::F2, Side::F2, "GET"},
        {"deleted-local", Side::F0, Side::None, Side::F0, -1, Side::None, Side::None, "MOVE"},
        {"deleted-remote", Side::F0, Side::F0, Side::None, -1, Side::None, Side::None, ""},
        {"deleted-both", Side::F0, Side::None, Side::None, -1, Side::None, Side::None, ""},
        // Upload file to server.
        {"changed-local-deleted-remote", Side::F0, Side::F1, Side::None, 1, Side::F1, Side::F1,
         "PUT"},
        // Download file from server.
        {"deleted-local-changed-remote", Side::F0, Side::None, Side::F1, 0, Side::F1, Side::F1,
         "GET"},
        {"dir-all", Side::Dir, Side::Dir, Side::Dir, -1, Side::Dir, Side::Dir, ""},
        {"dir-added-both", Side::None, Side::Dir, Side::Dir, -1, Side::Dir, Side::Dir, ""},
        {"dir-over-stored-file", Side::F0, Side::Dir, Side::Dir, -1, Side::Dir, Side::Dir, ""},
        // The server's file goes to the trash before the directory object is written.
        {"dir-was-file", Side::F0, Side::Dir, Side::F0, -1, Side::Dir, Side::Dir, "MOVE PUT"},
        {"dir-remote-file", Side::Dir, Side::Dir, Side::F1, -1, Side::F1, Side::F1, "GET"},
        {"file-was-dir", Side::Dir, Side::F1, Side::Dir, -1, Side::F1, Side::F1, "PUT"},
        // Do nothing: each side keeps its own.
        {"dir-remote-changed", Side::F0, Side::Dir, Side::F1, 2, Side::Dir, Side::F1, ""},
    };

    for (const Row& row : rows) {
        const QString name = row.name;
        if (row.stored == Side::Dir)
            makeLocalDirectory(orvanePlace(), name);
        else if (row.stored != Side::None)
            writeLocal(orvanePlace(), name, bytesOf(name, row.stored));
    }
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));
    ASSERT_EQ(m_prompt->questionCount(), 0);

    // The questions come in the order of the keys.
    std::vector<const Row*> asking;
    for (const Row& row : rows) {
        setLocal(row.name, row.stored, row.local);
        setRemote(row.name, row.stored, row.remote);
        if (row.answer >= 0) asking.push_back(&row);
    }
    std::sort(asking.begin(), asking.end(), [](const Row* a, const Row* b) {
        return std::string(a->name) < std::string(b->name);
    });
    for (const Row* row : asking)
        m_prompt->addAnswers({row->answer});
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_prompt->questionCount(), int(asking.size()));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = row.name;
        EXPECT_EQ(localContent(orvanePlace(), name), contentOf(name, row.endLocal));
        EXPECT_EQ(remoteContent(orvanePlace(), name), contentOf(name, row.endRemote));
        EXPECT_EQ(methodsFor(name), row.sent);
    }
    // The server's side that lost to the local one is still an older version.
    const std::string overwritten =
        QCryptographicHash::hash(bytesOf("added-different", Side::F2), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    const auto kept = m_service.versions(kAnn, "orvane", "added-different");
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                            [&](const ServiceObject& version) { return version.etag == overwritten; }));

    // Only the case answered "Do nothing" is asked again; nothing is sent.
    m_prompt->setDefaultAnswer(2);
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_prompt->questionCount(), int(asking.size()) + 1);
    EXPECT_NE(m_prompt->questions().back().text.indexOf("'orvane/dir-remote-changed'"), -1);
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);
}

TEST_F(SyncThreeWayEndToEndTest, AKeyLeftByDoNothingGoesWhenBothSidesDelete)
{
    // "Do nothing" on a first meeting leaves a stored key without a state.
    const QString name = QStringLiteral("key-only");
    writeLocal(orvanePlace(), name, bytesOf(name, Side::F1));
    putRemote(orvanePlace(), name, bytesOf(name, Side::F2));
    m_prompt->setDefaultAnswer(2);
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));
    ASSERT_EQ(m_prompt->questionCount(), 1);
    const auto key = [&] {
        return daemon->storedLocalObjectStates().value(QString()).value("orvane").value(name);
    };
    ASSERT_TRUE(daemon->storedLocalObjectStates().value(QString()).value("orvane").contains(name));
    EXPECT_FALSE(key().exists());

    removeLocal(orvanePlace(), name);
    removeRemote(orvanePlace(), name);
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_prompt->questionCount(), 1);
    EXPECT_EQ(methodsFor(name), "");
    EXPECT_FALSE(daemon->storedLocalObjectStates().value(QString()).value("orvane").contains(name));
}
