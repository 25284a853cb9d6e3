#include <thread>

#include <gtest/gtest.h>

#include "QueuedAlertsFixture.h"
#include "services/OrvaneUtilities.h"
#include "support/LoopbackPort.h"

namespace {

const QString kAuthenticationText =
    QStringLiteral("Authentication error, please check your token or login again");

HttpRequestPtr answeredRequest(int status, const QByteArray& body = "failed")
{
    const auto request = HttpRequest::create("https://storage.example/v1/user/orvane/a.txt");
    request->setRequestMethod("PUT");
    request->addRequestHeader("X-Auth-Token", "secret-token");
    request->addRequestHeader("Content-Type", "text/plain");
    HttpHeaders headers;
    headers.set("Content-Length", QString::number(body.size()));
    headers.set("x-auth-key", "secret-key");
    request->setResponseForTesting(status, headers, body);
    return request;
}

class OrvaneUtilitiesAlertsTest : public QueuedAlertsFixture
{
};

} // namespace

TEST_F(OrvaneUtilitiesAlertsTest, RequestAlertsShowTheExchangeWithoutSecrets)
{
    const auto request = answeredRequest(500);
    OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
    OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
    const QString exchange =
        "PUT URL: https://storage.example/v1/user/orvane/a.txt\n"
        "Request Headers: {X-Auth-Token: (withheld); Content-Type: text/plain}\n"
        "Response Headers: {Content-Length: 6; x-auth-key: (withheld)}\n"
        "Response String: failed";
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Unexpected Response Status");
    EXPECT_EQ(alerts[0].text, "Unexpected response status 500: HTTP/1.1 500\n" + exchange);
    EXPECT_EQ(alerts[1].title, "HTTP Request Error");
    EXPECT_EQ(alerts[1].text, "HTTP request error: (null)\n" + exchange);
}

TEST_F(OrvaneUtilitiesAlertsTest, Status401GivesTheAuthenticationAlertOnly)
{
    OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(answeredRequest(401));
    OrvaneUtilities::httpRequestErrorAlertWithRequest(answeredRequest(401));
    OrvaneUtilities::httpAuthenticationError();
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 3u);
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.title, "Authentication Error");
        EXPECT_EQ(alert.text, kAuthenticationText);
    }
}

TEST_F(OrvaneUtilitiesAlertsTest, RequestWithoutReplyShowsItsErrorAndPlaceholders)
{
    const LoopbackPort port(LoopbackPort::Refusing);
    const auto request = HttpRequest::create(port.url("/nothing"));
    OrvaneUtilities::startAndWaitForRequest(request);
    ASSERT_TRUE(request->error().has_value());
    const QString text = OrvaneUtilities::httpRequestErrorText(*request);
    EXPECT_EQ(text, "HTTP request error: " + request->error()->description +
                        "\nGET URL: " + port.url("/nothing") +
                        "\nRequest Headers: {}\nResponse Headers: (null)\nResponse String: (null)");
    EXPECT_FALSE(request->error()->description.isEmpty());
}

TEST_F(OrvaneUtilitiesAlertsTest, LongResponseBodiesAreCut)
{
    const QByteArray body(5000, 'b');
    const QString text = OrvaneUtilities::unexpectedResponseStatusText(*answeredRequest(502, body));
    EXPECT_TRUE(
        text.endsWith("Response String: " + QString(2000, 'b') + "... (3000 more characters)"))
        << text.right(80).toStdString();
}

TEST_F(OrvaneUtilitiesAlertsTest, FileActionAlertAddsTheErrorWhenThereIsOne)
{
    OrvaneUtilities::fileActionFailedAlertWithTitle(
        "Remove File Error", "Cannot remove file at '/tmp/x'", QString("Permission denied"));
    OrvaneUtilities::fileActionFailedAlertWithTitle("Remove File Error",
                                                    "Cannot remove file at '/tmp/y'", std::nullopt);
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Remove File Error");
    EXPECT_EQ(alerts[0].text, "Cannot remove file at '/tmp/x': Permission denied");
    EXPECT_EQ(alerts[1].text, "Cannot remove file at '/tmp/y'");
}

TEST_F(OrvaneUtilitiesAlertsTest, AlertsAreQueuedAndNeverWait)
{
    // From the GUI thread the alert waits for the event loop's next turn.
    OrvaneUtilities::httpAuthenticationError();
    EXPECT_EQ(m_prompt->alertCount(), 0);

    std::thread background(
        [] { OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(answeredRequest(503)); });
    background.join();
    EXPECT_EQ(m_prompt->alertCount(), 0);
    EXPECT_EQ(alertsShown().size(), 2u);
}
