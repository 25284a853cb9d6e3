#pragma once

#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QString>

#include "SyncDaemonFixture.h"

// Whole cycles of a real daemon against the loopback service, checked from outside: both
// sides' contents, the request log, and a sentinel folder beside the sync root that nothing
// may ever write into.
class SyncEndToEndFixture : public SyncDaemonFixture
{
protected:
    // Where a tracked item lives: a container of Ann's or Bob's and its folder below the
    // sync root. The kind says what the daemon may send for a local change there.
    struct Place
    {
        enum class Kind
        {
            Own,        // any own container but "trash": a deletion goes to "trash"
            Trash,      // the own "trash": a deletion is deleted
            ReadShare,  // Bob's folder shared for reading: nothing local is sent
            WriteShare, // Bob's folder shared for writing: writes sent, deletions not
        };
        std::string account;
        std::string container;
        QString folder; // below the sync root
        Kind kind = Kind::Own;
    };
    struct Content
    {
        bool directory = false;
        QByteArray bytes;
        bool operator==(const Content&) const = default;
        static Content file(const QByteArray& bytes) { return {false, bytes}; }
        static Content folder() { return {true, {}}; }
        friend void PrintTo(const Content& content, std::ostream* out)
        {
            *out << (content.directory ? std::string("(directory)") : content.bytes.toStdString());
        }
    };
    static Place orvanePlace();
    static Place trashPlace();
    // Bob's container "shared" with "ro" shared for reading and "rw" for writing with Ann.
    static Place bobReadPlace();
    static Place bobWritePlace();
    void seedBobShares();
    // Ann's "orvane" and "trash" and Bob's "shared".
    static OrvaneSyncAccountsDictionary ownAndShared();

    void SetUp() override;
    void TearDown() override;

    // sync(), then the GUI loop turns until the daemon is idle again.
    bool syncAndWait(const OrvaneSyncDaemonPtr& daemon, int timeoutMs = 30000);

    // The file is in Ann's "orvane" with these bytes, and below the sync root likewise.
    void expectOnBothSides(const QString& name, const QByteArray& bytes) const;
    // Some object in Ann's "trash" holds these bytes.
    bool serverTrashHolds(const QByteArray& bytes) const;
    // Nothing was written beside the sync root.
    void expectSentinelEmpty() const;

    // "METHOD target status" of every logged request, in order.
    std::vector<std::string> log() const;
    // Logged requests of any method addressed to this object.
    std::size_t requestsFor(const Place& place, const QString& name) const;
    std::size_t blockGets(const std::string& name) const;
    std::size_t hashmapGets(const std::string& name) const;

    static QByteArray blocks(int count, char seed = 'a');

    // Changes made through these are tracked: after each syncAndCheck() every content that
    // was new or edited on either side is on both sides (or, where the daemon may not send
    // it, still where it was made; a share's deletions change neither side), a local
    // deletion in an own container (a file replaced by a folder included) left its bytes
    // in "trash", and a question was asked
    // wherever both sides changed differently (and nowhere else).
    QString localPath(const Place& place, const QString& name) const;
    void writeLocal(const Place& place, const QString& name, const QByteArray& bytes);
    void makeLocalDirectory(const Place& place, const QString& name);
    // Removes the file or folder; a folder takes its tracked items with it.
    void removeLocal(const Place& place, const QString& name);
    void putRemote(const Place& place, const QString& name, const QByteArray& bytes);
    void putRemoteDirectory(const Place& place, const QString& name);
    void removeRemote(const Place& place, const QString& name);
    // syncAndWait(), then expectNothingLost(); false when the cycle did not end.
    bool syncAndCheck(const OrvaneSyncDaemonPtr& daemon, int timeoutMs = 60000);
    void expectNothingLost();
    // Both sides hold what the ledger expects of this item now (nullopt: gone).
    std::optional<Content> localContent(const Place& place, const QString& name) const;
    std::optional<Content> remoteContent(const Place& place, const QString& name) const;
    // The tracked items of this account's container now live in another folder.
    void moveTrackedFolder(const std::string& account, const std::string& container,
                           const QString& folder);
    // Forget the tracked items (a test that sets both sides up anew).
    void forgetTracked();

    QString m_sentinel;

private:
    struct Tracked
    {
        Place place;
        QString name;
        std::optional<Content> agreed; // what both sides held at the last check
        bool localChanged = false;
        std::optional<Content> local; // the local change (nullopt: deleted)
        bool remoteChanged = false;
        std::optional<Content> remote;
    };
    Tracked& tracked(const Place& place, const QString& name);
    void checkTracked(Tracked& item, const QStringList& questions);

    // (account, container, name): the items changed through the helpers above.
    std::map<std::tuple<std::string, std::string, QString>, Tracked> m_tracked;
    int m_questionsChecked = 0; // questions already looked at by a check
};
