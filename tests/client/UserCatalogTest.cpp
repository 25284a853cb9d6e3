/*
 * Checks the JSON written for a user-catalog request and the reading of its reply, without a
 * server. The body tests compare catalogBody() with exact bytes, then read random lists back
 * through QJsonDocument. The reply tests make a request, put a reply into it with
 * setResponseForTesting() and ask the catalog readers about it. Those readers take the reply from
 * the request, so it has to be set before they are called.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "client/QelOrvaneUserCatalog.h"
#include "ListingTestFixtures.h"

using namespace listingtest;

namespace {

TEST(UserCatalogBody, IsWrittenByHandWithoutWhiteSpace)
{
    struct Case
    {
        const char* label;
        // std::nullopt stands for a list that was not given. It is written as "[]" just like an
        // empty one, so both members are present in either case.
        std::optional<QStringList> displaynames;
        std::optional<QStringList> uuids;
        QByteArray body;
    };
    const Case cases[] = {
        {"quoteInAName", QStringList{"Ann", "B\"o"}, QStringList{"u1"},
         R"({"displaynames":["Ann","B\"o"],"uuids":["u1"]})"},
        {"backslashDoubled", QStringList{"a\\b"}, std::nullopt,
         R"({"displaynames":["a\\b"],"uuids":[]})"},
        {"bothAbsent", std::nullopt, std::nullopt, R"({"displaynames":[],"uuids":[]})"},
        {"bothEmpty", QStringList(), QStringList(), R"({"displaynames":[],"uuids":[]})"},
        {"nonAsciiAsUtf8", QStringList{"Zoë"}, QStringList(),
         QByteArray("{\"displaynames\":[\"Zo\xc3\xab\"],\"uuids\":[]}")},
        // Identifiers come from replies and stored state too; they are escaped the same way.
        {"identifierEscaped", std::nullopt, QStringList{"x\"],\"y", "b\\"},
         R"({"displaynames":[],"uuids":["x\"],\"y","b\\"]})"},
        {"controlCharacters", QStringList{"a\nb\tc\x01"}, std::nullopt,
         R"({"displaynames":["a\nb\tc\u0001"],"uuids":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Compared byte for byte, so the order of the two members and the absence of spaces are
        // fixed as well.
        EXPECT_EQ(QelOrvaneUserCatalog::catalogBody(c.displaynames, c.uuids), c.body);
    }
}

TEST(UserCatalogBody, AnyTextReadsBackAsTheSameLists)
{
    // The global generator is seeded by the system, so every run tries other texts.
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 200; ++round) {
        QStringList names;
        QStringList uuids;
        for (int item = 0; item < 3; ++item) {
            QString name;
            QString uuid;
            for (int i = 0; i < 8; ++i) {
                // Control characters, quotes and backslashes most of all.
                const char16_t pool[] = {u'"', u'\\', u'\n', u'\x1f', u'\x7f',
                                         u'/', u'a',  u'é',  u'€'};
                // bounded(n) leaves out n itself, so the index runs from 0 to 8 for the nine
                // characters of the pool.
                name.append(QChar(pool[random->bounded(int(std::size(pool)))]));
                // Draws from 1 to 0xD7FE, which stays below the surrogates that begin at 0xD800. A
                // lone surrogate has no UTF-8 form and could not be read back unchanged.
                uuid.append(QChar(char16_t(random->bounded(1, 0xD7FF))));
            }
            names.append(name);
            uuids.append(uuid);
        }
        QJsonParseError error;
        const auto document =
            QJsonDocument::fromJson(QelOrvaneUserCatalog::catalogBody(names, uuids), &error);
        // Stops here on a body that does not parse, because the comparisons below would then only
        // look at empty arrays.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << round;
        // QJsonDocument undoes the escaping, so a wrong escape shows up as a changed text even
        // where the document still parses.
        EXPECT_EQ(document.object().value("displaynames").toArray().toVariantList(),
                  QJsonArray::fromStringList(names).toVariantList());
        EXPECT_EQ(document.object().value("uuids").toArray().toVariantList(),
                  QJsonArray::fromStringList(uuids).toVariantList());
    }
}

TEST(UserCatalogRequest, PostsJsonToTheCatalogUrl)
{
    const auto request = QelOrvaneUserCatalog::userCatalogRequestWithOrvane(
        *settings(), QStringList{"Ann"}, QStringList{"u1"});
    // Nothing is started in this test: method, URL, headers and body must be complete as soon as
    // the request is made.
    EXPECT_EQ(request->requestMethod(), QStringLiteral("POST"));
    EXPECT_EQ(request->url(), QStringLiteral("https://storage.test/user_catalogs"));
    EXPECT_EQ(header(request->requestHeaders(), "X-Auth-Token"), QStringLiteral("token-1"));
    EXPECT_EQ(header(request->requestHeaders(), "Content-Type"),
              QStringLiteral("application/json"));
    EXPECT_EQ(request->postBody(), QByteArray(R"({"displaynames":["Ann"],"uuids":["u1"]})"));
}

TEST(UserCatalogReply, ReadsBothCatalogsAndSurvivesAnyReply)
{
    using Catalog = QelOrvaneUserCatalog::Catalog;
    struct Case
    {
        const char* label;
        QByteArray body;
        // Tells whether catalogs() gives a value. That takes a JSON object at the top level, even
        // if neither member in it can be used.
        bool isObject;
        // For both catalogs std::nullopt means the member is missing or is not an object, while an
        // empty Catalog means the object was there but held no usable entry.
        std::optional<Catalog> displaynames;
        std::optional<Catalog> uuids;
    };
    // Entries whose value is not a text are dropped one by one: of "Ann", "Bo", "Cy" and "Di" only
    // "Ann" remains. The only entry under "uuid_catalog" in that row is an array, so an empty
    // catalog is left and not none.
    const Case cases[] = {
        {"both", R"({"displayname_catalog":{"Ann":"u-ann"},"uuid_catalog":{"u1":"Bob"},"other":1})",
         true, Catalog{{"Ann", "u-ann"}}, Catalog{{"u1", "Bob"}}},
        {"emptyCatalogs", R"({"displayname_catalog":{},"uuid_catalog":{}})", true, Catalog(),
         Catalog()},
        {"memberMissing", R"({"uuid_catalog":{"u1":"Bob"}})", true, std::nullopt,
         Catalog{{"u1", "Bob"}}},
        {"notJson", "<html>Not Found</html>", false, std::nullopt, std::nullopt},
        {"empty", "", false, std::nullopt, std::nullopt},
        {"array", R"([{"displayname_catalog":{}}])", false, std::nullopt, std::nullopt},
        {"memberNotAnObject", R"({"displayname_catalog":["Ann"],"uuid_catalog":"x"})", true,
         std::nullopt, std::nullopt},
        {"valuesNotTexts",
         R"({"displayname_catalog":{"Ann":"u-ann","Bo":7,"Cy":null,"Di":{"x":1}},"uuid_catalog":{"u1":["Bob"]}})",
         true, Catalog{{"Ann", "u-ann"}}, Catalog()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto request = QelOrvaneUserCatalog::userCatalogRequestWithOrvane(*settings(), {}, {});
        // The status is 200 in every row, so the outcome depends on the body alone.
        request->setResponseForTesting(200, {}, c.body);
        EXPECT_EQ(QelOrvaneUserCatalog::catalogs(*request).has_value(), c.isObject);
        EXPECT_EQ(QelOrvaneUserCatalog::displaynameCatalog(*request), c.displaynames);
        EXPECT_EQ(QelOrvaneUserCatalog::UUIDCatalog(*request), c.uuids);
    }
}

TEST(UserCatalogReply, IsReadAnewOnEveryUse)
{
    auto request = QelOrvaneUserCatalog::userCatalogRequestWithOrvane(*settings(), {}, {});
    request->setResponseForTesting(200, {}, R"({"displayname_catalog":{"A":"1"}})");
    EXPECT_EQ(QelOrvaneUserCatalog::displaynameCatalog(*request)->value("A"), QStringLiteral("1"));
    // Replaces the reply of the same request. A catalog kept from the first read would still
    // answer "1".
    request->setResponseForTesting(200, {}, R"({"displayname_catalog":{"A":"2"}})");
    EXPECT_EQ(QelOrvaneUserCatalog::displaynameCatalog(*request)->value("A"), QStringLiteral("2"));
}

} // namespace
