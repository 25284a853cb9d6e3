#include "SyncEndToEndFixture.h"

#include <QDir>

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
    SyncDaemonFixture::TearDown();
}

bool SyncEndToEndFixture::syncAndWait(const OrvaneSyncDaemonPtr& daemon, int timeoutMs)
{
    daemon->startDaemon();
    daemon->sync();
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
        QByteArray block = QByteArray::number(i).rightJustified(6, '0');
        block.prepend(seed);
        bytes += block.leftJustified(int(kBlockSize), '.');
    }
    return bytes;
}
