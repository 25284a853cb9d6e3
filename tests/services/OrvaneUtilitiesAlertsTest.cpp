/*
 * Checks the wording and the timing of the alerts that OrvaneUtilities raises for failed requests,
 * rejected authentication and failed file actions. Most tests feed it a request whose reply was
 * set by hand, so no server is needed; one test uses a loopback port that refuses connections to
 * get a real transport error. Alerts are queued rather than shown at once, so a test first makes
 * its calls and then reads the results through alertsShown(). The text builder is tested directly,
 * and the alert functions are then compared with its output.
 */
#include <thread>

#include <gtest/gtest.h>

#include <QUrl>

#include "QueuedAlertsFixture.h"
#include "services/OrvaneUtilities.h"
#include "support/LoopbackPort.h"

namespace {

// The 401 test compares three different entry points with this one text, so a change of wording
// has to be made here as well.
const QString kAuthenticationText =
    QStringLiteral("Authentication error, please check your token or login again");

// Builds a PUT request that already has its reply, without starting it. The status, body, type and
// address can be varied; the defaults give a short plain text body that an alert can quote.
HttpRequestPtr answeredRequest(int status, const QByteArray& body = "failed",
                               const QString& contentType = "text/plain",
                               const QString& url = "https://storage.example/v1/user/orvane/a.txt")
{
    const auto request = HttpRequest::create(url);
    request->setRequestMethod("PUT");
    // This value and the x-auth-key reply header both contain the word "secret", which the failure
    // text test searches for to prove that header values do not leak into an alert.
    request->addRequestHeader("X-Auth-Token", "secret-token");
    request->addRequestHeader("Content-Type", "text/plain");
    HttpHeaders headers;
    headers.set("Content-Length", QString::number(body.size()));
    headers.set("Content-Type", contentType);
    headers.set("x-auth-key", "secret-key");
    request->setResponseForTesting(status, headers, body);
    return request;
}

class OrvaneUtilitiesAlertsTest : public QueuedAlertsFixture
{
};

} // namespace

TEST_F(OrvaneUtilitiesAlertsTest, FailedRequestsSayWhatFailedInPlainText)
{
    // The page mixes what must vanish (title, style, script, tags) with what must stay. Its
    // heading and two paragraphs become three lines, and &amp; and &lt; are decoded to & and <.
    const QByteArray page =
        "<!DOCTYPE html>\n<html><head><title>Bad Gateway</title><style>p {}</style></head>"
        "<body><script>var x = '<p>';</script><h1>502 Bad Gateway</h1>"
        "<p>The upstream &amp; its &lt;proxy&gt; failed.</p><hr><p>nginx</p></body></html>";
    const QString pageAdvice = "The server answered with a web page: check that the server "
                               "address (storage.example) names the storage service.";
    QByteArray manyLines;
    for (int line = 1; line <= 6; ++line)
        manyLines += "line " + QByteArray::number(line) + "\n\n";
    struct Case
    {
        const char* name;
        HttpRequestPtr request;
        QString text;
    };
    // The expected texts are written out in full, so spacing and blank lines count too. In the
    // long line case the control byte becomes a space: "bad " is 4 characters, 156 of the 300 b's
    // follow, and the quote is cut at 160 before "...". The 412 case shows the path decoded (a%20b
    // as "a b") and its empty body leaves out the part with the server's words.
    const Case cases[] = {
        {"server error with a plain body", answeredRequest(500),
         "PUT /v1/user/orvane/a.txt answered 500 Internal Server Error.\n\n"
         "The server could not handle the request; try again later.\n\n"
         "The server said:\nfailed"},
        {"reason phrase filled in, query left out, empty body",
         answeredRequest(412, "", "text/plain",
                         "https://storage.example/v1/u/c/a%20b?format=xml&hashmap="),
         "PUT /v1/u/c/a b answered 412 Precondition Failed."},
        {"web page by its type", answeredRequest(502, page, "text/html; charset=utf-8"),
         "PUT /v1/user/orvane/a.txt answered 502 Bad Gateway.\n\n" + pageAdvice +
             "\n\nThe server said:\n502 Bad Gateway\nThe upstream & its <proxy> failed.\nnginx"},
        {"web page by its start", answeredRequest(404, page, "application/octet-stream"),
         "PUT /v1/user/orvane/a.txt answered 404 Not Found.\n\n" + pageAdvice +
             "\n\nThe server said:\n502 Bad Gateway\nThe upstream & its <proxy> failed.\nnginx"},
        {"a few lines at most", answeredRequest(409, manyLines),
         "PUT /v1/user/orvane/a.txt answered 409 Conflict.\n\n"
         "The server said:\nline 1\nline 2\nline 3\nline 4\n..."},
        {"long line cut, control characters blanked",
         answeredRequest(400, "bad\x01" + QByteArray(300, 'b')),
         "PUT /v1/user/orvane/a.txt answered 400 Bad Request.\n\nThe server said:\nbad " +
             QString(156, 'b') + "..."},
        {"never started", HttpRequest::create("https://storage.example/v1/x"),
         "GET /v1/x got no reply."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString text = OrvaneUtilities::requestFailureText(*testCase.request);
        EXPECT_EQ(text, testCase.text);
        // "(null)" would mean that a missing value, such as the reply of the request that never
        // started, was formatted into the text.
        EXPECT_FALSE(text.contains("(null)"));
        EXPECT_FALSE(text.contains("secret"));
    }
}

TEST_F(OrvaneUtilitiesAlertsTest, BothRequestAlertsShowTheFailureText)
{
    // One request goes to both functions, so the texts can differ only if one of them stops using
    // requestFailureText.
    const auto request = answeredRequest(500);
    OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
    OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Unexpected Response Status");
    EXPECT_EQ(alerts[1].title, "HTTP Request Error");
    for (const auto& alert : alerts)
        EXPECT_EQ(alert.text, OrvaneUtilities::requestFailureText(*request));
}

TEST_F(OrvaneUtilitiesAlertsTest, Status401GivesTheAuthenticationAlertOnly)
{
    // A 401 replaces the usual title and text in both request alerts. Three calls must give
    // exactly three alerts, so neither function may add its general alert to the authentication
    // one.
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

TEST_F(OrvaneUtilitiesAlertsTest, RequestWithoutReplySaysToCheckTheAddress)
{
    // The port object has to live until the end of the test, because its address is used both for
    // the request and for the expected advice.
    const LoopbackPort port(LoopbackPort::Refusing);
    const auto request = HttpRequest::create(port.url("/nothing?token=x"));
    OrvaneUtilities::startAndWaitForRequest(request);
    ASSERT_TRUE(request->error().has_value());
    // Without this check an empty description would still match below, and the user would read
    // "failed:" with no reason after it.
    ASSERT_FALSE(request->error()->description.isEmpty());
    // The summary drops the query, so "/nothing?token=x" is shown as "/nothing" and the token
    // stays out of the alert.
    EXPECT_EQ(OrvaneUtilities::requestFailureSummary(*request),
              "GET /nothing failed: " + request->error()->description);
    // The full text is the summary, a full stop and the advice. authority() keeps the port number,
    // which the user needs to see when the port is what is wrong.
    EXPECT_EQ(OrvaneUtilities::requestFailureText(*request),
              "GET /nothing failed: " + request->error()->description +
                  ".\n\nCheck the server address (" + QUrl(port.url("/")).authority() +
                  ") and your network connection.");
}

TEST_F(OrvaneUtilitiesAlertsTest, FileActionAlertAddsTheErrorWhenThereIsOne)
{
    // The error is joined to the message with ": ". With nullopt, as in the second call, the
    // message stands alone with no trailing separator.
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

    // The join blocks the GUI thread, so its event loop cannot turn meanwhile. If the alert waited
    // for an answer from that loop, the background thread would never end and the test would hang
    // here.
    std::thread background(
        [] { OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(answeredRequest(503)); });
    background.join();
    EXPECT_EQ(m_prompt->alertCount(), 0);
    // Both alerts, one from each thread, arrive once the queue is allowed to run.
    EXPECT_EQ(alertsShown().size(), 2u);
}
