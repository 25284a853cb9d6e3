/*
 * Drives the info window of a container node against a test service and checks both ends: what the
 * widgets and the node show, and which headers the service logs. Most tests get the window from
 * opened(), edit a widget or the node, then call apply(), which returns after the update and the
 * refresh that follows it. lastUpdate() then gives the logged POST to compare. A fault has to be
 * added before the request it should hit, so tests that change the first metadata reply add it
 * before the window is shown.
 */
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/TestUtil.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/info/OrvaneContainerNodeInfoController.h"
#include "tree/info/OrvaneInspectorPane.h"
#include "tree/models/OrvaneMetadataModel.h"
#include "TreeServiceFixture.h"
#include "ui_OrvaneContainerNodeInfoController.h"

namespace {

using namespace std::chrono_literals;

// Each test starts from the same record: versioning auto, quota 500 and the metadata colour=blue
// and shape=round. Expected row counts, row indexes and header values in the tests rest on it, so
// a change in SetUp() reaches nearly all of them.
class OrvaneContainerNodeInfoControllerTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        TreeServiceFixture::SetUp();
        m_service.putContainer(
            kAnn, "docs",
            {.versioning = "auto", .quota = 500, .meta = {{"colour", "blue"}, {"shape", "round"}}});
    }

    void TearDown() override
    {
        // The node is told of its removal and released while the base fixture is still up, because
        // it was built from that fixture's manager() and orvane(). The null check covers a test
        // that stops before it has made a node.
        if (m_node) m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
        TreeServiceFixture::TearDown();
    }

    // Opens the window of the container and waits for its metadata.
    OrvaneContainerNodeInfoController* opened(const QString& name = QStringLiteral("docs"),
                                              const std::optional<QString>& sharingAccount = {})
    {
        m_node = std::make_shared<OrvaneContainerNode>(manager(), orvane(), name);
        // The account has to be set before the window is shown: showing it starts the metadata
        // request, and the account decides the path of that request.
        m_node->setSharingAccount(sharingAccount);
        m_node->showOrvaneNodeInfo();
        auto* window =
            dynamic_cast<OrvaneContainerNodeInfoController*>(m_node->orvaneNodeInfoController());
        // A fatal ASSERT needs a function that returns void, so a failure is only recorded here.
        // Callers must check the returned pointer themselves before they use it.
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(waitUntil([&] { return !m_node->refreshMetadataContainerRequest(); }));
        return window;
    }

    // Waits until neither the update nor the refresh is pending at the same moment. Waiting for
    // the update alone would return before the widgets show the values read back.
    void apply(OrvaneContainerNodeInfoController& window)
    {
        QTest::mouseClick(window.ui().applyButton, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            return !m_node->applyMetadataContainerRequest() &&
                   !m_node->refreshMetadataContainerRequest();
        }));
    }

    // Returns the last matching POST in log order, or null if there is none. The entry is copied
    // into a static, so the pointer outlives the loop, but the next call that finds a request
    // overwrites what it points to.
    const TestService::LoggedRequest* lastUpdate() const
    {
        static TestService::LoggedRequest found;
        bool any = false;
        for (const auto& logged : m_service.requests()) {
            // rfind() with position 0 is a test for the beginning of the text, so a target with a
            // query string after the path still counts.
            if (logged.method == "POST" && logged.target.rfind("/v1/u-ann/docs", 0) == 0) {
                found = logged;
                any = true;
            }
        }
        return any ? &found : nullptr;
    }

    std::shared_ptr<OrvaneContainerNode> m_node;
};

TEST_F(OrvaneContainerNodeInfoControllerTest, ShowsTheRecordAndPolicies)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The order matters as well as the names: other tests choose an entry by its index, where 2 is
    // "none".
    EXPECT_EQ(window->policyVersioningValuesArray(), QStringList({"auto", "manual", "none"}));
    EXPECT_EQ(window->ui().nameLabel->text(), QStringLiteral("docs"));
    EXPECT_EQ(window->ui().versioningComboBox->currentText(), QStringLiteral("auto"));
    EXPECT_EQ(window->ui().quotaLineEdit->text(), QStringLiteral("500"));
    EXPECT_EQ(window->metadataModel()->rowCount(), 2);
    EXPECT_TRUE(window->metadataInspectorPane()->isCollapsed());
    EXPECT_TRUE(window->ui().applyButton->isEnabled());
    window->grab().save(QStringLiteral("/tmp/OrvaneContainerNodeInfoController.png"));

    // A second call shows the same window without asking again.
    m_service.clearRequests();
    m_node->showOrvaneNodeInfo();
    EXPECT_EQ(m_node->orvaneNodeInfoController(), window);
    // A request sent by mistake needs some time to reach the log, so the event loop runs before
    // the count is taken.
    processEventsFor(50);
    EXPECT_EQ(m_service.requestCount("HEAD", "*"), 0u);
}

// A plain 204 reply brings no policy headers. Index -1 and an empty field with a placeholder keep
// "unknown" apart from a chosen value.
TEST_F(OrvaneContainerNodeInfoControllerTest, NoPolicyHeadersShowBothPoliciesNotSet)
{
    m_service.addFault({.method = "HEAD", .path = "/v1/u-ann/docs", .status = 204});
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_node->policyVersioning(), std::nullopt);
    EXPECT_EQ(m_node->policyQuota(), std::nullopt);
    EXPECT_EQ(window->ui().versioningComboBox->currentIndex(), -1);
    EXPECT_EQ(window->ui().quotaLineEdit->text(), QString());
    EXPECT_EQ(window->ui().quotaLineEdit->placeholderText(), QStringLiteral("not set"));
}

// A policy the node does not know is left out of the update, not sent as an empty or default
// value. The missing header concerns the first HEAD only; the refresh after the update gets the
// full reply.
TEST_F(OrvaneContainerNodeInfoControllerTest, QuotaTheServiceDidNotTellIsNotSent)
{
    m_service.addFault(
        {.method = "HEAD", .path = "/v1/u-ann/docs", .dropHeaders = {"X-Container-Policy-Quota"}});
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_node->policyQuota(), std::nullopt);
    EXPECT_EQ(window->ui().quotaLineEdit->text(), QString());
    window->ui().versioningComboBox->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for choices made by the
    // user. The signal is emitted by hand to follow the path of a real choice.
    emit window->ui().versioningComboBox->activated(2);
    apply(*window);

    const auto* update = lastUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->header("X-Container-Policy-Versioning"), "none");
    EXPECT_FALSE(update->header("X-Container-Policy-Quota").has_value());
    EXPECT_EQ(m_service.container(kAnn, "docs")->quota, 500u);
    // The refresh after the update reads the quota the service kept.
    EXPECT_EQ(window->ui().quotaLineEdit->text(), QStringLiteral("500"));
}

TEST_F(OrvaneContainerNodeInfoControllerTest, VersioningTheServiceDidNotTellIsNotSent)
{
    m_service.addFault({.method = "HEAD",
                        .path = "/v1/u-ann/docs",
                        .dropHeaders = {"X-Container-Policy-Versioning"}});
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_node->policyVersioning(), std::nullopt);
    EXPECT_EQ(window->ui().versioningComboBox->currentIndex(), -1);
    window->show();
    window->grab().save(QStringLiteral("/tmp/OrvaneContainerNodeInfoController-notset.png"));
    QTest::mouseClick(window->ui().quotaLineEdit, Qt::LeftButton);
    // The field already shows 500. Without the selection the typed digits would be added to that
    // text and not replace it.
    window->ui().quotaLineEdit->selectAll();
    QTest::keyClicks(window->ui().quotaLineEdit, QStringLiteral("700"));
    apply(*window);

    const auto* update = lastUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(update->header("X-Container-Policy-Versioning").has_value());
    EXPECT_EQ(update->header("X-Container-Policy-Quota"), "700");
    EXPECT_EQ(m_service.container(kAnn, "docs")->versioning, "auto");
    // The refresh after the update reads the versioning the service kept.
    EXPECT_EQ(window->ui().versioningComboBox->currentText(), QStringLiteral("auto"));
}

// The quota is held as a qint64, whose maximum is 9223372036854775807. The field judges each
// keystroke, so the digit that leaves the range is dropped and the ones before it stay.
TEST_F(OrvaneContainerNodeInfoControllerTest, QuotaBeyondWhatCanBeStoredIsRefusedWhereTyped)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    QLineEdit* quota = window->ui().quotaLineEdit;
    QTest::mouseClick(quota, Qt::LeftButton);
    quota->selectAll();
    QTest::keyClicks(quota, QStringLiteral("9223372036854775807"));
    EXPECT_EQ(quota->text(), QStringLiteral("9223372036854775807"));
    // Apply has not been clicked yet: an accepted edit is already on the node.
    EXPECT_EQ(m_node->policyQuota(), std::numeric_limits<qint64>::max());
    // One digit more leaves the range: the keystroke is refused.
    QTest::keyClicks(quota, QStringLiteral("0"));
    EXPECT_EQ(quota->text(), QStringLiteral("9223372036854775807"));

    quota->selectAll();
    // The first 18 digits fit. The last 8 would make the maximum plus one and is refused, which
    // leaves 922337203685477580.
    QTest::keyClicks(quota, QStringLiteral("9223372036854775808"));
    EXPECT_EQ(quota->text(), QStringLiteral("922337203685477580"));
    QTest::keyClicks(quota, QStringLiteral("x"));
    EXPECT_EQ(quota->text(), QStringLiteral("922337203685477580"));
    apply(*window);
    const auto* update = lastUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->header("X-Container-Policy-Quota"), "922337203685477580");
}

TEST_F(OrvaneContainerNodeInfoControllerTest, RefusedUpdateIsToldAndTheHeldValuesComeBack)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    // Added after opened(), and for POST only, so the refresh that follows the refused update can
    // still read the 500 the service holds.
    m_service.addFault({.method = "POST", .path = "/v1/u-ann/docs", .status = 403});
    QTest::mouseClick(window->ui().quotaLineEdit, Qt::LeftButton);
    window->ui().quotaLineEdit->selectAll();
    QTest::keyClicks(window->ui().quotaLineEdit, QStringLiteral("1000"));
    apply(*window);
    processEventsFor(20);
    EXPECT_EQ(alertTitles(), QStringList({"Change Refused"}));
    EXPECT_EQ(window->ui().quotaLineEdit->text(), QStringLiteral("500"));
    EXPECT_EQ(m_service.container(kAnn, "docs")->quota, 500u);
}

// The metadata is sent whole: a removed entry vanishes from the service because the request does
// not name it, so each remaining entry has to be in there.
TEST_F(OrvaneContainerNodeInfoControllerTest, ApplySendsPolicyAndTheRemainingMetadataWhole)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    window->ui().versioningComboBox->setCurrentIndex(2);
    emit window->ui().versioningComboBox->activated(2);
    window->ui().quotaLineEdit->clear();
    QTest::keyClicks(window->ui().quotaLineEdit, QStringLiteral("1000"));
    ASSERT_TRUE(window->metadataModel()->removeRow(0)); // "colour"
    apply(*window);

    const auto* update = lastUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->target.find("update"), std::string::npos);
    EXPECT_EQ(update->header("X-Container-Policy-Versioning"), "none");
    EXPECT_EQ(update->header("X-Container-Policy-Quota"), "1000");
    EXPECT_FALSE(update->header("X-Container-Meta-colour").has_value());
    EXPECT_EQ(update->header("X-Container-Meta-shape"), "round");
    EXPECT_EQ(m_service.container(kAnn, "docs")->versioning, "none");
    // Read back after the update.
    EXPECT_EQ(window->ui().versioningComboBox->currentText(), QStringLiteral("none"));
    EXPECT_EQ(window->metadataModel()->rowCount(), 1);
}

// No Enter is sent, so "square" is still in the open editor when Apply is clicked. The text has to
// be committed to the model before the headers are built, or the old "round" would go out.
TEST_F(OrvaneContainerNodeInfoControllerTest, CellTypedWithoutEnterIsSent)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    window->metadataInspectorPane()->setCollapsed(false);
    window->activateWindow();
    QAbstractItemView* view = window->ui().metadataTableView;
    const QModelIndex value = window->metadataModel()->index(1, 1); // "shape"
    view->setCurrentIndex(value);
    view->edit(value);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(value));
    // Falls back to a line edit among the view's children when the index itself yields no editor.
    if (!editor) editor = view->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("square"));
    apply(*window);
    const auto* update = lastUpdate();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->header("X-Container-Meta-shape"), "square");
}

// The delayed reply keeps the first update running while applyInfo() and a second click arrive.
// Neither may start another, so the log holds one POST at the end.
TEST_F(OrvaneContainerNodeInfoControllerTest, OneUpdateAtATime)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    m_service.addFault({.method = "POST", .path = "/v1/u-ann/docs", .delay = 300ms});
    QTest::mouseClick(window->ui().applyButton, Qt::LeftButton);
    EXPECT_FALSE(window->ui().applyButton->isEnabled());
    m_node->applyInfo();
    apply(*window);
    EXPECT_EQ(m_service.requestCount("POST", "/v1/u-ann/docs"), 1u);
}

TEST_F(OrvaneContainerNodeInfoControllerTest, ApplyWaitsForTheMetadataReply)
{
    m_service.addFault({.method = "HEAD", .path = "/v1/u-ann/docs", .delay = 500ms});
    // opened() would wait for the very reply that must still be outstanding here, so the node is
    // set up by hand.
    m_node = std::make_shared<OrvaneContainerNode>(manager(), orvane(), QStringLiteral("docs"));
    m_node->showOrvaneNodeInfo();
    auto* window =
        dynamic_cast<OrvaneContainerNodeInfoController*>(m_node->orvaneNodeInfoController());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->ui().applyButton->isEnabled());
    // Since an update replaces all metadata, one sent before the entries are known could wipe
    // them. The call must therefore do nothing.
    m_node->applyInfo();
    processEventsFor(100);
    EXPECT_EQ(m_service.requestCount("POST", "*"), 0u);
    ASSERT_TRUE(waitUntil([&] { return window->ui().applyButton->isEnabled(); }));
}

TEST_F(OrvaneContainerNodeInfoControllerTest, VersioningTextBeyondTheChoicesIsNotSent)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    // Set on the node directly, because the combo box offers just its three choices. "foo" is none
    // of them, so the versioning header is dropped while the quota still goes out.
    m_node->setPolicyVersioning(QStringLiteral("foo"));
    m_node->applyInfo();
    ASSERT_TRUE(waitUntil([&] { return lastUpdate() != nullptr; }));
    EXPECT_FALSE(lastUpdate()->header("X-Container-Policy-Versioning").has_value());
    EXPECT_EQ(lastUpdate()->header("X-Container-Policy-Quota"), "500");
}

TEST_F(OrvaneContainerNodeInfoControllerTest, AnotherUsersContainerIsAskedInTheirAccount)
{
    m_service.putContainer(kBob, "shared");
    m_service.putObject(kBob, "shared", "a.txt", "a", {.sharing = "read=u-ann"});
    // The sharing account moves the request to u-bob's path. The second count makes sure that
    // u-ann's own account is not asked as well.
    auto* window = opened(QStringLiteral("shared"), QString(kBob));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_service.requestCount("HEAD", "/v1/u-bob/shared"), 1u);
    EXPECT_EQ(m_service.requestCount("HEAD", "/v1/u-ann/*"), 0u);
}

TEST_F(OrvaneContainerNodeInfoControllerTest, ClosingForgetsTheWindowAndReopeningRefreshes)
{
    auto* window = opened();
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_EQ(m_node->orvaneNodeInfoController(), nullptr);
    // Cleared so that the HEAD waited for below can only come from the reopening, not from the
    // first opening.
    m_service.clearRequests();
    m_node->showOrvaneNodeInfo();
    EXPECT_NE(m_node->orvaneNodeInfoController(), nullptr);
    EXPECT_TRUE(m_service.waitForRequests("HEAD", "/v1/u-ann/docs", 1, 5s));
}

} // namespace
