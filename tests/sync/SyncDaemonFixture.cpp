/*
 * Sets up the loopback service and Ann's account for the daemon tests, and runs cycles against
 * them. SetUp() starts the service before the account takes its URL, and the daemons made here
 * share that account and the scratch sync root. runCycle() starts a cycle and leaves the waiting
 * to waitIdle(), which also turns the GUI loop so that alerts can be read afterwards.
 */
#include "SyncDaemonFixture.h"

#include "support/TestUtil.h"

void SyncDaemonFixture::SetUp()
{
    m_service.addUser(kAnn, "tok-ann", "Ann");
    m_service.addUser(kBob, "tok-bob", "Bob");
    // With blocks of 16 bytes even short contents span several: 40 bytes make two full blocks and
    // one of 8.
    m_service.putContainer(kAnn, "orvane", {.blockSize = kBlockSize});
    m_service.putContainer(kAnn, "trash", {.blockSize = kBlockSize});
    ASSERT_TRUE(m_service.start());
    m_account = OrvaneAccount::orvaneAccount();
    m_account->setName(QStringLiteral("ann"));
    m_account->setServerURL(QString::fromStdString(m_service.url()));
    m_account->setAuthUser(QString::fromLatin1(kAnn));
    m_account->setAuthToken(QStringLiteral("tok-ann"));
    m_account->setActive(true);
    m_account->setSyncActive(true);
    m_account->setSyncDirectoryPath(m_scratch.syncRoot());
}

void SyncDaemonFixture::TearDown()
{
    // Alerts and activity endings queued to the GUI thread are shown before the next test.
    processEventsFor(10);
}

OrvaneSyncAccountsDictionary SyncDaemonFixture::ownOrvane()
{
    return {{QString(), {{QStringLiteral("orvane"), {}}}}};
}

OrvaneSyncDaemonPtr SyncDaemonFixture::makeDaemon(const OrvaneSyncAccountsDictionary& selection,
                                                  bool resetLocalState, bool skipHidden)
{
    // The two flags change places here: makeDaemon() takes resetLocalState first, this call takes
    // skipHidden first. Both are bool, so the compiler would not notice a mix-up.
    return OrvaneSyncDaemon::initWithDirectoryPath(m_scratch.syncRoot(), m_account, selection,
                                                   skipHidden, resetLocalState);
}

bool SyncDaemonFixture::runCycle(const OrvaneSyncDaemonPtr& daemon, int timeoutMs)
{
    daemon->startDaemon();
    daemon->sync();
    return waitIdle(daemon, timeoutMs);
}

bool SyncDaemonFixture::waitIdle(const OrvaneSyncDaemonPtr& daemon, int timeoutMs)
{
    const bool idle = waitUntil([&] { return daemon->syncOperationCount() == 0; }, timeoutMs);
    // Skipped after a timeout, so that a daemon that is still busy does not hold up the test any
    // longer.
    if (idle) daemon->waitForTrashEmptying();
    processEventsFor(20);
    // The events just processed may have started new operations, so the count is read again.
    return idle && daemon->syncOperationCount() == 0;
}

QStringList SyncDaemonFixture::alertTitles() const
{
    processEventsFor(10);
    QStringList titles;
    for (const auto& alert : m_prompt->alerts())
        titles.append(alert.title);
    return titles;
}

QStringList SyncDaemonFixture::alertTexts() const
{
    QStringList texts;
    for (const auto& alert : m_prompt->alerts())
        texts.append(alert.text);
    return texts;
}

QString SyncDaemonFixture::local(const QString& relative) const
{
    return m_scratch.syncRoot() + QLatin1Char('/') + relative;
}

std::size_t SyncDaemonFixture::requests(const std::string& method, const std::string& glob) const
{
    return m_service.requestCount(method, glob);
}
