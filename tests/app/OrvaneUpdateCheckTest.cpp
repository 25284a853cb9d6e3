/*
 * Runs the delegate's update check against a property list served by the loopback service and
 * checks alerts, opened pages and the follow-up timer. A test sets the application version,
 * publishes a list, which also points the stored update address at it, and then runs a check as
 * the menu or the timer would. The delegate's not-running flag tells when a check is over, and its
 * from-menu flag decides whether a dull or failed outcome is reported. The property list parser
 * and the version reading are also tested on their own, without a delegate.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "DelegateFixture.h"
#include "support/OpenedUrlRecorder.h"
#include "app/delegate/OrvaneUpdatePropertyList.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

namespace {

// Besides the version and page keys it holds a key with an array value, which the parser has to
// step over. The two-argument arg() fills both places in one pass, so a percent sign in the
// version is not taken for a placeholder.
QByteArray propertyList(const QString& version, const QString& page)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict>\n"
                          "<key>CFBundleName</key><string>Orvane</string>\n"
                          "<key>CFBundleVersion</key><string>%1</string>\n"
                          "<key>LSMinimumSystemVersion</key><array><string>x</string></array>\n"
                          "<key>OrvaneDistributionURL</key><string>%2</string>\n"
                          "</dict></plist>\n")
        .arg(version, page)
        .toUtf8();
}

const QString kPage = QStringLiteral("https://downloads.orvane.example/orvane-2.2.tar.gz");

// The newest release's property list is a public object of the loopback service; the
// delegate's own version is set per test.
class UpdateCheckTest : public DelegateFixture
{
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        m_service.putContainer("user-1", "orvane");
        m_previousVersion = QCoreApplication::applicationVersion();
        // Made but not started, so the check that start-up runs does not add to the request
        // counts. The flag is then set by hand to say that no check is under way.
        m_checker = makeDelegate();
        m_checker->setCheckForUpdatesNotRunning(true);
    }

    void TearDown() override
    {
        // The application version belongs to the whole process, so it is put back for the tests
        // that follow.
        QCoreApplication::setApplicationVersion(m_previousVersion);
        DelegateFixture::TearDown();
    }

    // Puts the body up as a public object, remembers its path for counting requests and makes it
    // the address of the next check. A different name gives a different path, so an earlier body
    // cannot be fetched in its place.
    void publish(const QByteArray& body, const std::string& name = "Info.plist")
    {
        m_service.putObject("user-1", "orvane", name, body.toStdString(),
                            {.contentType = "text/xml", .isPublic = true});
        m_path = m_service.object("user-1", "orvane", name)->publicPath;
        m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                              server() + QString::fromStdString(m_path));
    }

    // Starts one check and returns once it is over. A fatal failure in here leaves only this
    // helper; the calling test goes on.
    void checkFrom(bool menu)
    {
        if (menu)
            m_checker->menuCheckForUpdates();
        else
            m_checker->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return m_checker->checkForUpdatesNotRunning(); }, 10000));
    }

    QStringList questionTitles() const
    {
        QStringList titles;
        for (const auto& question : m_prompt->questions())
            titles.append(question.title);
        return titles;
    }

    // The timer's interval is in milliseconds: 86400000 gives 86400. A stopped timer gives -1,
    // which no expected value matches.
    int followUpSeconds() const
    {
        QTimer* timer = m_checker->checkForUpdatesTimer();
        return timer->isActive() ? timer->interval() / 1000 : -1;
    }

    std::unique_ptr<orvane_macosAppDelegate> m_checker;
    OpenedUrlRecorder m_pages{QStringLiteral("https")};
    QString m_previousVersion;
    std::string m_path;
};

// One comparison: the running version, the published version and page, who asked, and then the
// outcome expected.
struct UpdateCase
{
    const char* name;
    QString local;
    QString remote;
    QString page;
    bool fromMenu;
    QStringList alerts;
    bool pageOpened;
    int followUpSeconds;
};

class UpdateTable : public UpdateCheckTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateTable, comparesVersionsAndReportsWhatWasAsked)
{
    const UpdateCase& testCase = GetParam();
    QCoreApplication::setApplicationVersion(testCase.local);
    publish(propertyList(testCase.remote, testCase.page));

    checkFrom(testCase.fromMenu);

    EXPECT_EQ(questionTitles(), testCase.alerts);
    // Cases without an alert have no first question to look at. The text and button expected below
    // follow from the alert's title.
    if (!testCase.alerts.isEmpty()) {
        const auto question = m_prompt->questions().front();
        if (question.title == QLatin1String("Updates Available")) {
            EXPECT_EQ(question.text, QStringLiteral("An updated version is available"));
            EXPECT_EQ(question.buttonTitles, QStringList{"Download"});
        } else {
            EXPECT_EQ(question.text, QStringLiteral("You are running the latest version"));
            EXPECT_EQ(question.buttonTitles, QStringList{"OK"});
        }
    }
    EXPECT_EQ(m_pages.urls(), testCase.pageOpened ? QList<QUrl>{QUrl(kPage)} : QList<QUrl>{});
    EXPECT_EQ(followUpSeconds(), testCase.followUpSeconds);
}

const QStringList kNone = {};
const QStringList kUpdates = {"Updates Available"};
const QStringList kLatest = {"No Updates Available"};

// Versions compare as numbers: "1.10" reads as 1.1, which is below 1.9, and "next" reads as 0, so
// neither counts as newer. A newer version whose page is not an https address is reported as no
// update, and no page is opened. An equal version is silent from the timer but answered from the
// menu. Every completed comparison sets the next check a day ahead, 86400 seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTable,
    ::testing::Values(
        UpdateCase{"newerFromTimer", "2.1", "2.2", kPage, false, kUpdates, true, 86400},
        UpdateCase{"newerFromMenu", "2.1", "2.2", kPage, true, kUpdates, true, 86400},
        UpdateCase{"equalFromTimer", "2.2", "2.2", kPage, false, kNone, false, 86400},
        UpdateCase{"equalFromMenu", "2.2", "2.2", kPage, true, kLatest, false, 86400},
        UpdateCase{"tenReadsAsOne", "1.9", "1.10", kPage, true, kLatest, false, 86400},
        UpdateCase{"olderRemote", "3.0", "2.2", kPage, true, kLatest, false, 86400},
        UpdateCase{"remoteWithoutNumber", "2.1", "next", kPage, true, kLatest, false, 86400},
        UpdateCase{"insecurePageNotOpened", "2.1", "2.2",
                   "http://downloads.orvane.example/orvane.tar.gz", true, kLatest, false, 86400},
        UpdateCase{"pageThatIsNoUrl", "2.1", "2.2", "not a url", true, kLatest, false, 86400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, failuresAlertOnlyWhenAskedFromTheMenu)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
    struct Case
    {
        const char* name;
        QByteArray body; // empty: nothing is published (404)
        bool fromMenu;
    };
    // The last two are served successfully but are no property list, so they must end like the
    // 404.
    const QList<Case> cases = {
        {"notFoundFromTimer", {}, false},
        {"notFoundFromMenu", {}, true},
        {"notAPropertyList", "<html><body>2.2</body></html>", true},
        {"notXml", "CFBundleVersion = 2.2", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One delegate and one prompt serve all the cases, so earlier questions have to go first.
        m_prompt->clear();
        if (testCase.body.isEmpty())
            m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                                  server() + QStringLiteral("/no-such-page"));
        else
            publish(testCase.body, testCase.name);
        checkFrom(testCase.fromMenu);
        EXPECT_EQ(questionTitles(),
                  testCase.fromMenu ? QStringList{"Check for Updates Error"} : QStringList{});
        if (testCase.fromMenu) {
            EXPECT_EQ(m_prompt->questions().front().text,
                      QStringLiteral("Cannot check for updates now, try again later"));
        }
        // A failure clears the from-menu flag, so the next case begins without it.
        EXPECT_FALSE(m_checker->checkForUpdatesCalledFromMenu());
        // A failed check is tried again after ten minutes instead of a day.
        EXPECT_EQ(followUpSeconds(), 600);
    }
}

TEST_F(UpdateCheckTest, aMenuCheckDuringACheckStartsNothingAndTakesItsOutcome)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2"));
    publish(propertyList(QStringLiteral("2.2"), kPage));
    // Holds the answer back for half a second, so that the menu call below falls inside the first
    // check.
    m_service.addFault({.method = "GET", .path = m_path, .delay = std::chrono::milliseconds(500)});

    m_checker->checkForUpdates();
    // Without this, a first check that had already ended would turn the menu call into a second,
    // separate one.
    ASSERT_FALSE(m_checker->checkForUpdatesNotRunning());
    m_checker->menuCheckForUpdates();
    ASSERT_TRUE(waitUntil([&] { return m_checker->checkForUpdatesNotRunning(); }, 10000));

    EXPECT_EQ(m_service.requestCount("GET", m_path), 1u);
    // With equal versions a timer check shows nothing, so this alert proves that the running check
    // took over the menu's question.
    EXPECT_EQ(questionTitles(), kLatest);
}

TEST_F(UpdateCheckTest, menuChecksLeaveOneFollowUp)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2"));
    publish(propertyList(QStringLiteral("2.2"), kPage));
    // Each check ends before the next begins, so each makes its own request, in contrast to the
    // overlapping case above.
    for (int check = 0; check < 3; ++check)
        checkFrom(true);
    EXPECT_EQ(m_service.requestCount("GET", m_path), 3u);
    EXPECT_EQ(followUpSeconds(), 86400);
    // The follow-up itself checks again.
    m_prompt->clear();
    // Cuts the day down to one millisecond, so the timer's own path to a check can be watched.
    m_checker->checkForUpdatesTimer()->setInterval(1);
    m_checker->checkForUpdatesTimer()->start();
    ASSERT_TRUE(waitUntil([&] { return m_service.requestCount("GET", m_path) == 4; }, 10000));
    // The request is counted before its answer has been dealt with, so the end of the check needs
    // its own wait.
    ASSERT_TRUE(waitUntil([&] { return m_checker->checkForUpdatesNotRunning(); }, 10000));
    // The versions are equal and the earlier alerts have used up the menu's question, so the
    // follow-up stays silent.
    EXPECT_TRUE(questionTitles().isEmpty());
}

TEST_F(UpdateCheckTest, aMenuAskSurvivesAnUpdateAlertUntilAFailureIsShown)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
    publish(propertyList(QStringLiteral("2.2"), kPage));
    checkFrom(true);
    EXPECT_EQ(questionTitles(), kUpdates);
    // The update alert leaves the flag set, whereas an alert that there is no update clears it.
    EXPECT_TRUE(m_checker->checkForUpdatesCalledFromMenu());

    m_prompt->clear();
    m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                          server() + QStringLiteral("/gone"));
    // This check comes from the timer, yet its failure is shown because the flag is still set from
    // the menu check before it. Showing it clears the flag.
    checkFrom(false);
    EXPECT_EQ(questionTitles(), QStringList{"Check for Updates Error"});
    EXPECT_FALSE(m_checker->checkForUpdatesCalledFromMenu());
}

TEST_F(UpdateCheckTest, startUpRunsTheFirstCheck)
{
    publish(propertyList(QStringLiteral("2.2"), kPage));
    auto started = startDelegate();
    // Waiting for the request first matters: the flag alone could read as not running before the
    // check has begun.
    ASSERT_TRUE(waitUntil([&] { return m_service.requestCount("GET", m_path) == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return started->checkForUpdatesNotRunning(); }, 10000));
}

TEST(UpdatePropertyList, readsTextValuesOfAPropertyList)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        // No value means the body was rejected; an empty map means a valid list without text
        // values.
        std::optional<QMap<QString, QString>> values;
    };
    using Map = QMap<QString, QString>;
    // Deep enough that a parser using a stack frame per level would run out of stack. The key
    // after the arrays must still be read.
    constexpr qsizetype kDeepNesting = 500000;
    // Only strings directly in the outer dict are kept: in "otherTypesPassedOver" the integer, the
    // boolean and the nested x are dropped and a remains. An element that is not known rejects the
    // whole body, even inside a skipped array. Input that breaks off is rejected too, although a
    // complete pair came before.
    const QList<Case> cases = {
        {"plain", "<plist><dict><key>a</key><string>1</string></dict></plist>", Map{{"a", "1"}}},
        {"otherTypesPassedOver",
         "<plist><dict><key>n</key><integer>3</integer><key>t</key><true/>"
         "<key>l</key><array><dict><key>x</key><string>y</string></dict></array>"
         "<key>a</key><string>1</string></dict></plist>",
         Map{{"a", "1"}}},
        {"emptyDict", "<plist><dict/></plist>", Map{}},
        {"notPlist", "<html><dict/></html>", std::nullopt},
        {"noDict", "<plist><array/></plist>", std::nullopt},
        {"valueWithoutKey", "<plist><dict><string>1</string></dict></plist>", std::nullopt},
        {"keyWithoutValue", "<plist><dict><key>a</key></dict></plist>", std::nullopt},
        {"unknownElement", "<plist><dict><key>a</key><blob>1</blob></dict></plist>", std::nullopt},
        {"unknownNested", "<plist><dict><key>a</key><array><blob/></array></dict></plist>",
         std::nullopt},
        {"secondRoot", "<plist><dict/><dict/></plist>", std::nullopt},
        {"brokenXml", "<plist><dict><key>a</key><string>1</dict></plist>", std::nullopt},
        {"cutShort", "<plist><dict><key>a</key><string>1</string>", std::nullopt},
        {"empty", "", std::nullopt},
        // The body comes from the network: its depth must not exhaust the stack.
        {"deeplyNested",
         "<plist><dict><key>l</key>" + QByteArray("<array>").repeated(kDeepNesting) +
             QByteArray("</array>").repeated(kDeepNesting) +
             "<key>a</key><string>1</string></dict></plist>",
         Map{{"a", "1"}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(OrvaneUpdatePropertyList::parse(testCase.body), testCase.values);
    }
}

TEST(UpdatePropertyList, versionIsItsLeadingNumber)
{
    // Leading blanks are skipped and reading stops at the first character that no longer fits:
    // "2.1b4" gives 2.1 and "0.1.0" gives 0.1. Text that does not begin with a number gives 0.
    const QList<QPair<QString, double>> cases = {
        {"2.2", 2.2},   {"1.10", 1.1}, {"10", 10}, {"  3.5", 3.5}, {"2.1b4", 2.1},
        {"0.1.0", 0.1}, {"v2", 0},     {"", 0},    {".5", 0.5},    {"-1", -1},
    };
    for (const auto& [text, number] : cases)
        EXPECT_DOUBLE_EQ(OrvaneUpdatePropertyList::versionNumber(text), number)
            << text.toStdString();
}

TEST_F(UpdateCheckTest, OnlyAnHttpsUpdateAddressIsAsked)
{
    QCoreApplication::setApplicationVersion("2.1");
    // Publishing also sets the update address, so the address is kept here for the last check and
    // overwritten in the loop.
    publish(propertyList("2.2", kPage));
    const QString published = server() + QString::fromStdString(m_path);
    const QString plain = QStringLiteral("http://downloads.orvane.example/orvane/Info.plist");
    for (const QString& url :
         {plain, QStringLiteral("ftp://downloads.orvane.example/Info.plist"),
          QStringLiteral("file:///etc/Info.plist"), QStringLiteral("Info.plist")}) {
        SCOPED_TRACE(url.toStdString());
        m_prompt->clear();
        m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey, url);
        // Counted anew for each address; an unchanged count shows that the address was refused
        // before anything was sent to the service.
        const auto before = m_service.requests().size();
        checkFrom(true);
        // Fatal, because the next line reads the first question, which must exist.
        ASSERT_EQ(questionTitles(), QStringList{"Check for Updates Error"});
        EXPECT_TRUE(m_prompt->questions().front().text.contains("is not a secure (https) address"));
        EXPECT_EQ(m_service.requests().size(), before);
        EXPECT_TRUE(m_pages.urls().isEmpty());
        EXPECT_EQ(followUpSeconds(), 600);
    }
    // The loopback service of the tests stays usable, where the delegate allows it.
    m_prompt->clear();
    m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey, published);
    checkFrom(true);
    EXPECT_EQ(questionTitles(), kUpdates);
}

} // namespace
