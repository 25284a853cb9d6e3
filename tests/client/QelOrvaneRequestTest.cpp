#include "client/QelOrvaneRequest.h"

#include "client/QelOrvaneObjectRequest.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

std::shared_ptr<QelOrvane> settings()
{
    auto orvane = QelOrvane::orvane();
    orvane->setAuthURL("https://auth.example/login");
    orvane->setAuthUser("U");
    orvane->setAuthKey("key");
    orvane->setAuthToken("token");
    orvane->setStorageURLPrefix("https://store.example/v1");
    return orvane;
}

std::vector<HttpHeaders::Field> fieldsOf(const HttpRequest& request)
{
    return request.requestHeaders().fields();
}

using Fields = std::vector<HttpHeaders::Field>;

} // namespace

TEST(QelOrvaneRequest, AuthenticationEndpointFactories)
{
    const auto orvane = settings();
    const auto plain = QelOrvaneRequest::authRequestWithMethod("GET", *orvane, false);
    EXPECT_EQ(plain->url(), "https://auth.example/login");
    EXPECT_TRUE(plain->requestHeaders().isEmpty());

    const auto query =
        QelOrvaneRequest::authRequestWithMethod("POST", *orvane, QString("?format=xml"), true);
    EXPECT_EQ(query->url(), "https://auth.example/login?format=xml");
    EXPECT_EQ(query->requestMethod(), "POST");
    EXPECT_EQ(fieldsOf(*query), Fields({{"X-Auth-Token", "token"}}));

    const auto login = QelOrvaneRequest::authenticationRequestWithOrvane(*orvane);
    EXPECT_EQ(login->requestMethod(), "GET");
    EXPECT_EQ(fieldsOf(*login), Fields({{"X-Auth-User", "U"}, {"X-Auth-Key", "key"}}));
}

TEST(QelOrvaneRequest, AuthenticateWithoutAPlaceForTheErrorChangesNothing)
{
    const auto orvane = settings();
    EXPECT_EQ(QelOrvaneRequest::authenticateWithOrvane(orvane, nullptr), nullptr);
    EXPECT_EQ(orvane->authToken(), "token");
    EXPECT_EQ(orvane->storedStorageURL(), std::nullopt);
}

TEST(QelOrvaneRequest, ConditionalAndRangeHeaders)
{
    const QelOrvaneDate epoch;
    const QString epochText = "Thu, 01 Jan 1970 00:00:00 GMT";
    struct Case
    {
        const char* label;
        std::function<void(QelOrvaneRequest&)> apply;
        Fields expected;
    };
    const Case cases[] = {
        {"modified since",
         [&](auto& r) { r.addRequestIfModifiedSinceHeader(epoch); },
         {{"If-Modified-Since", epochText}}},
        {"unmodified since",
         [&](auto& r) { r.addRequestIfUnmodifiedSinceHeader(epoch); },
         {{"If-Unmodified-Since", epochText}}},
        {"match",
         [](auto& r) { r.addRequestIfMatchHeader(QString("\"e\"")); },
         {{"If-Match", "\"e\""}}},
        {"none match",
         [](auto& r) { r.addRequestIfNoneMatchHeader(QString("*")); },
         {{"If-None-Match", "*"}}},
        {"range",
         [](auto& r) { r.addRequestRangeHeader(QString("bytes=0-9")); },
         {{"Range", "bytes=0-9"}}},
        {"range and tag",
         [](auto& r) { r.addRequestRangeHeader(QString("bytes=1-"), std::optional<QString>("t")); },
         {{"Range", "bytes=1-"}, {"If-Range", "t"}}},
        {"range and date",
         [&](auto& r) {
             r.addRequestRangeHeader(QString("bytes=1-"), std::optional<QelOrvaneDate>(epoch));
         },
         {{"Range", "bytes=1-"}, {"If-Range", epochText}}},
        {"tag without range",
         [](auto& r) {
             r.addRequestRangeHeader(std::optional<QString>(), std::optional<QString>("t"));
         },
         {}},
        {"date without range",
         [&](auto& r) {
             r.addRequestRangeHeader(std::optional<QString>(), std::optional<QelOrvaneDate>(epoch));
         },
         {}},
        {"none values",
         [](auto& r) {
             r.addRequestIfModifiedSinceHeader(std::nullopt);
             r.addRequestIfUnmodifiedSinceHeader(std::nullopt);
             r.addRequestIfMatchHeader(std::nullopt);
             r.addRequestIfNoneMatchHeader(std::nullopt);
             r.addRequestRangeHeader(std::nullopt);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QelOrvaneRequest request;
        c.apply(request);
        EXPECT_EQ(fieldsOf(request), c.expected);
    }
}

TEST(QelOrvaneRequest, RewritingTurnsOnlyOwnStorageAddresses)
{
    const auto orvane = settings();
    const QString own = "https://store.example/v1/U";
    const std::pair<QString, QString> cases[] = {
        {own + "/c?format=xml", "https://store.example/v1/u%201/c?format=xml"},
        {own, "https://store.example/v1/u%201"},
        {own + "?format=xml", "https://store.example/v1/u%201?format=xml"},
        {own + "2/c", own + "2/c"}, // another account whose name extends ours
        {"https://auth.example/login?format=xml", "https://auth.example/login?format=xml"},
    };
    for (const auto& [before, after] : cases) {
        QelOrvaneRequest request;
        request.setUrl(before);
        request.addRequestHeader("X-Auth-Token", "token");
        request.setRequestUserFromDefaultTo("u 1", *orvane);
        EXPECT_EQ(request.url(), after) << before.toStdString();
        EXPECT_EQ(fieldsOf(request), Fields({{"X-Auth-Token", "token"}}));
    }

    QelOrvaneRequest other;
    other.setUrl("https://store.example/v1/a/c/o");
    other.changeRequestUserFrom("a", "b", *orvane);
    EXPECT_EQ(other.url(), "https://store.example/v1/b/c/o");
    other.changeRequestUserFrom("a", "c", *orvane);
    EXPECT_EQ(other.url(), "https://store.example/v1/b/c/o");
}

TEST(QelOrvaneRequest, RewritingNeedsAStorageUrl)
{
    const auto orvane = QelOrvane::orvane();
    QelOrvaneRequest request;
    request.setUrl("/c");
    request.setRequestUserFromDefaultTo("x", *orvane);
    EXPECT_EQ(request.url(), "/c");
    orvane->setStorageURL("");
    request.setRequestUserFromDefaultTo("x", *orvane);
    EXPECT_EQ(request.url(), "/c");
}

TEST(QelOrvaneRequest, PrefixedHeaderDictionary)
{
    HttpHeaders headers;
    headers.append("X-Account-Meta-Foo-Bar", "a%20b");
    headers.append("X-Container-Meta-Other", "1");
    headers.append("x-account-meta-lower", "v");
    headers.append("X-Account-Meta-My%20Key", "x%2Fy");
    headers.append("X-Account-Meta-Bad%zz", "100%"); // neither decodes: kept raw
    headers.append("X-Account-Meta-Dup", "first");
    headers.append("X-ACCOUNT-META-DUP", "second");
    QelOrvaneRequest request;
    request.setResponseForTesting(204, headers, {});

    const QMap<QString, QString> expected = {
        {"foo_bar", "a b"}, {"lower", "v"},    {"my key", "x/y"},
        {"bad%zz", "100%"}, {"dup", "second"},
    };
    EXPECT_EQ(request.getHeadersDictionaryForPrefix("X-Account-Meta-"), expected);
    EXPECT_TRUE(request.getHeadersDictionaryForPrefix("X-Object-Meta-").isEmpty());
}

TEST(QelOrvaneRequest, ReplyHeaderReaders)
{
    HttpHeaders headers;
    headers.append("last-modified", "Sun, 09 Sep 2001 01:46:40 GMT");
    headers.append("X-Bad-Date", "yesterday");
    headers.append("X-Encoded", "a%2Cb");
    headers.append("X-Broken", "%E9");
    QelOrvaneRequest request;
    request.setResponseForTesting(200, headers, {});
    EXPECT_EQ(request.responseHeaderDate("Last-Modified"),
              QelOrvaneDate::fromSecondsSinceEpoch(1e9));
    EXPECT_EQ(request.responseHeaderDate("X-Bad-Date"), std::nullopt);
    EXPECT_EQ(request.responseHeaderDate("X-Missing"), std::nullopt);
    EXPECT_EQ(request.responseHeaderDecoded("x-encoded"), "a,b");
    EXPECT_EQ(request.responseHeaderDecoded("X-Broken"), std::nullopt);
}

TEST(QelOrvaneRequest, CopyKeepsNamesAndKindAndStartsWithEmptyResults)
{
    const auto orvane = settings();
    const auto request =
        QelOrvaneObjectRequest::objectHashmapRequestWithOrvane(*orvane, "c", "dir/o");
    const auto info = UserInfo::create();
    request->setUserInfo(info);
    HttpHeaders headers;
    headers.append("X-Object-Meta-K", "v");
    request->setResponseForTesting(
        200, headers, "<object block_size=\"4\" bytes=\"8\"><hash>a</hash><hash>b</hash></object>");
    ASSERT_EQ(request->hashes(), QStringList({"a", "b"}));
    ASSERT_EQ(request->metadata().value("k"), "v");

    const auto copy = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(request->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->url(), request->url());
    EXPECT_EQ(copy->requestMethod(), "GET");
    EXPECT_EQ(copy->requestHeaders().fields(), request->requestHeaders().fields());
    EXPECT_EQ(copy->containerName(), "c");
    EXPECT_EQ(copy->objectName(), "dir/o");
    EXPECT_EQ(copy->objectRequestType(), QelOrvaneObjectRequestTypeHashmap);
    EXPECT_EQ(copy->userInfo(), info);
    EXPECT_EQ(request->userInfo(), nullptr);

    copy->setResponseForTesting(200, {}, "<object block_size=\"2\"><hash>z</hash></object>");
    EXPECT_EQ(copy->hashes(), QStringList({"z"}));
    EXPECT_EQ(copy->blockSize(), 2u);
    EXPECT_TRUE(copy->metadata().isEmpty());

    const auto base = QelOrvaneRequest::authRequestWithMethod("GET", *orvane, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<QelOrvaneRequest>(base->copy()));
}
