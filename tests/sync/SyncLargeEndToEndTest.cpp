#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include <QElapsedTimer>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// A container of tens of thousands of objects: listed in pages, merged, then steady.
class SyncLargeEndToEndTest : public SyncEndToEndFixture
{
};

TEST_F(SyncLargeEndToEndTest, TwentyFiveThousandObjectsMergeAndStaySteady)
{
#ifdef __SANITIZE_THREAD__
    // About 30 s plain, so many times the suite's limit under the thread sanitizer: there
    // 10,605 objects, still listed in two pages.
    constexpr int kFolders = 105;
#else
    constexpr int kFolders = 250;
#endif
    constexpr int kPerFolder = 100;
    constexpr int kWaitMs = 240000; // generous for sanitized and loaded runs
    const Place orvane = orvanePlace();
    // Most items are alike on both sides; every 50th is only remote, every 49th only local.
    int remoteOnly = 0;
    int localOnly = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString dir = QStringLiteral("d%1").arg(folder, 3, 10, QLatin1Char('0'));
        makeLocalDirectory(orvane, dir);
        putRemoteDirectory(orvane, dir);
        for (int file = 0; file < kPerFolder; ++file) {
            const int index = folder * kPerFolder + file;
            const QString name = dir + QStringLiteral("/f%1").arg(file, 3, 10, QLatin1Char('0'));
            const QByteArray bytes = "object " + QByteArray::number(index);
            const bool onlyRemote = index % 50 == 0;
            const bool onlyLocal = !onlyRemote && index % 49 == 0;
            remoteOnly += onlyRemote;
            localOnly += onlyLocal;
            if (!onlyRemote) writeLocal(orvane, name, bytes);
            if (!onlyLocal) putRemote(orvane, name, bytes);
        }
    }
    const std::size_t total = std::size_t(kFolders) * (kPerFolder + 1);
#ifndef __SANITIZE_THREAD__
    ASSERT_GE(total, 25000u);
#endif

    const auto daemon = makeDaemon();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(syncAndCheck(daemon, kWaitMs));
    const qint64 firstMs = timer.elapsed();
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_EQ(m_service.objectNames(kAnn, "orvane").size(), total);
    std::set<std::string> uploaded;
    std::size_t pages = 0;
    for (const auto& logged : m_service.requests()) {
        if (logged.method == "PUT")
            uploaded.insert(logged.target.substr(0, logged.target.find('?')));
        if (logged.method == "GET" && logged.target.rfind("/v1/u-ann/orvane?", 0) == 0) ++pages;
    }
    EXPECT_EQ(uploaded.size(), std::size_t(localOnly)) << "only what the server lacked is sent";
    const std::size_t listed = total - std::size_t(localOnly);
    EXPECT_GE(listed, std::size_t(OrvaneSyncDaemon::kListingPageSize));
    EXPECT_EQ(pages, listed / OrvaneSyncDaemon::kListingPageSize + 1) << "full pages and the rest";
    EXPECT_EQ(m_prompt->questionCount(), 0);

    // Steady: nothing hashed, sent or fetched once the listing's date allows a condition.
    m_service.advanceClock(std::chrono::seconds(2));
    ASSERT_TRUE(syncAndCheck(daemon, kWaitMs));
    const auto hashed = daemon->scanHashCountForTesting();
    m_service.clearRequests();
    timer.restart();
    ASSERT_TRUE(syncAndCheck(daemon, kWaitMs));
    const qint64 steadyMs = timer.elapsed();
    EXPECT_EQ(daemon->scanHashCountForTesting(), hashed);
    EXPECT_EQ(log().size(), 2u) << "the catalog and one 304";
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane"), 1u);
    std::printf("[ note ] %zu objects: first merge %lld ms (%d remote only, %d local only), "
                "steady cycle %lld ms\n",
                total, static_cast<long long>(firstMs), remoteOnly, localOnly,
                static_cast<long long>(steadyMs));
}
