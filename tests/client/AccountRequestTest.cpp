/*
 * Checks the account requests without a running service: the method, URL and headers the factories
 * produce, and the values the readers take from a reply. The factory rows go through
 * expectFactoryCase, while the reply tests put a status, headers and body into a request with
 * setResponseForTesting and then call its readers. Header dictionaries are kept from their first
 * read, so a test has to set the response before it reads them.
 */
#include <gtest/gtest.h>

#include "client/QelOrvaneAccountRequest.h"
#include "ListingTestFixtures.h"

using namespace listingtest;

namespace {

using FactoryCase = listingtest::FactoryCase<QelOrvaneAccountRequestPtr>;

// Adds nothing to the base; it gives the parameterised suite a name to which the table of queries
// below is bound.
class AccountFactoryTest : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(AccountFactoryTest, AddressesTheStorageUrlWithTheQueryInOrder)
{
    expectFactoryCase(GetParam());
}

using Parameters = QelOrvaneAccountRequest::ListContainersParameters;

// A row gives a label, a function that builds the request, the expected method and the expected
// query. The label becomes the GoogleTest parameter name, so it has to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Queries, AccountFactoryTest,
    ::testing::Values(
        FactoryCase{"metadata",
                    [](const QelOrvane& o) {
                        // A HEAD reply carries no body, so no format is asked for here, unlike the
                        // listings below.
                        return QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(o);
                    },
                    "HEAD", ""},
        FactoryCase{"metadataUntil",
                    [](const QelOrvane& o) {
                        // The fraction of a second is cut off, not rounded: 1000.9 is sent as
                        // 1000.
                        return QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(
                            o, {.until = seconds(1000.9)});
                    },
                    "HEAD", "?until=1000"},
        FactoryCase{"listPlain",
                    [](const QelOrvane& o) {
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(o);
                    },
                    "GET", "?format=xml"},
        FactoryCase{"listNothingGiven",
                    [](const QelOrvane& o) {
                        // A limit of 0 and a false shared flag count as not given, so the query is
                        // the same as that of the plain listing.
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
                            o, Parameters{.limit = 0, .shared = false});
                    },
                    "GET", "?format=xml"},
        FactoryCase{"listEverything",
                    [](const QelOrvane& o) {
                        // The four parameters together fix the order in the query: format, limit,
                        // marker, shared, until. The slash in the marker is sent as %2F, and
                        // shared is a bare flag with an empty value.
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
                            o, Parameters{.limit = 10000,
                                          .marker = QStringLiteral("a/b"),
                                          .shared = true,
                                          .until = seconds(1000.9)});
                    },
                    "GET", "?format=xml&limit=10000&marker=a%2Fb&shared=&until=1000"},
        FactoryCase{"listEmptyMarker",
                    [](const QelOrvane& o) {
                        // A null string still counts as a given marker and is sent empty, whereas
                        // a limit of 0 is left out.
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
                            o, Parameters{.marker = QString()});
                    },
                    "GET", "?format=xml&marker="},
        // 32 bits would wrap after 2038.
        FactoryCase{"listUntilAfter2038",
                    [](const QelOrvane& o) {
                        // 4102444800 is above 2147483647, the largest signed 32-bit value.
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
                            o, Parameters{.until = seconds(4102444800.5)});
                    },
                    "GET", "?format=xml&until=4102444800"},
        FactoryCase{"listUntilBefore1970TruncatesTowardZero",
                    [](const QelOrvane& o) {
                        // Cutting the fraction of -1.5 gives -1, where rounding down would give
                        // -2.
                        return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
                            o, Parameters{.until = seconds(-1.5)});
                    },
                    "GET", "?format=xml&until=-1"},
        FactoryCase{"updateReplace",
                    [](const QelOrvane& o) {
                        return QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(o);
                    },
                    "POST", ""},
        FactoryCase{"updateMerge",
                    [](const QelOrvane& o) {
                        // Merging is asked for by the empty update flag in the query. Without it,
                        // as in the row above, the POST has no query and means replace.
                        return QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(
                            o, {.update = true});
                    },
                    "POST", "?update="}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AccountFactory, ConditionalHeadersGoWithTheirFactories)
{
    const auto orvane = settings();
    // Zero seconds is a valid date, the epoch itself, so a factory that took 0 for "not set" would
    // lose the header. The other condition was not given and must stay out of the request.
    const auto head = QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(
        *orvane, {.ifModifiedSince = seconds(0)});
    EXPECT_EQ(header(head->requestHeaders(), "If-Modified-Since"),
              QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_FALSE(header(head->requestHeaders(), "If-Unmodified-Since"));

    const auto list = QelOrvaneAccountRequest::listContainersRequestWithOrvane(
        *orvane, Parameters{.ifUnmodifiedSince = seconds(0)});
    EXPECT_EQ(header(list->requestHeaders(), "If-Unmodified-Since"),
              QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_FALSE(header(list->requestHeaders(), "If-Modified-Since"));
}

TEST(AccountFactory, UpdateEncodesGroupAndMetadataHeaders)
{
    const auto orvane = settings();
    // Keys are percent-encoded into the header name, and members are joined with commas before the
    // whole value is encoded, so u1 and u2 become u1%2Cu2. A comma inside a member comes out as
    // the same %2C, so a reader cannot tell it from a separator.
    const auto request = QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(
        *orvane,
        {.groups = QelOrvaneAccount::Groups{{QStringLiteral("dev"),
                                             {QStringLiteral("u1"), QStringLiteral("u2")}},
                                            {QStringLiteral("dev team"), {QStringLiteral("a,b")}},
                                            {QStringLiteral("nobody"), {}}},
         .metadata = QelOrvaneAccount::Dictionary{{QStringLiteral("a b"), QStringLiteral("é")}}});
    const HttpHeaders& sent = request->requestHeaders();
    // Groups and metadata travel in headers, so the URL stays the bare storage URL.
    EXPECT_EQ(request->url(), kStorage);
    EXPECT_EQ(header(sent, "X-Account-Group-dev"), QStringLiteral("u1%2Cu2"));
    EXPECT_EQ(header(sent, "X-Account-Group-dev%20team"), QStringLiteral("a%2Cb"));
    // A group without members is still sent, with an empty value.
    EXPECT_EQ(header(sent, "X-Account-Group-nobody"), QString());
    // The letter is encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(header(sent, "X-Account-Meta-a%20b"), QStringLiteral("%C3%A9"));
    // Token plus the four entries, nothing else.
    EXPECT_EQ(sent.size(), 5);
}

TEST(AccountReply, HeaderReadersAndTheRecord)
{
    auto request = QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(*settings());
    // The first name is in lower case to show that header names match in any case. The last one
    // has a container prefix and must not turn up in the account's metadata.
    request->setResponseForTesting(
        204,
        headers({{"x-account-container-count", "3"},
                 {"X-Account-Bytes-Used", "12345678901"},
                 {"Last-Modified", "Thu, 01 Jan 1970 00:16:40 GMT"},
                 {"X-Account-Until-Timestamp", "Thu, 01 Jan 1970 00:00:10 GMT"},
                 {"X-Account-Group-Dev-Team", "u1%2Cu2,u3"},
                 {"X-Account-Group-Empty", ""},
                 {"X-Account-Policy-Quota", "1024"},
                 {"X-Account-Meta-Foo-Bar", "a%20b"},
                 {"X-Container-Meta-Other", "1"}}),
        QByteArray());

    EXPECT_EQ(request->containerCount(), 3u);
    // This value does not fit in 32 bits, so the byte count needs a wider type.
    EXPECT_EQ(request->bytesUsed(), 12345678901u);
    ASSERT_TRUE(request->lastModified());
    // The header's 00:16:40 is 1000 seconds after the epoch, or 1000000000 microseconds; the 10
    // seconds of the other date give 10000000.
    EXPECT_EQ(request->lastModified()->microsecondsSinceEpoch(), 1000000000);
    ASSERT_TRUE(request->untilTimestamp());
    EXPECT_EQ(request->untilTimestamp()->microsecondsSinceEpoch(), 10000000);

    // The encoded comma separates members once decoded; an empty value is one empty member.
    const QelOrvaneAccount::Groups expectedGroups{
        {QStringLiteral("dev_team"),
         {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}},
        {QStringLiteral("empty"), {QString()}}};
    EXPECT_EQ(request->groups(), expectedGroups);
    EXPECT_EQ(request->policy(), (QelOrvaneAccount::Dictionary{{"quota", "1024"}}));
    // The key is what follows the prefix in the header name, lower-cased with dashes turned into
    // underscores, so Foo-Bar reads as foo_bar. The value is percent-decoded.
    EXPECT_EQ(request->metadata(), (QelOrvaneAccount::Dictionary{{"foo_bar", "a b"}}));
    // Equal addresses show that both calls return one kept object, not a new one per call.
    EXPECT_EQ(&request->groups(), &request->groups());

    const auto record = request->account();
    // The reply headers hold no account name, so the record has none.
    EXPECT_FALSE(record->name());
    EXPECT_EQ(record->containerCount(), 3u);
    EXPECT_EQ(record->bytesUsed(), 12345678901u);
    EXPECT_EQ(record->groups(), expectedGroups);
    EXPECT_EQ(record->policy()->value(QStringLiteral("quota")), QStringLiteral("1024"));
    EXPECT_EQ(record->lastModified(), request->lastModified());
    EXPECT_EQ(record->untilTimestamp(), request->untilTimestamp());
    // Unlike the dictionaries, the record is built anew on each call.
    EXPECT_NE(request->account(), record);
}

TEST(AccountReply, MissingHeadersGiveZeroNoneAndEmpty)
{
    auto request = QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(*settings());
    // Text that is no number and text that is no HTTP date read just like missing headers: a count
    // of 0 and no date.
    request->setResponseForTesting(
        204, headers({{"X-Account-Container-Count", "many"}, {"Last-Modified", "yesterday"}}),
        QByteArray());
    EXPECT_EQ(request->containerCount(), 0u);
    EXPECT_EQ(request->bytesUsed(), 0u);
    EXPECT_FALSE(request->lastModified());
    EXPECT_FALSE(request->untilTimestamp());
    EXPECT_TRUE(request->groups().isEmpty());
    const auto record = request->account();
    EXPECT_EQ(record->bytesUsed(), 0u);
    // The record's dictionary is present but empty here, while a listed container without policy
    // elements has no dictionary at all.
    ASSERT_TRUE(record->metadata());
    EXPECT_TRUE(record->metadata()->isEmpty());
}

TEST(AccountReply, DictionariesAreKeptFromTheFirstRead)
{
    auto request = QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(*settings());
    // This read comes before any response and fixes the dictionary as empty, so the header set on
    // the next line is no longer seen. Code that reads metadata too early keeps the empty result
    // for the life of the request.
    EXPECT_TRUE(request->metadata().isEmpty());
    request->setResponseForTesting(204, headers({{"X-Account-Meta-K", "v"}}), QByteArray());
    EXPECT_TRUE(request->metadata().isEmpty());
    // Numbers are read anew.
    request->setResponseForTesting(204, headers({{"X-Account-Bytes-Used", "7"}}), QByteArray());
    EXPECT_EQ(request->bytesUsed(), 7u);
}

// The first container has well-formed fields. The second has a count that is no number, a date
// without a fraction, and a policy with one value before its key and a surplus value after it.
const QByteArray kContainerListing =
    "<account name=\"u\">"
    "<container><name>orvane</name><count>2</count><bytes>10</bytes>"
    "<last_modified>2013-05-02T10:20:30.123456+03:00</last_modified>"
    "<x_container_until_timestamp>1343302329.5</x_container_until_timestamp>"
    "<x_container_policy><key>versioning</key><value>auto</value></x_container_policy>"
    "<x_container_policy><key>quota</key><value>0</value></x_container_policy>"
    "</container>"
    "<container><name>trash</name><count>x</count>"
    "<last_modified>2013-05-02T10:20:30+03:00</last_modified>"
    "<x_container_policy><value>orphan</value><key>k</key><value>v</value>"
    "<value>second</value></x_container_policy>"
    "</container>"
    "</account>";

TEST(AccountContainerListing, ParsesContainersWithTheirPolicies)
{
    auto request = QelOrvaneAccountRequest::listContainersRequestWithOrvane(*settings());
    request->setResponseForTesting(200, {}, kContainerListing);
    const auto& containers = request->containers();
    ASSERT_EQ(containers.size(), 2);
    EXPECT_TRUE(request->replyParsedCompletely());

    const auto& first = *containers[0];
    EXPECT_EQ(first.name(), QStringLiteral("orvane"));
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(first.bytes(), 10u);
    ASSERT_TRUE(first.lastModified());
    // 10:20:30.123456 at +03:00 is 07:20:30.123456 UTC.
    EXPECT_EQ(first.lastModified()->toIsoString(), QStringLiteral("2013-05-02T07:20:30.123456Z"));
    ASSERT_TRUE(first.untilTimestamp());
    // The half second is kept: 1343302329.5 seconds are 1343302329500000 microseconds.
    EXPECT_EQ(first.untilTimestamp()->microsecondsSinceEpoch(), 1343302329500000);
    EXPECT_EQ(first.policy(),
              (QelOrvaneContainer::Dictionary{{"versioning", "auto"}, {"quota", "0"}}));

    const auto& second = *containers[1];
    // The count "x" is no number and reads as 0, and the container is still listed.
    EXPECT_EQ(second.count(), 0u);
    ASSERT_TRUE(second.lastModified()); // without a fraction of a second
    EXPECT_EQ(second.lastModified()->toIsoString(), QStringLiteral("2013-05-02T07:20:30.000000Z"));
    // The value before any key is dropped; a key is used once.
    EXPECT_EQ(second.policy(), (QelOrvaneContainer::Dictionary{{"k", "v"}}));

    // The list is kept as well, so the references taken above still point into it after another
    // call.
    EXPECT_EQ(&request->containers(), &containers);
}

TEST(AccountContainerListing, OddDocuments)
{
    // The body, the number of containers it must yield and the expected answer of
    // replyParsedCompletely().
    struct Case
    {
        const char* label;
        QByteArray body;
        qsizetype count;
        bool complete;
    };
    // An empty body counts as complete with no containers, while text that is not XML has none and
    // is incomplete, so a caller needs both results. In the truncated body a is closed and kept,
    // but b is still open at the cut and is dropped. A name or policy outside a container creates
    // no entry, and a DOCTYPE ends parsing before the container after it is taken.
    const Case cases[] = {
        {"empty", "", 0, true},
        {"notXml", "Not found", 0, false},
        {"truncated", "<account><container><name>a</name></container><container><name>b</name><cou",
         1, false},
        {"fieldsOutsideContainer",
         "<account><name>x</name><x_container_policy><key>k</key><value>v</value>"
         "</x_container_policy></account>",
         0, true},
        {"doctypeRefused", "<!DOCTYPE a [<!ENTITY e 'x'>]><account><container/></account>", 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto request = QelOrvaneAccountRequest::listContainersRequestWithOrvane(*settings());
        request->setResponseForTesting(200, {}, c.body);
        EXPECT_EQ(request->containers().size(), c.count);
        EXPECT_EQ(request->replyParsedCompletely(), c.complete);
    }
}

TEST(AccountContainerListing, ContainerWithoutPolicyKeepsNone)
{
    auto request = QelOrvaneAccountRequest::listContainersRequestWithOrvane(*settings());
    request->setResponseForTesting(200, {},
                                   "<account><container><name>c</name></container></account>");
    ASSERT_EQ(request->containers().size(), 1);
    // Without such elements the dictionaries stay unset, so callers have to test them before use.
    EXPECT_FALSE(request->containers()[0]->policy());
    EXPECT_FALSE(request->containers()[0]->metadata());
}

TEST(AccountContainerListing, RetryCopyStartsWithoutResults)
{
    auto request = QelOrvaneAccountRequest::listContainersRequestWithOrvane(*settings());
    request->setResponseForTesting(200, {}, kContainerListing);
    // Reading the list first makes the original hold parsed containers, so the check on the copy
    // shows that they are not carried over.
    ASSERT_EQ(request->containers().size(), 2);

    // The copy arrives as a more general pointer type, so it is cast back to reach the container
    // list. It keeps the URL but not the reply.
    auto copy = std::dynamic_pointer_cast<QelOrvaneAccountRequest>(request->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->url(), request->url());
    EXPECT_TRUE(copy->containers().isEmpty());
}

} // namespace
