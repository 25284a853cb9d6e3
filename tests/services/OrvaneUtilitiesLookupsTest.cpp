/*
 * Runs the remote lookups of OrvaneUtilities against a test storage service: existence checks, the
 * replace question, paged listings and the search for free names. Each test stores objects or adds
 * faults in m_service, calls a helper with a connection, and compares the result with the alerts,
 * questions or requests that were recorded. A failed listing or name search comes back as an empty
 * optional together with an alert, whereas an empty list is a valid answer. Loops clear the
 * recorded prompts or requests between rounds, since leftovers would be counted in the next one.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "StorageLookupFixture.h"
#include "services/OrvaneUtilities.h"
#include "support/LoopbackPort.h"

namespace {

using Names = std::vector<std::string>;

// An entry without a name becomes an empty string instead of being dropped, so it still shows up
// in a comparison. The pointers must not be null.
Names namesOf(const QList<QelOrvaneObjectPtr>& entries)
{
    Names names;
    for (const auto& entry : entries)
        names.push_back(entry->name().value_or(QString()).toStdString());
    return names;
}

// A listing page holding count objects named "<stem>NNNNN", as the service would send it.
std::string listingPage(const std::string& stem, int count)
{
    // The stem goes into the XML unescaped, so it must not contain markup characters.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container name=\"orvane\">";
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Zero padding makes text order equal to number order, which paging by last name relies
        // on. A count of 10000 ends at "09999".
        std::snprintf(name, sizeof name, "%05d", i);
        xml += "<object><name>" + stem + name + "</name><bytes>1</bytes></object>";
    }
    return xml + "</container>";
}

class OrvaneUtilitiesLookupsTest : public StorageLookupFixture
{
};

} // namespace

TEST_F(OrvaneUtilitiesLookupsTest, ExistenceCheckAndReplaceQuestionByReply)
{
    m_service.putObject(kAnn, "orvane", "file.txt", "x", {.contentType = "text/plain"});
    // The part after the semicolon shows that a content type with a parameter still marks a
    // directory.
    m_service.putObject(kAnn, "orvane", "folder", "", {.contentType = "application/directory;x"});
    const LoopbackPort refusing(LoopbackPort::Refusing);

    struct Case
    {
        const char* name;
        std::optional<int> faultStatus; // answered instead of serving
        bool refused;
        bool exists;
        bool isDirectory; // after the check; starts as the opposite of what 200 would give
        // Stays 0 when the connection is refused, because no reply arrived to take a status from.
        int status;
        // The plain check raises an alert only when no reply came. A 500 or 401 is handed back
        // through the status, and it is the proceed helper that turns it into an alert.
        std::vector<QString> existsAlerts;
        bool proceeds;
        std::vector<QString> proceedAlerts;
        bool asked;
    };
    // A 404 is a clear answer: nothing is there, so the caller may proceed unasked. With 500, 401
    // or a refused connection it stays unknown whether something would be overwritten, so the
    // answer is no, without a question.
    const Case cases[] = {
        {"file.txt", {}, false, true, false, 200, {}, true, {}, true},
        {"folder", {}, false, true, true, 200, {}, true, {}, true},
        {"missing", {}, false, false, true, 404, {}, true, {}, false},
        {"file.txt",
         500,
         false,
         false,
         true,
         500,
         {},
         false,
         {"Unexpected Response Status"},
         false},
        {"file.txt", 401, false, false, true, 401, {}, false, {"Authentication Error"}, false},
        {"file.txt",
         {},
         true,
         false,
         true,
         0,
         {"HTTP Request Error"},
         false,
         {"HTTP Request Error"},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " status " + std::to_string(test.status));
        m_prompt->clear();
        // Answer 0 picks the first button, "OK", which is why the rows that ask also proceed.
        m_prompt->setDefaultAnswer(0);
        const QelOrvanePtr orvane = test.refused ? orvaneAt(refusing.url("")) : m_orvane;
        // Called before each of the two lookups, so that both meet the fault status.
        const auto fault = [&] {
            if (test.faultStatus)
                m_service.addFault({.method = "HEAD", .path = "*", .status = *test.faultStatus});
        };

        fault();
        // Starts filled, so finding it empty afterwards proves that the check resets it. An HTTP
        // status such as 500 doesn't count as an error here; only the refused connection leaves
        // one.
        std::optional<HttpError> error = HttpError{};
        // For "folder" this starts false and must become true, for "file.txt" the reverse. For
        // "missing" it starts true and must still be true, which shows that a failed check leaves
        // it alone.
        bool isDirectory = !(test.exists && test.isDirectory);
        // No reply has status -1, so the 0 expected for a refused connection must have been
        // written by the check.
        int status = -1;
        EXPECT_EQ(OrvaneUtilities::objectExistsAtOrvane(*orvane, "orvane", test.name, &error,
                                                        &isDirectory, std::nullopt, &status),
                  test.exists);
        EXPECT_EQ(isDirectory, test.isDirectory);
        EXPECT_EQ(status, test.status);
        EXPECT_EQ(error.has_value(), test.refused);
        EXPECT_EQ(alertTitles(), test.existsAlerts);

        m_prompt->clear();
        fault();
        EXPECT_EQ(offGuiThread([&] {
                      return OrvaneUtilities::proceedIfObjectExistsAtOrvane(
                          *orvane, "orvane", test.name, std::nullopt);
                  }),
                  test.proceeds);
        EXPECT_EQ(alertTitles(), test.proceedAlerts);
        EXPECT_EQ(m_prompt->questionCount(), test.asked ? 1 : 0);
    }
}

TEST_F(OrvaneUtilitiesLookupsTest, ReplaceQuestionTextsNameTheSharingUser)
{
    // "%1" is a placeholder for QString::arg(). If the text were filled by chained arg() calls, a
    // later value would land inside the object name, and the comparison of the whole text would
    // fail.
    m_service.putObject(kAnn, "orvane", "doc %1.txt", "x");
    m_service.putDirectory(kAnn, "orvane", "proj");
    m_service.putObject(kBob, "shared", "doc %1.txt", "x", {.sharing = "read=u-ann"});
    m_service.putDirectory(kBob, "shared", "proj", "read=u-ann");

    struct Case
    {
        const char* container;
        const char* name;
        // When empty, the question leaves out the "of user" part.
        std::optional<QString> sharingAccount;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"orvane",
         "proj",
         {},
         "Directory Exists",
         "A directory with path 'proj' in the container 'orvane' already exists, do you want to "
         "replace it?"},
        {"shared", "proj", QString(kBob), "Directory Exists",
         "A directory with path 'proj' in the container 'shared' of user 'u-bob' already exists, "
         "do you want to replace it?"},
        {"orvane",
         "doc %1.txt",
         {},
         "Object Exists",
         "An object with path 'doc %1.txt' in the container 'orvane' already exists, do you want "
         "to replace it?"},
        {"shared", "doc %1.txt", QString(kBob), "Object Exists",
         "An object with path 'doc %1.txt' in the container 'shared' of user 'u-bob' already "
         "exists, do you want to replace it?"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        m_prompt->clear();
        // Answer 1 is the second button, "Cancel", so the helper must return false. The button
        // order checked below is what gives these indexes their meaning.
        m_prompt->addAnswers({1});
        EXPECT_FALSE(offGuiThread([&] {
            return OrvaneUtilities::proceedIfObjectExistsAtOrvane(*m_orvane, test.container,
                                                                  test.name, test.sharingAccount);
        }));
        const auto questions = m_prompt->questions();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, test.title);
        EXPECT_EQ(questions[0].text, test.text);
        EXPECT_EQ(questions[0].buttonTitles, QStringList({"OK", "Cancel"}));
        EXPECT_TRUE(alertsShown().empty());
    }
}

TEST_F(OrvaneUtilitiesLookupsTest, FullPagesAreFollowedWithTheLastNameAsMarker)
{
    // The counts lie around the page size of 10000. With 9999 the short page ends the listing.
    // With exactly 10000 the page is full, so a second request is needed just to learn that
    // nothing follows. With 10001 that request brings the last object.
    for (const int count : {9999, 10000, 10001}) {
        SCOPED_TRACE(count);
        const std::string container = "c" + std::to_string(count);
        m_service.putContainer(kAnn, container);
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "o%05d", i);
            m_service.putObject(kAnn, container, name, "");
        }
        // Leaves only the requests of the listing below for targets() to return.
        m_service.clearRequests();

        const auto entries = OrvaneUtilities::objectsWithOrvane(
            *m_orvane, QString::fromStdString(container), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), count);
        EXPECT_EQ(entries->first()->name(), "o00000");
        EXPECT_EQ(entries->last()->name(), QString::asprintf("o%05d", count - 1));

        const auto sent = targets("GET");
        ASSERT_EQ(sent.size(), count >= 10000 ? 2u : 1u);
        // The first request names neither a marker nor a limit, so the page size is left to the
        // service.
        EXPECT_EQ(sent[0].find("marker="), std::string::npos) << sent[0];
        EXPECT_EQ(sent[0].find("limit="), std::string::npos) << sent[0];
        // Guards the access to sent[1], which doesn't exist for 9999.
        if (sent.size() == 2) {
            EXPECT_NE(sent[1].find("&marker=o09999"), std::string::npos) << sent[1];
        }
    }
}

TEST_F(OrvaneUtilitiesLookupsTest, PagingThatDoesNotAdvanceIsAFailedListing)
{
    // A service that answers every page with the same full page.
    m_service.addFault({.method = "GET",
                        .path = "*/orvane",
                        .count = -1,
                        .status = 200,
                        .body = listingPage("o", 10000),
                        .contentType = "application/xml"});
    const auto entries = OrvaneUtilities::objectsWithOrvane(*m_orvane, "orvane", std::nullopt,
                                                            std::nullopt, std::nullopt);
    // Both pages end at "o09999", so the marker wouldn't move and a third request would repeat the
    // second. The entries already read are dropped rather than returned as if they were complete.
    EXPECT_FALSE(entries);
    EXPECT_EQ(alertTitles(), std::vector<QString>{"Unexpected Response Status"});
    EXPECT_EQ(targets("GET").size(), 2u);
}

TEST_F(OrvaneUtilitiesLookupsTest, PagingThatGoesBackIsAFailedListing)
{
    // A service that alternates between two full pages: the second ends before the marker
    // it was asked with, so following it would never end.
    m_service.addFault({.method = "GET",
                        .path = "*/orvane",
                        .queryContains = "marker=b09999",
                        .count = -1,
                        .status = 200,
                        .body = listingPage("a", 10000),
                        .contentType = "application/xml"});
    m_service.addFault({.method = "GET",
                        .path = "*/orvane",
                        .count = -1,
                        .status = 200,
                        .body = listingPage("b", 10000),
                        .contentType = "application/xml"});
    const auto entries = OrvaneUtilities::objectsWithOrvane(*m_orvane, "orvane", std::nullopt,
                                                            std::nullopt, std::nullopt);
    EXPECT_FALSE(entries);
    EXPECT_EQ(alertTitles(), std::vector<QString>{"Unexpected Response Status"});
    // The step back is noticed on the second page, before a third request is sent.
    EXPECT_EQ(targets("GET").size(), 2u);
}

TEST_F(OrvaneUtilitiesLookupsTest, ListingStatusDecidesBetweenDataNothingAndFailure)
{
    m_service.putObject(kAnn, "orvane", "a.txt", "x");
    const LoopbackPort refusing(LoopbackPort::Refusing);
    using Damage = ServiceFault::BodyDamage;
    struct Case
    {
        const char* container;
        std::optional<int> faultStatus;
        bool refused;
        // Empty means that the listing must fail, while an empty Names means that it succeeds with
        // no entries.
        std::optional<Names> names;
        std::vector<QString> alerts;
        Damage damage = Damage::None;
    };
    // A missing container counts as an empty listing and raises no alert. Every other row without
    // data must fail with exactly one alert, so that a caller can't take a failure for an empty
    // container.
    const Case cases[] = {
        {"orvane", {}, false, Names{"a.txt"}, {}},
        {"missing", {}, false, Names{}, {}},
        {"orvane", 500, false, std::nullopt, {"Unexpected Response Status"}},
        {"orvane", 401, false, std::nullopt, {"Authentication Error"}},
        {"orvane", {}, true, std::nullopt, {"HTTP Request Error"}},
        // A 200 whose listing does not parse to its end is no whole page.
        {"orvane", {}, false, std::nullopt, {"Unexpected Response Status"}, Damage::Truncate},
        {"orvane", {}, false, std::nullopt, {"Unexpected Response Status"}, Damage::Malform},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.container) + std::to_string(test.faultStatus.value_or(0)) +
                     " damage " + std::to_string(static_cast<int>(test.damage)));
        m_prompt->clear();
        if (test.faultStatus)
            m_service.addFault({.method = "GET", .path = "*", .status = *test.faultStatus});
        if (test.damage != Damage::None)
            m_service.addFault({.method = "GET", .path = "*", .damage = test.damage});
        const QelOrvanePtr orvane = test.refused ? orvaneAt(refusing.url("")) : m_orvane;
        const auto entries = OrvaneUtilities::objectsWithOrvane(
            *orvane, test.container, std::nullopt, std::nullopt, std::nullopt);
        // Must be an ASSERT: once both sides agree, entries being set guarantees that test.names
        // can be dereferenced below.
        ASSERT_EQ(entries.has_value(), test.names.has_value());
        if (entries) {
            EXPECT_EQ(namesOf(*entries), *test.names);
        }
        EXPECT_EQ(alertTitles(), test.alerts);
    }
}

TEST_F(OrvaneUtilitiesLookupsTest, SubdirListingAddsOneSlashAndTurnsToTheSharingAccount)
{
    m_service.putObject(kBob, "shared", "a/1.txt", "x", {.sharing = "read=u-ann"});
    m_service.putObject(kBob, "shared", "a/b/2.txt", "x", {.sharing = "read=u-ann"});
    // Shares the letter "a" but lies outside the folder, so it would appear if the prefix were
    // sent without its slash.
    m_service.putObject(kBob, "shared", "ab.txt", "x", {.sharing = "read=u-ann"});
    // Both spellings must send the prefix "a/": the slash is added to the first and not doubled
    // for the second.
    for (const char* name : {"a", "a/"}) {
        SCOPED_TRACE(name);
        m_service.clearRequests();
        const auto whole = OrvaneUtilities::objectsForSubdirWithOrvane(*m_orvane, "shared", name,
                                                                       std::nullopt, QString(kBob));
        ASSERT_TRUE(whole);
        EXPECT_EQ(namesOf(*whole), Names({"a/1.txt", "a/b/2.txt"}));
        // With a delimiter, deeper names fold into one entry: "a/b/2.txt" appears as "a/b/".
        // Without one, as above, everything below the folder is listed.
        const auto level = OrvaneUtilities::objectsForSubdirWithOrvane(
            *m_orvane, "shared", name, QStringLiteral("/"), QString(kBob));
        ASSERT_TRUE(level);
        EXPECT_EQ(namesOf(*level), Names({"a/1.txt", "a/b/"}));
        for (const std::string& target : targets("GET")) {
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the request goes to the account of the sharing user.
            EXPECT_EQ(target.rfind("/v1/u-bob/shared?", 0), 0u) << target;
            EXPECT_NE(target.find("&prefix=a%2F"), std::string::npos) << target;
            EXPECT_EQ(target.find("&prefix=a%2F%2F"), std::string::npos) << target;
        }
    }
}

TEST_F(OrvaneUtilitiesLookupsTest, UniqueNamesNumberTheBaseAtItsOwnLevel)
{
    // No object marks "notes", "a/b" or "other/untitled folder" as a folder; they are taken only
    // because names exist below them.
    for (const char* name : {"notes.txt", "notes 2.txt", "notes/inner", "other/untitled folder/x",
                             "a/b/c", "release.d/readme", "dir/.hidden", "archive.tar.gz"})
        m_service.putObject(kAnn, "orvane", name, "x");
    m_service.putDirectory(kAnn, "orvane", "untitled folder");

    enum Kind
    {
        Object,
        Subdir
    };
    struct Case
    {
        Kind kind;
        QString name;
        QString expected;
    };
    // The number goes before the last extension and counts up from 2 until a name is free:
    // "notes.txt" and "notes 2.txt" exist, so the result is "notes 3.txt". Folder names have no
    // extension, hence "release.d 2", and a trailing slash is kept after the number. A free name
    // comes back unchanged.
    const Case cases[] = {
        {Object, "notes.txt", "notes 3.txt"},
        {Object, "notes", "notes 2"},
        {Object, "fresh.txt", "fresh.txt"},
        {Object, "archive.tar.gz", "archive.tar 2.gz"},
        // A dot in a folder or at the start of a name starts no extension.
        {Object, "release.d/readme", "release.d/readme 2"},
        {Object, "dir/.hidden", "dir/.hidden 2"},
        {Subdir, "untitled folder", "untitled folder 2"},
        {Subdir, "other/untitled folder", "other/untitled folder 2"},
        {Subdir, "a/b/", "a/b 2/"},
        {Subdir, "a/new/", "a/new/"},
        {Subdir, "release.d", "release.d 2"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        const auto name =
            test.kind == Object
                ? OrvaneUtilities::safeObjectNameForOrvane(*m_orvane, "orvane", test.name)
                : OrvaneUtilities::safeSubdirNameForOrvane(*m_orvane, "orvane", test.name);
        EXPECT_EQ(name, test.expected);
    }
    EXPECT_TRUE(alertsShown().empty());

    // The count of 2 covers one request for each of the two calls below. When the listing fails,
    // no name is returned, since an unchecked one might replace something.
    m_service.addFault({.method = "GET", .path = "*", .count = 2, .status = 503});
    EXPECT_EQ(OrvaneUtilities::safeObjectNameForOrvane(*m_orvane, "orvane", "notes.txt"),
              std::nullopt);
    EXPECT_EQ(OrvaneUtilities::safeSubdirNameForOrvane(*m_orvane, "orvane", "notes"), std::nullopt);
    EXPECT_EQ(alertTitles(),
              std::vector<QString>({"Unexpected Response Status", "Unexpected Response Status"}));
}

TEST_F(OrvaneUtilitiesLookupsTest, UniqueNamesAlsoAvoidNamesPromisedElsewhere)
{
    m_service.putObject(kAnn, "orvane", "notes.txt", "x");
    // Promised names count as taken just like stored ones. "notes.txt" is stored and "notes 2.txt"
    // promised, so 3 is the first free number; "fresh.txt" is promised only, yet still moves on to
    // 2.
    const QSet<QString> promised = {"notes 2.txt", "fresh.txt", "docs", "docs 2"};
    EXPECT_EQ(OrvaneUtilities::safeObjectNameForOrvane(*m_orvane, "orvane", "notes.txt", promised),
              "notes 3.txt");
    EXPECT_EQ(OrvaneUtilities::safeObjectNameForOrvane(*m_orvane, "orvane", "fresh.txt", promised),
              "fresh 2.txt");
    // The promised folder names carry no slash, but they must still match "docs/". With "docs" and
    // "docs 2" taken, the result is "docs 3/", with the slash of the request kept.
    EXPECT_EQ(OrvaneUtilities::safeSubdirNameForOrvane(*m_orvane, "orvane", "docs/", promised),
              "docs 3/");
}
