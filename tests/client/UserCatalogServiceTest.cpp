// The user-catalog exchange against the loopback service.
#include "client/QelOrvaneUserCatalog.h"

#include "ListingServiceFixture.h"
#include "support/QtPrinters.h"

namespace {

using Catalog = QelOrvaneUserCatalog::Catalog;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UserCatalogService : public ListingServiceFixture
{
};

TEST_F(UserCatalogService, ResolvesNamesAndIdentifiers)
{
    // The quote and the backslash must survive escaping in the posted body and again in the reply,
    // or the name would not match.
    m_service.addUser("u-q", "tok-q", "Quote \" and \\ back");
    auto request = QelOrvaneUserCatalog::userCatalogRequestWithOrvane(
        *m_orvane, QStringList{"Ann", "Nobody", "Quote \" and \\ back"}, QStringList{"u-bob"});
    // The catalogs are read from this same request further down, so it has to run first.
    EXPECT_EQ(run(request), 200);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.target, "/user_catalogs");
    EXPECT_EQ(header(logged, "Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(header(logged, "X-Auth-Token"), QStringLiteral("tok-ann"));

    // "Nobody" is unknown to the service. The exchange still succeeds with 200, and the name is
    // left out of the catalog instead of being mapped to an empty identifier.
    EXPECT_EQ(QelOrvaneUserCatalog::displaynameCatalog(*request),
              (Catalog{{"Ann", "u-ann"}, {"Quote \" and \\ back", "u-q"}}));
    // This catalog runs the other way, from identifier to name.
    EXPECT_EQ(QelOrvaneUserCatalog::UUIDCatalog(*request), (Catalog{{"u-bob", "Bob"}}));
}

TEST_F(UserCatalogService, BrokenCatalogsGiveNone)
{
    struct Case
    {
        const char* label;
        TestService::CatalogMode mode;
    };
    const Case cases[] = {
        {"missing", TestService::CatalogMode::Missing},
        {"notJson", TestService::CatalogMode::NotJson},
        {"wrongTypes", TestService::CatalogMode::WrongTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one service, so each sets its mode before its request runs and replaces
        // that of the row before.
        m_service.setCatalogMode(c.mode);
        auto request = QelOrvaneUserCatalog::userCatalogRequestWithOrvane(
            *m_orvane, QStringList{"Ann"}, QStringList{"u-bob"});
        run(request);
        // None, not an empty catalog, so a caller can tell an unusable reply from one without
        // matches.
        EXPECT_FALSE(QelOrvaneUserCatalog::displaynameCatalog(*request));
        EXPECT_FALSE(QelOrvaneUserCatalog::UUIDCatalog(*request));
    }
}

} // namespace
