#pragma once

#include <string>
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
    std::size_t blockGets(const std::string& name) const;
    std::size_t hashmapGets(const std::string& name) const;

    static QByteArray blocks(int count, char seed = 'a');

    QString m_sentinel;
};
