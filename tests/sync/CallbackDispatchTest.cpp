/*
 * Tests what the daemon does with a request that fails: send it again, give up, or stop because of
 * a cancel or a late cycle, while ending its counted operation just once. Most tests queue a HEAD
 * probe whose user info carries the retries, the activity texts and a counted operation, wait
 * until the daemon is idle, then check how many probes the service saw and which ending was
 * logged. Suspending the network or the callback queue fixes the moment at which the disturbance
 * arrives.
 */
#include <gtest/gtest.h>

#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivityFacility.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// A request of the daemon whose every reply counts as a failure ("requestFailed:" as both
// handlers), so that the retry path runs on what the service answers.
class CallbackDispatchTest : public SyncDaemonFixture
{
protected:
    void SetUp() override
    {
        SyncDaemonFixture::SetUp();
        m_daemon = makeDaemon();
        m_daemon->startDaemon();
    }

    // With std::nullopt the retries key is left out of the info altogether, which is not the same
    // as storing 0. The info is returned so that a test can read what the handlers changed in it.
    UserInfoPtr queueProbe(std::optional<quint64> retries = OrvaneSyncDaemon::kRetries)
    {
        using D = OrvaneSyncDaemon;
        const UserInfoPtr info = UserInfo::create();
        info->set(D::kDidFinishSelectorKey, D::kRequestFailed);
        info->set(D::kDidFailSelectorKey, D::kRequestFailed);
        info->set(D::kPriorityKey, int(D::kHighPriority));
        if (retries) info->set(D::kRetriesKey, *retries);
        info->set(D::kActivityKey, m_daemon->activityFacility()->startActivityWithType(
                                       OrvaneActivityOther, QStringLiteral("Probe"), m_account));
        info->set(D::kStoppedActivityMessageKey, QStringLiteral("Probe (stopped)"));
        info->set(D::kFailedActivityMessageKey, QStringLiteral("Probe (failed)"));
        info->set(D::kFinishedActivityMessageKey, QStringLiteral("Probe (finished)"));
        // From here the probe counts as a running operation, so the daemon is busy until one of
        // the endings is reported for it.
        info->set(D::kSyncOperationKey, m_daemon->syncOperationStarted());
        m_daemon->queueRequest(QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(
                                   *m_daemon->orvane(), QStringLiteral("orvane"),
                                   QStringLiteral("probe")),
                               info);
        return info;
    }

    std::size_t probes() const { return requests("HEAD", "*/orvane/probe"); }
    // The opening parenthesis in the filter skips the starting text "Probe" and keeps the three
    // endings, so a list of one entry also proves that the probe ended once.
    QStringList ended() const { return m_daemon->activityMessagesForTesting().filter("Probe ("); }

    OrvaneSyncDaemonPtr m_daemon;
};

TEST_F(CallbackDispatchTest, AFailingRequestIsSentElevenTimesThenFails)
{
    const UserInfoPtr info = queueProbe();
    ASSERT_TRUE(waitIdle(m_daemon));
    // The first send and ten resends. Each resend uses up one of the stored retries, which is why
    // the info holds 0 at the end.
    EXPECT_EQ(probes(), 11u);
    EXPECT_EQ(ended(), QStringList{"Probe (failed)"});
    EXPECT_TRUE(m_daemon->syncIncomplete());
    EXPECT_EQ(info->integer(OrvaneSyncDaemon::kRetriesKey), 0);
    EXPECT_EQ(info->integer(OrvaneSyncDaemon::kPriorityKey), OrvaneSyncDaemon::kHighPriority);
}

TEST_F(CallbackDispatchTest, WithoutRetriesNoneAreLeft)
{
    queueProbe(std::nullopt);
    ASSERT_TRUE(waitIdle(m_daemon));
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(ended(), QStringList{"Probe (failed)"});
}

TEST_F(CallbackDispatchTest, AFailureWhileLateOrWithACycleRequestedStops)
{
    // The probe must not be answered before syncLate() has run, or it would already be spending
    // its retries.
    m_daemon->networkQueue()->setSuspended(true);
    queueProbe();
    m_daemon->syncLate(); // busy now: the probe is counted
    m_daemon->networkQueue()->go();
    ASSERT_TRUE(waitIdle(m_daemon));
    // Retries were left, so it is the lateness that ends the probe after one answer, and it ends
    // as stopped, not as failed.
    EXPECT_EQ(probes(), 1u);
    EXPECT_EQ(ended(), QStringList{"Probe (stopped)"});
}

TEST_F(CallbackDispatchTest, ARequestCancelledWhileQueuedStopsAtOnceOnTheGuiThread)
{
    m_daemon->networkQueue()->setSuspended(true);
    queueProbe();
    // The request is dropped before it was sent: the service sees nothing, yet the operation must
    // still end or the daemon would stay busy.
    m_daemon->networkQueue()->reset();
    ASSERT_TRUE(waitIdle(m_daemon));
    EXPECT_EQ(probes(), 0u);
    EXPECT_EQ(ended(), QStringList{"Probe (stopped)"});
    EXPECT_TRUE(m_daemon->syncIncomplete());
}

TEST_F(CallbackDispatchTest, AHandlerCancelledBeforeItRanStopsAndCountsOnce)
{
    // With this queue held, the reply arrives and its handler is queued but cannot run, which
    // leaves a gap for the cancel.
    m_daemon->callbackQueue().setSuspended(true);
    queueProbe();
    ASSERT_TRUE(waitUntil([&] { return probes() == 1 && m_daemon->callbackQueue().operationCount() == 1; }));
    m_daemon->callbackQueue().cancelAllOperations();
    m_daemon->callbackQueue().setSuspended(false);
    ASSERT_TRUE(waitIdle(m_daemon));
    // Time for a wrong resend or a second ending to show itself before the counts are checked.
    processEventsFor(100);
    EXPECT_EQ(probes(), 1u) << "the handler, which would resend, never ran";
    EXPECT_EQ(ended(), QStringList{"Probe (stopped)"});
}

TEST_F(CallbackDispatchTest, ACancelledStoredOperationLeavesTheEndingToIt)
{
    using D = OrvaneSyncDaemon;
    const auto counted = m_daemon->syncOperationStarted();
    auto cancelled = Operation::create([] {});
    cancelled->cancel();
    const UserInfoPtr info = UserInfo::create();
    // The info refers to the operation weakly, so the local variable has to keep it alive until
    // the handler has looked at it.
    info->set(D::kOperationKey, std::weak_ptr<Operation>(cancelled));
    info->set(D::kRetriesKey, quint64(3));
    info->set(D::kSyncOperationKey, counted);
    const auto request = QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(
        *m_daemon->orvane(), QStringLiteral("orvane"), QStringLiteral("probe"));
    request->setUserInfo(info);
    // The handler is called directly, without a network reply. Finding the stored operation
    // cancelled, it neither resends, nor takes a retry, nor ends the counted operation, so the
    // checks below find 1, 0 and 3.
    m_daemon->requestFailed(request, nullptr);
    processEventsFor(50);
    EXPECT_EQ(m_daemon->syncOperationCount(), 1u);
    EXPECT_EQ(probes(), 0u);
    EXPECT_EQ(info->integer(D::kRetriesKey), 3);
}

TEST_F(CallbackDispatchTest, ACancelRacingAHandlerThatEndedEndsOnce)
{
    // The handler ends the operation itself; a cancel arriving afterwards makes the
    // completion try again, which counts for nothing.
    const UserInfoPtr info = queueProbe(0);
    ASSERT_TRUE(waitIdle(m_daemon));
    const auto operation = info->get<OrvaneSyncOperationPtr>(OrvaneSyncDaemon::kSyncOperationKey);
    ASSERT_TRUE(operation && (*operation)->hasEnded());
    // A new operation brings the count to 1. If the old one's second ending counted, the count
    // would drop to 0 and the new cycle would end early.
    const auto next = m_daemon->syncOperationStarted();
    m_daemon->syncOperationFinishedWithSuccess(*operation, false);
    EXPECT_EQ(m_daemon->syncOperationCount(), 1u);
    m_daemon->syncOperationFinishedWithSuccess(next, true);
}

} // namespace
