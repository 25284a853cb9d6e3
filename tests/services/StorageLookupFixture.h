#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
#include "QueuedAlertsFixture.h"
#include "support/TestUtil.h"
#include "TestService.h"

// The loopback service with two users, Ann (whose settings the client uses, container
// "orvane") and Bob (container "shared"), a scripted prompt and a scratch folder, for the
// lookups and download builders, which block on the service and may ask on the GUI thread.
class StorageLookupFixture : public QueuedAlertsFixture
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kBob = "u-bob";

    void SetUp() override;

    // Runs fn on a worker thread while the GUI thread's loop answers its questions.
    template <typename Fn> auto offGuiThread(Fn fn) -> decltype(fn())
    {
        std::atomic<bool> done{false};
        decltype(fn()) result{};
        std::thread worker([&] {
            result = fn();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 60000));
        worker.join();
        return result;
    }

    // The titles of alertsShown().
    std::vector<QString> alertTitles();

    // Ann's settings for a service at url ("http://127.0.0.1:port").
    static QelOrvanePtr orvaneAt(const QString& url);

    // The raw targets of the logged requests with this method.
    std::vector<std::string> targets(const std::string& method) const;

    // The text at key in the request's user info; "<none>" when it holds none.
    static std::string userInfoText(const HttpRequestPtr& request, const QString& key);

    QString scratch(const QString& relative) const { return m_dir.filePath(relative); }

    TestService m_service;
    QelOrvanePtr m_orvane;
    QTemporaryDir m_dir;
};
