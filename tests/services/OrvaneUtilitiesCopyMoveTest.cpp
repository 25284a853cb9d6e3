/*
 * Checks the requests that OrvaneUtilities builds for copying, moving and deleting single objects
 * and pseudo-directories, and what those requests do when they are run against the fixture's
 * storage service. The builders may look up the destination, ask the user and list the source, but
 * they return the transfers unstarted; a test inspects them with transfers() and then sends them
 * with runAll(). A missing result means that nothing should be sent, because a name was empty, a
 * listing failed or the user declined. Tests that count traffic clear the service's request log
 * after their setup.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StorageLookupFixture.h"
#include "services/OrvaneUtilities.h"

namespace {

using Names = std::vector<std::string>;
using Requests = QList<QelOrvaneObjectRequestPtr>;

class OrvaneUtilitiesCopyMoveTest : public StorageLookupFixture
{
protected:
    // The base setup comes first because the lines below need its service. The tree holds a
    // directory object, files at two depths, a file whose name repeats the folder's name, and
    // "photosx", which shares the prefix "photos" without being below it. The container "archive"
    // starts empty.
    void SetUp() override
    {
        StorageLookupFixture::SetUp();
        m_service.putDirectory(kAnn, "orvane", "photos");
        m_service.putObject(kAnn, "orvane", "photos/a.jpg", "a");
        m_service.putObject(kAnn, "orvane", "photos/2012/b.jpg", "b");
        m_service.putObject(kAnn, "orvane", "photos/photos.txt", "t");
        m_service.putObject(kAnn, "orvane", "photosx", "not below photos");
        m_service.putContainer(kAnn, "archive");
    }

    // Sends the requests one after another in list order, waiting for each. A wrong status is
    // reported with its address and the loop goes on, so one failure does not hide the next.
    // Copies and moves are expected to give 201, deletes 204.
    void runAll(const Requests& requests, int expectedStatus)
    {
        for (const auto& request : requests) {
            OrvaneUtilities::startAndWaitForRequest(request);
            EXPECT_EQ(request->responseStatusCode(), expectedStatus)
                << request->url().toStdString();
        }
    }

    // "source -> destinationContainer/destination" from each request's user info, after checking
    // that the request goes to that source.
    static Names transfers(const Requests& requests, const std::string& method)
    {
        Names result;
        for (const auto& request : requests) {
            EXPECT_EQ(request->requestMethod().toStdString(), method);
            // The four names read below are the whole of the user info; an extra key would fail
            // here.
            EXPECT_EQ(request->userInfo()->keys().size(), 4);
            // The query is cut off before the comparison, since a copy's address can end in
            // "?ignore_content_type=". The object name is compared in its percent-encoded form, as
            // it stands in the address.
            EXPECT_TRUE(
                request->url()
                    .section(QLatin1Char('?'), 0, 0)
                    .endsWith(
                        "/" + QString::fromStdString(userInfoText(request, "sourceContainerName")) +
                        "/" +
                        QelOrvaneRequest::encodeObjectNameToPercentEscape(
                            QString::fromStdString(userInfoText(request, "sourceObjectName")))))
                << request->url().toStdString();
            result.push_back(userInfoText(request, "sourceObjectName") + " -> " +
                             userInfoText(request, "destinationContainerName") + "/" +
                             userInfoText(request, "destinationObjectName"));
        }
        return result;
    }

    Names names(const std::string& account, const std::string& container) const
    {
        return m_service.objectNames(account, container);
    }
};

} // namespace

// Covers how source names are turned into destination names, with and without a trailing "/" on
// either side.
TEST_F(OrvaneUtilitiesCopyMoveTest, PseudoDirectoryNamesMapAtTheirStartOnly)
{
    enum Kind
    {
        Copy,
        Move
    };
    struct Case
    {
        Kind kind;
        QString source;
        QString destinationContainer;
        QString destination;
        Names expected;
    };
    // "photos" includes the directory object itself, so it gives four transfers; "photos/" means
    // just what is below it and gives three. In each case photos/photos.txt keeps its file name:
    // replacing the prefix everywhere would wrongly give albums/albums.txt. "photosx" must not
    // appear in any list.
    const Case cases[] = {
        {Move,
         "photos",
         "orvane",
         "albums",
         {"photos -> orvane/albums", "photos/2012/b.jpg -> orvane/albums/2012/b.jpg",
          "photos/a.jpg -> orvane/albums/a.jpg", "photos/photos.txt -> orvane/albums/photos.txt"}},
        {Move,
         "photos/",
         "orvane",
         "albums/",
         {"photos/2012/b.jpg -> orvane/albums/2012/b.jpg", "photos/a.jpg -> orvane/albums/a.jpg",
          "photos/photos.txt -> orvane/albums/photos.txt"}},
        {Copy,
         "photos",
         "archive",
         "photos",
         {"photos -> archive/photos", "photos/2012/b.jpg -> archive/photos/2012/b.jpg",
          "photos/a.jpg -> archive/photos/a.jpg",
          "photos/photos.txt -> archive/photos/photos.txt"}},
        // The two names in different forms still join with one "/".
        {Copy,
         "photos/",
         "orvane",
         "albums",
         {"photos/2012/b.jpg -> orvane/albums/2012/b.jpg", "photos/a.jpg -> orvane/albums/a.jpg",
          "photos/photos.txt -> orvane/albums/photos.txt"}},
        {Move,
         "photos",
         "orvane",
         "albums/",
         {"photos -> orvane/albums", "photos/2012/b.jpg -> orvane/albums/2012/b.jpg",
          "photos/a.jpg -> orvane/albums/a.jpg", "photos/photos.txt -> orvane/albums/photos.txt"}},
    };
    // The requests are built but never started, so the cases do not change the tree and can run in
    // any order.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.kind == Copy ? "copy " : "move ") << c.source.toStdString() << " to "
                     << c.destination.toStdString());
        const auto requests = offGuiThread([&] {
            return c.kind == Copy ? OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
                                        *m_orvane, "orvane", c.source, c.destinationContainer,
                                        c.destination, false, std::nullopt)
                                  : OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
                                        *m_orvane, "orvane", c.source, c.destinationContainer,
                                        c.destination, false);
        });
        // No value and an empty list are different results, so this has to pass before the list is
        // read.
        ASSERT_TRUE(requests);
        EXPECT_EQ(transfers(*requests, c.kind == Copy ? "COPY" : "MOVE"), c.expected);
    }
    EXPECT_TRUE(alertsShown().empty());
}

TEST_F(OrvaneUtilitiesCopyMoveTest, PseudoDirectoryMoveRunsOnTheService)
{
    const auto requests = offGuiThread([&] {
        return OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane", "photos",
                                                                      "orvane", "albums", false);
    });
    ASSERT_TRUE(requests);
    // A request built with the right names could still be refused, so here the moves are really
    // carried out.
    runAll(*requests, 201);
    // The old names are gone and "photosx" is untouched. The directory object has moved too, as
    // "albums".
    EXPECT_EQ(names(kAnn, "orvane"), (Names{"albums", "albums/2012/b.jpg", "albums/a.jpg",
                                            "albums/photos.txt", "photosx"}));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "albums/photos.txt"), "t");
}

TEST_F(OrvaneUtilitiesCopyMoveTest, PseudoDirectoryDeleteByName)
{
    // Deletes carry just a fileName, the last part of the object's name, so photos/2012/b.jpg is
    // expected as "b.jpg".
    struct Case
    {
        QString name;
        std::optional<Names> fileNames; // none: no requests
    };
    // There is no object "x" in the tree, yet "x" gives one delete: a name without "/" is itself a
    // target whether or not it is found. "x/" asks only for what is below it, finds nothing and
    // gives no result.
    const Case cases[] = {
        {"x/", std::nullopt},
        {"x", Names{"x"}},
        {"photos", Names{"photos", "b.jpg", "a.jpg", "photos.txt"}},
        {"photos/", Names{"b.jpg", "a.jpg", "photos.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto requests = offGuiThread([&] {
            return OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane",
                                                                            c.name);
        });
        ASSERT_EQ(requests.has_value(), c.fileNames.has_value());
        // Both sides have no value in this case, and reading either one below would be undefined.
        if (!requests) continue;
        Names fileNames;
        for (const auto& request : *requests) {
            EXPECT_EQ(request->requestMethod(), "DELETE");
            EXPECT_EQ(request->userInfo()->keys().size(), 1);
            fileNames.push_back(userInfoText(request, "fileName"));
        }
        EXPECT_EQ(fileNames, *c.fileNames);
    }

    // The list is built again and run this time, which leaves nothing but the object beside the
    // folder.
    const auto requests = offGuiThread([&] {
        return OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane",
                                                                        "photos");
    });
    ASSERT_TRUE(requests);
    runAll(*requests, 204);
    EXPECT_EQ(names(kAnn, "orvane"), Names{"photosx"});
}

// A delete cannot be undone, so the names in a listing are checked against the prefix again on the
// client and not taken as they come.
TEST_F(OrvaneUtilitiesCopyMoveTest, PseudoDirectoryDeleteSkipsListedNamesOutsideIt)
{
    // A server that ignores the prefix and lists the whole container.
    m_service.addFault({.method = "GET",
                        .path = "*/orvane",
                        .status = 200,
                        .body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<container name=\"orvane\">"
                                "<object><name>photos/a.jpg</name><bytes>1</bytes></object>"
                                "<object><name>photosx</name><bytes>1</bytes></object>"
                                "<object><name>zz/photos/b.jpg</name><bytes>1</bytes></object>"
                                "</container>",
                        .contentType = "application/xml"});
    const auto requests = offGuiThread([&] {
        return OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane",
                                                                        "photos");
    });
    ASSERT_TRUE(requests);
    Names targets;
    for (const auto& request : *requests)
        targets.push_back(request->objectName().toStdString());
    // "photos" heads the list because it was asked for by name; the reply does not contain it. Of
    // the three names listed, just photos/a.jpg starts with "photos/": "photosx" lacks the slash
    // and zz/photos/b.jpg has it in the wrong place.
    EXPECT_EQ(targets, Names({"photos", "photos/a.jpg"}));
}

// An empty object name would leave an address that ends at the container, so each builder has to
// refuse it. Single requests come back as null, and the pseudo-directory builders give no list.
TEST_F(OrvaneUtilitiesCopyMoveTest, EmptyNamesGiveNoRequests)
{
    EXPECT_EQ(OrvaneUtilities::deleteObjectRequestWithOrvane(*m_orvane, "orvane", ""), nullptr);
    // The first pair has an empty source and the second an empty destination, so either one alone
    // must be enough for a refusal.
    for (const auto& [source, destination] :
         {std::pair<QString, QString>{"", "x"}, std::pair<QString, QString>{"photos/a.jpg", ""}}) {
        SCOPED_TRACE(source.toStdString() + " -> " + destination.toStdString());
        EXPECT_EQ(OrvaneUtilities::cpyObjectRequestWithOrvane(
                      *m_orvane, "orvane", source, "archive", destination, false, std::nullopt),
                  nullptr);
        EXPECT_EQ(OrvaneUtilities::moveObjectRequestWithOrvane(*m_orvane, "orvane", source,
                                                               "archive", destination, false),
                  nullptr);
        // No value is expected here, not an empty list, so a caller can tell a refusal from a
        // folder with nothing in it.
        EXPECT_FALSE(offGuiThread([&] {
            return OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
                *m_orvane, "orvane", source, "archive", destination, false, std::nullopt);
        }));
        EXPECT_FALSE(offGuiThread([&] {
            return OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
                *m_orvane, "orvane", source, "archive", destination, false);
        }));
    }
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane", "");
    }));
}

TEST_F(OrvaneUtilitiesCopyMoveTest, DeleteFileNameKeepsATrailingSlash)
{
    const auto request =
        OrvaneUtilities::deleteObjectRequestWithOrvane(*m_orvane, "orvane", "photos/old/");
    // The last part of "photos/old/" is "old/", not an empty string, so the user still sees a
    // name. The slash must also survive in the address, because "photos/old" would be another
    // object.
    EXPECT_EQ(userInfoText(request, "fileName"), "old/");
    EXPECT_TRUE(request->url().endsWith("/orvane/photos/old/"));
}

TEST_F(OrvaneUtilitiesCopyMoveTest, FailedListingGivesNoneAndItsAlert)
{
    // One failing listing is meant for each of the three calls below. Each call has to give up
    // with no result and raise a single alert, which makes three in the end.
    m_service.addFault({.method = "GET", .path = "*", .count = 3, .status = 500});
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane",
                                                                        "photos");
    }));
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
            *m_orvane, "orvane", "photos", "archive", "photos", false, std::nullopt);
    }));
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane", "photos",
                                                                      "orvane", "albums", false);
    }));
    // Had a call returned an empty list instead, a caller could take the failed listing for a
    // folder with nothing to do.
    EXPECT_EQ(alertsShown().size(), 3u);
}

TEST_F(OrvaneUtilitiesCopyMoveTest, DeclinedReplaceSendsNothing)
{
    // A plain object already has the destination's name, which is enough to raise the question for
    // a single move as well as for a whole pseudo-directory.
    m_service.putObject(kAnn, "orvane", "albums", "taken");
    // Answer 1 is Cancel, and as the default it applies to the three questions that follow.
    m_prompt->setDefaultAnswer(1);
    m_service.clearRequests();

    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::moveObjectRequestWithOrvane(*m_orvane, "orvane", "photos/a.jpg",
                                                            "orvane", "albums", true);
    }));
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(*m_orvane, "orvane", "photos",
                                                                      "orvane", "albums", true);
    }));
    EXPECT_FALSE(offGuiThread([&] {
        return OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
            *m_orvane, "orvane", "photos", "orvane", "albums", true, std::nullopt);
    }));
    // One question for each call: a pseudo-directory is asked about once as a whole, not once per
    // object in it.
    EXPECT_EQ(m_prompt->questionCount(), 3);
    EXPECT_EQ(targets("GET").size(), 0u) << "no listing after a declined question";
}

// Checks a single move from its names to its effect on the service, with the check for an existing
// destination switched on.
TEST_F(OrvaneUtilitiesCopyMoveTest, SingleMoveCarriesItsNamesAndRuns)
{
    const auto request = offGuiThread([&] {
        return OrvaneUtilities::moveObjectRequestWithOrvane(*m_orvane, "orvane", "photos/a.jpg",
                                                            "archive", "moved/a.jpg", true);
    });
    ASSERT_TRUE(request);
    // The check is on, but "archive" has no moved/a.jpg, so the user is not disturbed.
    EXPECT_EQ(m_prompt->questionCount(), 0);
    EXPECT_EQ(transfers({request}, "MOVE"), Names{"photos/a.jpg -> archive/moved/a.jpg"});
    runAll({request}, 201);
    EXPECT_EQ(names(kAnn, "archive"), Names{"moved/a.jpg"});
    // This is what sets a move apart from a copy: the source must be gone.
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "photos/a.jpg"));
}

// In a copy from a share, the source belongs to another account while the copy lands in the user's
// own, so the two must not be mixed up in the lookup or in the address.
TEST_F(OrvaneUtilitiesCopyMoveTest, CopyFromAShareAsksAboutTheOwnAccount)
{
    // Both accounts have a doc.txt with different bytes, so the bytes found at the end show which
    // one was copied.
    m_service.putObject(kBob, "shared", "doc.txt", "bob's", {.sharing = "read=u-ann"});
    m_service.putObject(kAnn, "orvane", "doc.txt", "ann's");
    m_service.clearRequests();
    // The first attempt is cancelled and the second is accepted.
    m_prompt->addAnswers({1, 0});

    // The same copy is tried twice, so the answer is the one thing that differs between the two
    // results.
    const auto copy = [&] {
        return offGuiThread([&] {
            return OrvaneUtilities::cpyObjectRequestWithOrvane(*m_orvane, "shared", "doc.txt",
                                                               "orvane", "doc.txt", true,
                                                               QString::fromLatin1(kBob));
        });
    };
    EXPECT_FALSE(copy());
    const auto request = copy();
    ASSERT_TRUE(request);

    const auto questions = m_prompt->questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text, "An object with path 'doc.txt' in the container 'orvane' "
                                 "already exists, do you want to replace it?");
    // One lookup per attempt, and both go to the user's own account. The source's account is not
    // asked whether the object exists.
    EXPECT_EQ(targets("HEAD"),
              (std::vector<std::string>{"/v1/u-ann/orvane/doc.txt", "/v1/u-ann/orvane/doc.txt"}));
    // The request itself goes to the owner's storage address, since a COPY is sent to its source.
    EXPECT_EQ(request->url().toStdString(),
              m_service.storageUrl(kBob) + "/shared/doc.txt?ignore_content_type=");
    EXPECT_EQ(transfers({request}, "COPY"), Names{"doc.txt -> orvane/doc.txt"});

    runAll({request}, 201);
    // The own object now holds the shared bytes, and the shared one is still there unchanged.
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "doc.txt"), "bob's");
    EXPECT_EQ(m_service.objectBytes(kBob, "shared", "doc.txt"), "bob's");
}

TEST_F(OrvaneUtilitiesCopyMoveTest, PseudoDirectoryCopyFromAShareListsThere)
{
    // Reading is granted to the user on the directory object; the two files below it are at
    // different depths to show that the copy reaches into subfolders.
    m_service.putDirectory(kBob, "shared", "folder", "read=u-ann");
    m_service.putObject(kBob, "shared", "folder/1.txt", "one");
    m_service.putObject(kBob, "shared", "folder/sub/2.txt", "two");
    m_service.clearRequests();

    const auto requests = offGuiThread([&] {
        return OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
            *m_orvane, "shared", "folder", "orvane", "from bob", true, QString::fromLatin1(kBob));
    });

    ASSERT_TRUE(requests);
    // The destination is looked up where the copies land, the own account: its name, then
    // the objects below it.
    EXPECT_EQ(targets("HEAD"), std::vector<std::string>{"/v1/u-ann/orvane/from%20bob"});
    EXPECT_EQ(m_prompt->questionCount(), 0);
    // The destination's (empty) listing, then the source's page and the empty page that
    // ends a listing of part of a container.
    const auto listings = targets("GET");
    ASSERT_EQ(listings.size(), 3u);
    // rfind with position 0 matches only at the very start, so these three lines test for a
    // prefix.
    EXPECT_EQ(listings[0].rfind("/v1/u-ann/orvane?", 0), 0u) << listings[0];
    EXPECT_EQ(listings[1].rfind("/v1/u-bob/shared?", 0), 0u) << listings[1];
    EXPECT_EQ(listings[2].rfind("/v1/u-bob/shared?", 0), 0u) << listings[2];
    // Every copy has to be addressed to the owner's account, even though the destination was
    // looked up in the own one.
    for (const auto& request : *requests)
        EXPECT_TRUE(request->url().startsWith(QString::fromStdString(m_service.storageUrl(kBob))));
    runAll(*requests, 201);
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "from bob/sub/2.txt"), "two");
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "from bob/1.txt"), "one");
    // "folder" was given without a "/", so its directory object is copied along with the two files
    // and takes the new name.
    EXPECT_TRUE(m_service.object(kAnn, "orvane", "from bob"));
}

// A folder can exist without an object of its own name, simply because other names lie below it.
// The check therefore needs both a lookup of the name and a listing below it.
TEST_F(OrvaneUtilitiesCopyMoveTest, ADestinationFolderOfObjectsAloneIsAskedAbout)
{
    // "loose" exists only through the file below it, and "marked" only through its directory
    // object. Both must lead to the same question.
    m_service.putObject(kAnn, "archive", "loose/a.jpg", "old");
    m_service.putDirectory(kAnn, "archive", "marked");
    m_service.putObject(kAnn, "archive", "loosex", "beside, not below");
    struct Case
    {
        const char* destination;
        // With 500 the check cannot tell whether the folder is in use. The move must then stop
        // with an alert instead of treating the name as free, which is what sets the two "free"
        // cases apart.
        std::optional<int> listingStatus; // a fault on the listing below the name
        bool proceeds;
        std::vector<std::string> questions; // answered Cancel
        std::size_t alerts;
    } cases[] = {
        {"loose", std::nullopt, false, {"Directory Exists"}, 0},
        {"loose/", std::nullopt, false, {"Directory Exists"}, 0},
        {"marked", std::nullopt, false, {"Directory Exists"}, 0},
        {"loosex/", std::nullopt, true, {}, 0},
        {"free", std::nullopt, true, {}, 0},
        {"free", 500, false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        // Each case counts its own questions and alerts, and a fault left from one case would make
        // the next one's listing fail.
        m_prompt->clear();
        m_prompt->setDefaultAnswer(1);
        m_service.clearFaults();
        if (c.listingStatus)
            m_service.addFault(
                {.method = "GET", .path = "/v1/u-ann/archive", .status = *c.listingStatus});
        const auto requests = offGuiThread([&] {
            return OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(
                *m_orvane, "orvane", "photos", "archive", c.destination, true);
        });
        // With Cancel as the standing answer, a result is expected just where no question and no
        // alert came up.
        EXPECT_EQ(requests.has_value(), c.proceeds);
        std::vector<std::string> asked;
        for (const auto& question : m_prompt->questions())
            asked.push_back(question.title.toStdString());
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(alertsShown().size(), c.alerts);
    }
    // The moves that were allowed were built but not started, so the old object has to be intact.
    EXPECT_EQ(m_service.objectBytes(kAnn, "archive", "loose/a.jpg"), "old");
}
