#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "client/QelOrvane.h"
#include "platform/http/HttpRequest.h"
#include "TestService.h"

// Shared by the account, container, object and catalog tests against the loopback service:
// two users, Ann (whose settings the client uses) and Bob.
class ListingServiceFixture : public ::testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kBob = "u-bob";

    void SetUp() override
    {
        m_service.addUser(kAnn, "tok-ann", "Ann");
        m_service.addUser(kBob, "tok-bob", "Bob");
        ASSERT_TRUE(m_service.start());
        const QString url = QString::fromStdString(m_service.url());
        m_orvane = QelOrvane::orvane();
        m_orvane->setAuthURL(url + "/v1");
        m_orvane->setStorageURLPrefix(url + "/v1");
        m_orvane->setUserCatalogURL(url + "/user_catalogs");
        m_orvane->setAuthUser(QString::fromLatin1(kAnn));
        m_orvane->setAuthToken(QStringLiteral("tok-ann"));
    }

    // Runs the request to its end and gives its status.
    static int run(const std::shared_ptr<HttpRequest>& request)
    {
        request->startSynchronous();
        EXPECT_FALSE(request->error().has_value());
        return request->responseStatusCode();
    }

    // What the service saw of the latest request.
    TestService::LoggedRequest lastRequest() const
    {
        const auto log = m_service.requests();
        if (log.empty()) {
            ADD_FAILURE() << "no request reached the service";
            return {};
        }
        return log.back();
    }

    // The next GET of that raw path is answered with half of its body.
    void truncateNextListing(const std::string& path)
    {
        TestService::Fault truncate;
        truncate.method = "GET";
        truncate.path = path;
        truncate.damage = TestService::Fault::BodyDamage::Truncate;
        m_service.addFault(truncate);
    }

    static std::optional<QString> header(const TestService::LoggedRequest& logged,
                                         const std::string& name)
    {
        const auto value = logged.header(name);
        if (!value) return std::nullopt;
        return QString::fromStdString(*value);
    }

    TestService m_service;
    std::shared_ptr<QelOrvane> m_orvane;
};
