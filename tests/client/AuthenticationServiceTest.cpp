// The header login against the loopback service.
#include "client/QelOrvaneRequest.h"

#include <gtest/gtest.h>

#include "TestService.h"
#include "support/QtPrinters.h"

namespace {

class AuthenticationService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_service.addUser("u-ann", "tok-ann", "Ann", "key-ann");
        ASSERT_TRUE(m_service.start());
        m_orvane = QelOrvane::orvane();
        m_orvane->setAuthURL(QString::fromStdString(m_service.url() + "/v1"));
        m_orvane->setAuthUser("u-ann");
    }

    TestService m_service;
    QelOrvanePtr m_orvane;
};

} // namespace

TEST_F(AuthenticationService, LoginStoresTokenAndStorageUrl)
{
    m_orvane->setAuthKey("key-ann");
    std::optional<HttpError> error;
    EXPECT_EQ(QelOrvaneRequest::authenticateWithOrvane(m_orvane, &error), m_orvane);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(m_orvane->authToken(), "tok-ann");
    EXPECT_EQ(m_orvane->storageURL(), QString::fromStdString(m_service.storageUrl("u-ann")));
    const auto logged = m_service.requests().back();
    EXPECT_EQ(logged.header("X-Auth-Token"), std::nullopt);
    EXPECT_EQ(logged.header("X-Auth-Key"), "key-ann");
}

TEST_F(AuthenticationService, RefusedLoginKeepsTheSettings)
{
    m_orvane->setAuthKey("wrong");
    m_orvane->setAuthToken("previous");
    std::optional<HttpError> error;
    EXPECT_EQ(QelOrvaneRequest::authenticateWithOrvane(m_orvane, &error), nullptr);
    EXPECT_TRUE(error.has_value());
    EXPECT_EQ(m_orvane->authToken(), "previous");
    EXPECT_EQ(m_orvane->storedStorageURL(), std::nullopt);
}
