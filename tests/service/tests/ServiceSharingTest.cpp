/*
 * Checks who may read, write and list what in Ann's account, by sending the same kinds of request
 * under different users' tokens. SetUp builds one set of shared and unshared objects, and the
 * tests compare statuses, listings and sharing headers against it. Sharing set on a directory
 * object also covers the objects beneath it, which is why files here are mostly put without a
 * sharing of their own. The later tests cover public paths, the user catalog and the web login,
 * which use the same service but not those rules.
 */
#include "ListingParser.h"
#include "ServiceFixture.h"

using Names = std::vector<std::string>;

// Ann shares "shared" with Bob (read) and Cy (write), "team" with the members of her group
// "team" (write), and "open" with everyone (read). Eve is a stranger.
class ServiceSharingTest : public ServiceFixture
{
protected:
    // Each token stands for one user registered in SetUp; a test picks its caller by passing one
    // as the last argument of call().
    static constexpr const char* kCyToken = "tok-cy";
    static constexpr const char* kDanToken = "tok-dan";
    static constexpr const char* kEveToken = "tok-eve";

    void SetUp() override
    {
        service.addUser("u-cy", kCyToken, "Cy");
        service.addUser("u-dan", kDanToken, "Dan");
        service.addUser("u-eve", kEveToken, "Eve");
        // This override replaces the base SetUp, so it has to be called by hand; the sharing below
        // builds on what it prepares.
        ServiceFixture::SetUp();
        // The group belongs to Ann's account, so a sharing names it together with its owner, as
        // "u-ann:team" does below.
        service.setAccountGroup(kAnn, "team", {"u-dan"});
        // Rights are separated by ";". The files put beneath this directory carry no sharing and
        // get theirs from it, at any depth, as "shared/deep/file" shows.
        service.putDirectory(kAnn, "orvane", "shared", "read=u-bob;write=u-cy");
        service.putObject(kAnn, "orvane", "shared/file", "s");
        service.putObject(kAnn, "orvane", "shared/deep/file", "d");
        service.putDirectory(kAnn, "orvane", "team", "write=u-ann:team");
        service.putObject(kAnn, "orvane", "team/file", "t");
        service.putDirectory(kAnn, "orvane", "open", "read=*");
        service.putObject(kAnn, "orvane", "open/file", "o");
        // Neither this object nor the "hidden" container is covered by any sharing, so they serve
        // as what others must not see.
        service.putObject(kAnn, "orvane", "private", "p");
        service.putContainer(kAnn, "hidden");
        service.putObject(kAnn, "hidden", "secret", "x");
    }
};

TEST_F(ServiceSharingTest, ReadAndWriteFollowTheSharing)
{
    // A space after ";" and a user written as "user:" are both accepted.
    service.putDirectory(kAnn, "orvane", "spaced", "read=u-eve:; write=u-dan");
    service.putObject(kAnn, "orvane", "spaced/file", "x");
    struct Case
    {
        std::string token;
        std::string method;
        std::string path;
        long status;
    };
    // The rows share one service, but the successful writes go to new names or to "spaced/file",
    // whose sharing comes from its directory, so they do not change the outcome of later rows. An
    // empty path addresses the account itself.
    const std::vector<Case> cases = {
        {kAnnToken, "GET", "/orvane/private", 200},
        {kBobToken, "GET", "/orvane/shared/file", 200},
        {kBobToken, "GET", "/orvane/shared/deep/file", 200}, // inherited from the directory
        {kBobToken, "PUT", "/orvane/shared/new-by-bob", 403},
        {kBobToken, "DELETE", "/orvane/shared/file", 403},
        {kBobToken, "GET", "/orvane/private", 403},
        {kBobToken, "GET", "/orvane/team/file", 403},
        {kCyToken, "GET", "/orvane/shared/file", 200}, // write implies read
        {kCyToken, "PUT", "/orvane/shared/new-by-cy", 201},
        {kCyToken, "PUT", "/orvane/private", 403},
        {kDanToken, "PUT", "/orvane/team/new-by-dan", 201}, // group member
        {kDanToken, "GET", "/orvane/shared/file", 403},
        {kEveToken, "GET", "/orvane/open/file", 200}, // everyone
        {kEveToken, "PUT", "/orvane/open/new-by-eve", 403},
        {kEveToken, "GET", "/orvane/shared/file", 403},
        {kEveToken, "GET", "/hidden?format=xml", 403},
        {kEveToken, "GET", "/orvane/spaced/file", 200},
        {kEveToken, "PUT", "/orvane/spaced/file", 403},
        {kDanToken, "PUT", "/orvane/spaced/file", 201},
        {kBobToken, "PUT", "/orvane", 403}, // containers stay the owner's
        {kCyToken, "POST", "", 403},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.method, annPath(c.path), {}, "w", c.token).status, c.status)
            << c.token << " " << c.method << " " << c.path;
    // Ann owns the object, yet the user recorded as its last modifier is the one whose token wrote
    // it.
    EXPECT_EQ(service.object(kAnn, "orvane", "shared/new-by-cy")->modifiedBy, "u-cy");
    // A refused PUT must not leave an object behind either.
    EXPECT_FALSE(service.object(kAnn, "orvane", "shared/new-by-bob"));
}

// Blocks belong to no object yet, so there is no path whose sharing could decide. The right to
// write anywhere in the container is enough: Cy has it through "shared" and Dan through "team",
// while Bob and Eve can only read.
TEST_F(ServiceSharingTest, BlocksComeFromWhoeverMayWriteInTheContainer)
{
    const std::vector<std::pair<std::string, long>> cases = {
        {kAnnToken, 202}, {kCyToken, 202}, {kDanToken, 202}, {kBobToken, 403}, {kEveToken, 403}};
    // The token is part of the block, so each caller sends different bytes and no answer can rest
    // on a block stored before.
    for (const auto& [token, expected] : cases)
        EXPECT_EQ(call("POST", annPath("/orvane?update="),
                       {{"Content-Type", "application/octet-stream"}}, "block-" + token, token)
                      .status,
                  expected)
            << token;
    // Metadata of the container stays the owner's alone.
    EXPECT_EQ(call("POST", annPath("/orvane?update="), {{"X-Container-Meta-A", "b"}}, "", kCyToken)
                  .status,
              403);
}

TEST_F(ServiceSharingTest, ListingsShowOnlyWhatIsSharedWithTheCaller)
{
    struct Case
    {
        std::string token;
        std::string query;
        Names expected;
    };
    // With a delimiter, what lies below a directory folds into one "dir:" entry, so Dan gets
    // "open" and "dir:open/" but not "open/file". "private" is absent even from Ann's row, because
    // shared= leaves out what has no sharing.
    const std::vector<Case> cases = {
        {kBobToken, "", {"open", "open/file", "shared", "shared/deep/file", "shared/file"}},
        {kEveToken, "", {"open", "open/file"}},
        {kDanToken, "&prefix=&delimiter=%2F", {"open", "dir:open/", "team", "dir:team/"}},
        // The owner's shared= listing: everything that carries or inherits a sharing.
        {kAnnToken,
         "&shared=",
         {"open", "open/file", "shared", "shared/deep/file", "shared/file", "team", "team/file"}},
    };
    for (const Case& c : cases) {
        const auto reply = call("GET", annPath("/orvane?format=xml" + c.query), {}, {}, c.token);
        EXPECT_EQ(reply.status, 200) << c.token << c.query;
        EXPECT_EQ(listedNames(reply.body), c.expected) << c.token << c.query;
    }

    // "shared/file" has no sharing of its own, so the entry must name the directory it inherits
    // from, along with the right the caller has.
    const auto bob = call("GET", annPath("/orvane?format=xml&prefix=shared%2F"), {}, {}, kBobToken);
    EXPECT_NE(bob.body.find("<x_object_shared_by>orvane/shared</x_object_shared_by>"
                            "<x_object_allowed_to>read</x_object_allowed_to>"),
              std::string::npos);
    // The same facts as headers: the path is percent-encoded here, while the XML has it plain.
    const auto cy = call("HEAD", annPath("/orvane/shared/file"), {}, {}, kCyToken);
    EXPECT_EQ(cy.header("x-object-allowed-to"), "write");
    EXPECT_EQ(cy.header("x-object-shared-by"), "orvane%2Fshared");
}

TEST_F(ServiceSharingTest, AccountListingsAndSharingAccounts)
{
    // "hidden" holds nothing shared, so Bob does not even see its name.
    EXPECT_EQ(listedNames(call("GET", annPath("?format=xml"), {}, {}, kBobToken).body),
              Names{"orvane"});
    // For the owner, shared= narrows the list in the same way; without it both containers appear.
    EXPECT_EQ(listedNames(call("GET", annPath("?format=xml&shared="), {}, {}, kAnnToken).body),
              Names{"orvane"});
    EXPECT_EQ(listedNames(call("GET", annPath("?format=xml"), {}, {}, kAnnToken).body),
              (Names{"hidden", "orvane"}));

    // Who shares with the caller: everyone shares "open" with Eve, so Ann is listed.
    service.putDirectory(kBob, "orvane", "for-dan", "read=u-dan");
    // Both formats must yield the same names. Dan reaches Ann through "team" and "open", and Bob
    // through "for-dan".
    for (const char* format : {"xml", "json"}) {
        const auto dan = call("GET", "/v1?format=" + std::string(format), {}, {}, kDanToken);
        EXPECT_EQ(dan.status, 200);
        EXPECT_EQ(listedNames(dan.body), (Names{"u-ann", "u-bob"})) << format;
    }
    // The accounts come sorted, so a limit of 1 gives "u-ann", and the marker is exclusive: the
    // page after "u-ann" starts at "u-bob".
    EXPECT_EQ(listedNames(call("GET", "/v1?format=xml&limit=1", {}, {}, kDanToken).body),
              Names{"u-ann"});
    EXPECT_EQ(listedNames(call("GET", "/v1?format=xml&marker=u-ann", {}, {}, kDanToken).body),
              Names{"u-bob"});
    // Bob shares only with Dan.
    EXPECT_TRUE(listedNames(call("GET", "/v1?format=xml", {}, {}, kAnnToken).body).empty());

    // Without the open folder Eve sees nothing of Ann's account at all.
    service.removeObject(kAnn, "orvane", "open");
    // "open/file" was shared only through its directory, so removing "open" closes it too. With
    // nothing left for her, Eve gets 403 and not an empty list.
    EXPECT_EQ(call("GET", annPath("?format=xml"), {}, {}, kEveToken).status, 403);
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml"), {}, {}, kEveToken).status, 403);
    EXPECT_TRUE(listedNames(call("GET", "/v1?format=xml", {}, {}, kEveToken).body).empty());
}

TEST_F(ServiceSharingTest, PublicObjectsGetAPathServedWithoutToken)
{
    ASSERT_EQ(
        call("POST", annPath("/orvane/private?update="), {{"X-Object-Public", "true"}}).status,
        202);
    const std::string publicPath =
        call("HEAD", annPath("/orvane/private")).header("x-object-public");
    // rfind with position 0 tests for a prefix. It is an ASSERT because the requests below use the
    // path.
    ASSERT_EQ(publicPath.rfind("/public/", 0), 0u);
    // The last argument is the token, left empty: the path alone must be enough to read the
    // object.
    EXPECT_EQ(call("GET", publicPath, {}, {}, "").body, "p");
    const auto listing = call("GET", annPath("/orvane?format=xml&prefix=priv"));
    EXPECT_NE(listing.body.find("<x_object_public>" + publicPath + "</x_object_public>"),
              std::string::npos);

    // Withdrawing has to show in three places: the header is gone, the old path gives 404, and the
    // listing no longer mentions a public path.
    call("POST", annPath("/orvane/private?update="), {{"X-Object-Public", "false"}});
    EXPECT_FALSE(call("HEAD", annPath("/orvane/private")).hasHeader("x-object-public"));
    EXPECT_EQ(call("GET", publicPath, {}, {}, "").status, 404);
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml")).body.find("x_object_public"),
              std::string::npos);
}

TEST_F(ServiceSharingTest, UserCatalogAnswersPerMode)
{
    // One known and one unknown entry for each direction; the unknown ones are left out of the
    // answer without making it an error.
    const std::string request = R"({"displaynames":["Ann","Nobody"],"uuids":["u-bob","u-zz"]})";
    const auto reply =
        call("POST", "/user_catalogs", {{"Content-Type", "application/json"}}, request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              R"({"displayname_catalog":{"Ann":"u-ann"},"uuid_catalog":{"u-bob":"Bob"}})");
    // Only the encoding header is checked here, not the compressed body.
    const auto gzipped = call("POST", "/user_catalogs", {{"Accept-Encoding", "gzip"}}, request);
    EXPECT_EQ(gzipped.header("content-encoding"), "gzip");
    EXPECT_EQ(call("POST", "/user_catalogs", {}, R"({"displaynames":[],"uuids":[]})").body,
              R"({"displayname_catalog":{},"uuid_catalog":{}})");
    EXPECT_EQ(call("POST", "/user_catalogs", {}, "not json").status, 400);
    // Valid JSON of the wrong shape, a string where a list belongs, is refused just like text that
    // is not JSON.
    EXPECT_EQ(call("POST", "/user_catalogs", {}, R"({"uuids":"u-bob"})").status, 400);

    struct Case
    {
        TestService::CatalogMode mode;
        long status;
        // Compared as a prefix, so the empty one in the Missing row accepts any body and leaves
        // only the status to check.
        std::string bodyStart;
    };
    const std::vector<Case> cases = {
        {TestService::CatalogMode::Missing, 404, ""},
        {TestService::CatalogMode::NotJson, 200, "<html>"},
        {TestService::CatalogMode::WrongTypes, 200, R"({"displayname_catalog":[)"},
    };
    for (const Case& c : cases) {
        // The mode stays set on the service, so the regular answers have to be tested before this
        // loop.
        service.setCatalogMode(c.mode);
        const auto faulty = call("POST", "/user_catalogs", {}, request);
        EXPECT_EQ(faulty.status, c.status);
        EXPECT_EQ(faulty.body.rfind(c.bodyStart, 0), 0u) << faulty.body;
    }
}

TEST_F(ServiceSharingTest, WebLoginRedirectsWithUserAndToken)
{
    // Until a login user is set there is nobody to log in, and the page gives 404.
    EXPECT_EQ(call("GET", "/login?next=orvane%3A%2F%2F42%2Fann&force=", {}, {}, "").status, 404);
    // Name and token contain characters that have a meaning in a query, so a redirect that joined
    // them unescaped would be split wrongly by its reader.
    service.addUser("user with/slash", "tok+en/=", "Odd");
    service.setLoginUser("user with/slash");
    const auto reply = call("GET", "/login?next=orvane%3A%2F%2F42%2Fann&force=", {}, {}, "");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.header("location"),
              "orvane://42/ann?user=user%20with%2Fslash&token=tok%2Ben%2F%3D");
}
