#include "browser/OrvaneBrowserController.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QProgressBar>

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Kind = OrvaneBrowserController::QueueKind;

class BrowserControllerTest : public BrowserFixture
{
};

TEST_F(BrowserControllerTest, SetOrvaneResetsOnlyForOtherUserTokenOrPrefixes)
{
    OrvaneBrowserController& window = startWindow();
    const QelOrvanePtr first = window.orvane();
    ASSERT_TRUE(first);
    EXPECT_TRUE(window.browserActive());

    struct Case
    {
        const char* name;
        QelOrvanePtr given;
        bool expectReplaced;
    };
    const QelOrvanePtr newToken = annOrvane(QStringLiteral("tok-other"));
    const Case cases[] = {
        {"nil is ignored", nullptr, false},
        {"equal fields keep the held object", annOrvane(), false},
        {"a new token replaces it", newToken, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QelOrvanePtr before = window.orvane();
        window.setOrvane(c.given);
        EXPECT_EQ(window.orvane() != before, c.expectReplaced);
        if (c.expectReplaced) {
            EXPECT_EQ(window.orvane(), c.given);
        }
        EXPECT_TRUE(window.browserActive());
    }
}

TEST_F(BrowserControllerTest, FirstSetOrvaneHoldsTheSettingsAndStarts)
{
    m_window = std::make_unique<OrvaneBrowserController>();
    EXPECT_FALSE(m_window->browserInitialized());
    const QelOrvanePtr orvane = annOrvane();
    m_window->setOrvane(orvane);
    EXPECT_TRUE(m_window->browserInitialized());
    EXPECT_EQ(m_window->orvane(), orvane);
    EXPECT_TRUE(m_window->browserActive());
    m_window->resetBrowser();
    EXPECT_FALSE(m_window->browserActive());
    EXPECT_EQ(m_window->orvane(), orvane);
}

TEST_F(BrowserControllerTest, QueuesAreNamedAndRunOnlyWhileStarted)
{
    m_window = std::make_unique<OrvaneBrowserController>();
    m_window->startBrowser();
    EXPECT_EQ(m_window->preparationQueue(Kind::Move)->name(),
              QStringLiteral("org.orvane.Orvane.MoveQueue"));
    EXPECT_EQ(m_window->callbackQueue(Kind::Download)->name(),
              QStringLiteral("org.orvane.Orvane.DownloadCallbackQueue"));
    for (int i = 0; i < OrvaneBrowserController::kQueueKindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        EXPECT_FALSE(m_window->preparationQueue(kind)->isSuspended());
        EXPECT_EQ(m_window->preparationQueue(kind)->maxConcurrentOperationCount(), -1);
        EXPECT_EQ(m_window->networkQueue(kind)->maxConcurrentOperationCount(), 4);
        EXPECT_FALSE(m_window->networkQueue(kind)->isSuspended());
    }
    m_window->resetBrowser();
    for (int i = 0; i < OrvaneBrowserController::kQueueKindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        EXPECT_TRUE(m_window->preparationQueue(kind)->isSuspended());
        EXPECT_TRUE(m_window->callbackQueue(kind)->isSuspended());
        EXPECT_TRUE(m_window->networkQueue(kind)->isSuspended());
    }
}

TEST_F(BrowserControllerTest, PendingWhileACallbackIsQueuedWithNoRequestRunning)
{
    m_window = std::make_unique<OrvaneBrowserController>();
    m_window->startBrowser();
    EXPECT_FALSE(m_window->operationsPending());
    std::atomic<bool> release{false};
    m_window->callbackQueue(Kind::Upload)->addOperation([&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(m_window->operationsPending());
    release = true;
    m_window->callbackQueue(Kind::Upload)->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(m_window->operationsPending());
}

} // namespace
