/*
 * Drives the information window of tree items through clicks and direct model edits, then checks
 * both what the window shows and what the test service received. Most tests call opened() to list
 * a container, pick a node and wait for its first reads; those that write then use applied() to
 * click Apply and wait for the outcome. The service keeps a request log which updates() filters,
 * so tests clear it after opening when only the traffic of the apply counts. The opened node is
 * fixture state: a loop has to announce its removal and release it before opening the next one.
 * Save panel and downloads are replaced by recording doubles, so a chosen path is scripted and no
 * transfer starts.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/FilePanel.h"
#include "services/OrvaneAccount.h"
#include "support/OpenedUrlRecorder.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/info/OrvaneInspectorPane.h"
#include "tree/models/OrvaneMetadataModel.h"
#include "tree/info/OrvaneNodeDownloading.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/info/OrvaneObjectNodeInfoController.h"
#include "tree/models/OrvaneSharingModel.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"
#include "ui_OrvaneObjectNodeInfoController.h"

namespace {

using namespace std::chrono_literals;

// Answers the save panel with a fixed path (or cancels) and installs itself meanwhile.
class ScriptedFilePanel : public FilePanelBackend
{
public:
    std::optional<QString> saveFile(const QString&, const QString& proposedName) override
    {
        proposed = proposedName;
        return answer;
    }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    // Without a value the panel counts as cancelled; a test sets a path here before the click that
    // asks for one.
    std::optional<QString> answer;
    QString proposed;
};

// Takes the place of the shared download service for its own lifetime and only notes what it is
// asked for. Create it before the action that downloads.
class RecordingDownloading : public OrvaneNodeDownloading
{
public:
    RecordingDownloading() { setInstance(this); }
    // Clears the instance instead of restoring an earlier one, so two of these must not overlap.
    ~RecordingDownloading() override { setInstance(nullptr); }
    void downloadNode(const OrvaneNodePtr& node, const DownloadOptions& options) override
    {
        downloads.emplace_back(node, options);
    }
    std::vector<std::pair<OrvaneNodePtr, DownloadOptions>> downloads;
};

// Gives each test a container "docs" holding one object with two versions, plus the helpers that
// open its window and apply changes.
class OrvaneObjectNodeInfoControllerTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        // The sharing tests rely on the name alice resolving to u-alice, while bob and carol have
        // no match and lead to an alert.
        m_service.addUser("u-alice", "token-alice", "alice");
        TreeServiceFixture::SetUp();
        m_service.putContainer(kAnn, "docs");
        m_service.putObject(kAnn, "docs", "a.txt", "hello",
                            {.contentType = "<b>x</b>", .meta = {{"colour", "blue"}}});
        // Storing the same name a second time adds a version, which is why the tests start from a
        // versions list of two.
        m_service.putObject(kAnn, "docs", "a.txt", "hello again",
                            {.contentType = "<b>x</b>", .meta = {{"colour", "blue"}}});
        m_panel = std::make_shared<ScriptedFilePanel>();
        FilePanel::setBackend(m_panel);
    }

    void TearDown() override
    {
        // A loop may already have released its node, hence the check. The node was built on the
        // base fixture's manager, so it is let go before the base is torn down.
        if (m_node) m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
        FilePanel::setBackend(nullptr);
        TreeServiceFixture::TearDown();
    }

    // The node of a listed item, with its window open and its metadata and versions read.
    OrvaneObjectNodeInfoController* opened(const std::string& account, const QString& container,
                                           const QString& name)
    {
        auto parent = std::make_shared<OrvaneContainerNode>(manager(), orvane(), container);
        // Only a container of another account is marked with its owner; for Ann's own containers
        // the mark stays unset.
        if (account != kAnn) parent->setSharingAccount(QString::fromStdString(account));
        // This call only sets the listing going and its result is ignored; the children are read
        // further down, once the freshness says they have arrived.
        parent->children();
        EXPECT_TRUE(
            waitUntil([&] { return parent->freshness() == OrvaneNode::kNewChildrenReady; }));
        // When no name matches, m_node keeps its former value. A test that opens several windows
        // must therefore reset it each time, or it would get the previous node back.
        for (const OrvaneNodePtr& child : parent->children().value_or(OrvaneNodeList{}))
            if (child->orvaneObject()->name() == name) m_node = child;
        // The fixture holds the parent so that it outlives this call while its child is in use.
        m_parent = parent;
        if (!m_node) return nullptr;
        m_node->showOrvaneNodeInfo();
        // The cast gives null for a window of another type. The wait below then runs into its time
        // limit and the caller receives null, which is why callers assert on the result.
        auto* window =
            dynamic_cast<OrvaneObjectNodeInfoController*>(m_node->orvaneNodeInfoController());
        // The metadata and the versions come in separate replies, so an enabled Apply button alone
        // does not show that the versions list is filled.
        EXPECT_TRUE(waitUntil([&] {
            return window && window->ui().applyButton->isEnabled() &&
                   !objectNode().refreshVersionsObjectRequest();
        }));
        return window;
    }

    // The cast is unchecked and m_node is dereferenced, so call this only after opened() has found
    // an object, not a pseudo-directory.
    OrvaneObjectNode& objectNode() const { return static_cast<OrvaneObjectNode&>(*m_node); }

    // Clicks Apply and returns when the apply and the metadata read that follows an accepted write
    // are both over. A refused apply starts no such read, so the same wait serves both outcomes.
    void applied(OrvaneObjectNodeInfoController& window)
    {
        QTest::mouseClick(window.ui().applyButton, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] {
            return !objectNode().info().applyInProgress() &&
                   !objectNode().refreshMetadataObjectRequest();
        }));
        // Gives queued work, such as an alert still to be shown, a moment to run before the test
        // looks at the results.
        processEventsFor(50);
    }

    std::vector<TestService::LoggedRequest> updates(const std::string& pathPrefix) const
    {
        // Matching at position 0 accepts targets that merely begin with the prefix, so a request
        // with a query string after the path is found as well.
        std::vector<TestService::LoggedRequest> found;
        for (const auto& logged : m_service.requests())
            if (logged.method == "POST" && logged.target.rfind(pathPrefix, 0) == 0)
                found.push_back(logged);
        return found;
    }

    std::shared_ptr<ScriptedFilePanel> m_panel;
    OrvaneNodePtr m_parent;
    OrvaneNodePtr m_node;
};

TEST_F(OrvaneObjectNodeInfoControllerTest, ShowsTheRecordAsPlainText)
{
    auto* window = opened(kAnn, "docs", "a.txt");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isObjectNode());
    EXPECT_EQ(window->ui().nameLabel->text(), QStringLiteral("a.txt"));
    // The content type holds markup on purpose: with automatic format detection the label would
    // render a bold x instead of showing the tags.
    EXPECT_EQ(window->ui().contentTypeLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->ui().contentTypeLabel->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(window->ui().modifiedByLabel->text(), QString(kAnnName));
    EXPECT_EQ(window->metadataModel()->rowCount(), 1);
    EXPECT_EQ(window->ui().versionsListWidget->count(), 2);
    // The three panes start closed; two are opened below only so that the picture shows their
    // contents.
    EXPECT_TRUE(window->versionsInspectorPane()->isCollapsed());
    EXPECT_TRUE(window->metadataInspectorPane()->isCollapsed());
    EXPECT_TRUE(window->otherMetadataInspectorPane()->isCollapsed());
    window->versionsInspectorPane()->setCollapsed(false);
    window->metadataInspectorPane()->setCollapsed(false);
    window->adjustSize();
    // The picture is for looking at. The result of save() is ignored, so a directory that cannot
    // be written does not fail the test.
    window->grab().save(QStringLiteral("/tmp/OrvaneObjectNodeInfoController.png"));
}

// An apply passes through stages: the form of the rows is checked first, then the names are looked
// up in the catalog, and only then is the object written. Each case stops at a known stage, told
// apart by the alert, by whether the catalog was asked and by whether a write was sent.
TEST_F(OrvaneObjectNodeInfoControllerTest, SharingRowsAreCheckedAndResolvedBeforeTheWrite)
{
    struct Case
    {
        const char* label;
        std::vector<std::array<QString, 3>> rows; // name, group, permission
        std::optional<std::string> sharing;       // on the service afterwards; none: refused
        QString alertTitle;
        bool catalogAsked;
    };
    // In the case with empty names, the nameless row vanishes together with its write permission,
    // and alice without a permission counts as a reader, which leaves "read=u-alice". The row "*"
    // needs no lookup and becomes "read=*". Removing all rows still sends a write, with empty
    // sharing.
    const std::vector<Case> cases = {
        {"group with a dash", {{"alice", "team-a", "read"}}, std::nullopt, "Invalid Input", false},
        {"empty group", {{"alice", "", "write"}}, "write=u-alice", "", true},
        {"one unknown",
         {{"alice", "", "read"}, {"bob", "", "read"}},
         std::nullopt,
         "Invalid User",
         true},
        {"two unknown",
         {{"bob", "", "read"}, {"carol", "", "read"}},
         std::nullopt,
         "Invalid Users",
         true},
        {"everybody alone", {{"*", "", ""}}, "read=*", "", false},
        {"empty names dropped", {{"", "", "write"}, {"alice", "", ""}}, "read=u-alice", "", true},
        {"every row removed", {}, "", "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Each case starts from a sharer that none of them expects to find afterwards, so a write
        // that left the old sharing in place would show.
        m_service.putObject(kAnn, "docs", "s.txt", "x", {.sharing = "read=u-bob"});
        auto* window = opened(kAnn, "docs", "s.txt");
        ASSERT_NE(window, nullptr);
        QList<QelOrvaneSharingUserPtr> rows;
        // An empty string in the table stands for a value that is not set, which is different from
        // a group or permission that is set but empty.
        for (const auto& [name, group, permission] : test.rows)
            rows.append(QelOrvaneSharingUser::sharingUserWithName(
                name, group.isEmpty() ? std::nullopt : std::optional<QString>(group),
                permission.isEmpty() ? std::nullopt : std::optional<QString>(permission)));
        // The rows go to the node and are then loaded into the window, which replaces typing them
        // in.
        objectNode().setTranslatedPermissions(rows);
        window->reloadFromNode();
        // Opening the window may itself have looked up u-bob, so alerts and requests are forgotten
        // here and only those of the apply are judged.
        m_prompt->clear();
        m_service.clearRequests();
        applied(*window);
        const auto sent = updates("/v1/u-ann/docs/s.txt");
        if (test.sharing) {
            ASSERT_EQ(sent.size(), 1u);
            // The prefix match lets a query string through, so the absence of an update parameter
            // has to be checked separately.
            EXPECT_EQ(sent[0].target.find("update"), std::string::npos);
            EXPECT_EQ(m_service.object(kAnn, "docs", "s.txt")->sharing, *test.sharing);
            EXPECT_TRUE(alertTitles().isEmpty());
        } else {
            EXPECT_TRUE(sent.empty());
            // The alert may appear after the apply has ended, so it is waited for rather than read
            // at once.
            ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
            EXPECT_EQ(alertTitles().front(), test.alertTitle);
        }
        // Comparing the two truth values also catches a lookup that was made although the rows did
        // not call for one.
        EXPECT_EQ(m_service.requestCount("POST", "/user_catalogs*") > 0, test.catalogAsked);
        // Releases the node so that the next round cannot be handed this one again.
        m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
    }
}

TEST_F(OrvaneObjectNodeInfoControllerTest, RowsAreFrozenWhileApplyLooksTheNamesUp)
{
    // The sharing has one named user and everybody, so the table has two rows, with Bob in row 0.
    m_service.putObject(kAnn, "docs", "s.txt", "x",
                        {.meta = {{"colour", "blue"}}, .sharing = "read=u-bob;write=*"});
    auto* window = opened(kAnn, "docs", "s.txt");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->sharingModel()->rowCount(), 2);
    window->metadataInspectorPane()->setCollapsed(false);
    window->activateWindow();
    // Added after the window has opened, so only the lookup made by Apply is slow. The 400 ms
    // leave time for the clicks and the typing below.
    m_service.addFault({.method = "POST", .path = "/user_catalogs*", .delay = 400ms});
    QTest::mouseClick(window->ui().applyButton, Qt::LeftButton);
    ASSERT_TRUE(objectNode().info().applyInProgress());

    // The sharing rows take no edit while their names are looked up.
    EXPECT_FALSE(window->ui().addSharingButton->isEnabled());
    EXPECT_FALSE(window->ui().removeSharingButton->isEnabled());
    QTableView* sharing = window->ui().sharingTableView;
    const QModelIndex bob = window->sharingModel()->index(0, OrvaneSharingModel::kNameColumn);
    ASSERT_EQ(bob.data().toString(), QString(kBobName));
    const QPoint cell = sharing->visualRect(bob).center();
    // Both a single and a double click are tried, since either can start editing in a table view.
    // An editor would show up as a line edit below the view.
    QTest::mouseClick(sharing->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(sharing->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(sharing->findChild<QLineEdit*>(), nullptr);
    EXPECT_FALSE(window->sharingModel()->flags(bob).testFlag(Qt::ItemIsEditable));
    window->grab().save(QStringLiteral("/tmp/OrvaneObjectNodeInfoController-applying.png"));

    // A metadata cell typed in meanwhile, without Enter, goes out with the write.
    QAbstractItemView* metadata = window->ui().metadataTableView;
    const QModelIndex value = window->metadataModel()->index(0, 1);
    metadata->setCurrentIndex(value);
    // Opens the editor and leaves it open: nothing here commits the text, so the window has to do
    // that itself.
    metadata->edit(value);
    auto* editor = metadata->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("green"));

    EXPECT_TRUE(waitUntil([&] {
        return !objectNode().info().applyInProgress() &&
               !objectNode().refreshMetadataObjectRequest();
    }));
    processEventsFor(50);
    const auto sent = updates("/v1/u-ann/docs/s.txt");
    ASSERT_EQ(sent.size(), 1u);
    // Bob is shown by name but written by id, so the sharing comes back exactly as it was stored.
    EXPECT_EQ(m_service.object(kAnn, "docs", "s.txt")->sharing, "read=u-bob;write=*");
    // The text was typed after the click on Apply. It can be in the request only if the metadata
    // is gathered once the lookup is over.
    EXPECT_EQ(sent[0].header("X-Object-Meta-colour"), "green");
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_TRUE(window->ui().addSharingButton->isEnabled());
}

TEST_F(OrvaneObjectNodeInfoControllerTest, VersionsReplyCutShortKeepsTheVersionsShown)
{
    auto* window = opened(kAnn, "docs", "a.txt");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->ui().versionsListWidget->count(), 2);
    m_service.putObject(kAnn, "docs", "a.txt", "third", {.contentType = "<b>x</b>"});
    // Only the GET with "version" in its query is damaged, so the metadata read of the same
    // refresh succeeds. The fault is used up by that one reply, which lets the second refresh
    // through.
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/docs/a.txt",
                        .queryContains = "version",
                        .damage = TestService::Fault::BodyDamage::Truncate});
    QTest::mouseClick(window->ui().refreshButton, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        return !objectNode().refreshVersionsObjectRequest() &&
               !objectNode().refreshMetadataObjectRequest();
    }));
    processEventsFor(50);
    // The service has three versions by now. Two in both the list and the node show that nothing
    // of the partial reply was taken over.
    EXPECT_EQ(window->ui().versionsListWidget->count(), 2);
    EXPECT_EQ(objectNode().versions().value_or(QList<QelOrvaneObjectPtr>{}).size(), 2);
    EXPECT_EQ(alertTitles(), QStringList({"Unexpected Response Status"}));

    // A whole reply is taken again.
    QTest::mouseClick(window->ui().refreshButton, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return window->ui().versionsListWidget->count() == 3; }));
}

TEST_F(OrvaneObjectNodeInfoControllerTest, AnotherUsersObjectGetsOnlyPublicAndMetadata)
{
    m_service.putContainer(kBob, "shared");
    // Bob owns the object and lets Ann write to it, so she may change it but not whom it is shared
    // with.
    m_service.putObject(kBob, "shared", "b.txt", "b", {.sharing = "write=u-ann"});
    auto* window = opened(kBob, "shared", "b.txt");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->ui().addSharingButton->isEnabled());
    // A name that does not resolve is planted in the rows: if the apply looked at them, it would
    // be refused with an alert instead of sending the write.
    objectNode().setTranslatedPermissions(
        {QelOrvaneSharingUser::sharingUserWithName("Nobody", std::nullopt, "read")});
    window->ui().publicCheckBox->setChecked(true);
    // A new row comes filled with the texts "key" and "value", which is what the metadata header
    // is checked for below.
    window->metadataModel()->addRow();
    m_service.clearRequests();
    applied(*window);
    const auto sent = updates("/v1/u-bob/shared/b.txt");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("X-Object-Public"), "true");
    // The header has to be missing altogether; an empty one would be a sharing value in its own
    // right.
    EXPECT_FALSE(sent[0].header("X-Object-Sharing").has_value());
    EXPECT_EQ(sent[0].header("X-Object-Meta-key"), "value");
    for (const auto& logged : m_service.requests()) // the rows are not even looked up
        EXPECT_EQ(logged.body.find("Nobody"), std::string::npos);
}

TEST_F(OrvaneObjectNodeInfoControllerTest, APublicLinkIsShownAndOpenedOnlyOnTheAccountsHost)
{
    struct Case
    {
        const char* publicPath; // as the service reports it
        bool shown;
    };
    // The reported path is appended directly to the account's prefix. A leading "@" could turn the
    // host into the user part of the URL and a leading dot could lengthen the host name, so both
    // would lead elsewhere. Only the path that begins with a slash keeps the host.
    const Case cases[] = {
        {"/public/abc", true}, {"@evil.example/x", false}, {".evil.example/x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publicPath);
        m_service.putObject(kAnn, "docs", "p.txt", "p",
                            {.isPublic = true, .publicPath = c.publicPath});
        auto* window = opened(kAnn, "docs", "p.txt");
        ASSERT_NE(window, nullptr);
        QAbstractButton* link = window->ui().publicLinkButton;
        // The object is public in every case, so the box is ticked even where no link is offered.
        EXPECT_TRUE(window->ui().publicCheckBox->isChecked());
        EXPECT_EQ(link->isVisible(), c.shown);
        // Has to exist before the click, so that the opened URL is recorded here.
        OpenedUrlRecorder opened("http");
        if (c.shown) {
            const QString expected =
                objectNode().orvaneAccountManager()->publicURLPrefix() + c.publicPath;
            EXPECT_EQ(link->text(), expected);
            QTest::mouseClick(link, Qt::LeftButton);
            EXPECT_EQ(opened.urls(), QList<QUrl>{QUrl(expected)});
        } else {
            EXPECT_EQ(link->text(), QString());
        }
        m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
    }
}

TEST_F(OrvaneObjectNodeInfoControllerTest, UntranslatedSharerAllowsAMetadataEdit)
{
    m_service.putObject(kAnn, "docs", "c.txt", "c",
                        {.meta = {{"colour", "blue"}}, .sharing = "read=u-carol"});
    auto* window = opened(kAnn, "docs", "c.txt");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(objectNode().translatedPermissions().size(), 1);
    // Carol has no name in the catalog, so her id is shown in its place.
    EXPECT_EQ(objectNode().translatedPermissions().front()->name(), QStringLiteral("u-carol"));
    ASSERT_TRUE(window->metadataModel()->setData(window->metadataModel()->index(0, 1),
                                                 QStringLiteral("green")));
    // The apply has to accept that id as it stands. If it were treated as an unknown name, a
    // change to the metadata alone would be refused.
    applied(*window);
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_EQ(m_service.object(kAnn, "docs", "c.txt")->sharing, "read=u-carol");
    EXPECT_EQ(m_service.object(kAnn, "docs", "c.txt")->meta.at("colour"), "green");
}

TEST_F(OrvaneObjectNodeInfoControllerTest, VersionDownloadGoesToTheBrowser)
{
    RecordingDownloading downloading;
    auto* window = opened(kAnn, "docs", "a.txt");
    ASSERT_NE(window, nullptr);
    window->reloadFromNode();
    EXPECT_FALSE(window->ui().downloadVersionButton->isEnabled()); // nothing selected
    // The call goes past the disabled button, so the method itself must cope with an empty
    // selection. It returns without a download.
    window->downloadVersion();
    EXPECT_TRUE(downloading.downloads.empty());

    window->ui().versionsListWidget->setCurrentRow(0);
    ASSERT_TRUE(window->ui().downloadVersionButton->isEnabled());
    // Each list row carries its version id as user data, and that id is what the download must ask
    // for.
    const QString firstVersion =
        window->ui().versionsListWidget->item(0)->data(Qt::UserRole).toString();
    // The path ends in the proposed name, so only its directory is passed on and the new file name
    // stays unset.
    m_panel->answer = QStringLiteral("/tmp/somewhere/a.txt");
    QTest::mouseClick(window->ui().downloadVersionButton, Qt::LeftButton);
    ASSERT_EQ(downloading.downloads.size(), 1u);
    EXPECT_EQ(m_panel->proposed, QStringLiteral("a.txt"));
    const auto& [node, options] = downloading.downloads.front();
    EXPECT_EQ(node, m_node);
    EXPECT_EQ(options.toDirectory, QStringLiteral("/tmp/somewhere"));
    EXPECT_FALSE(options.withNewFileName.has_value());
    EXPECT_EQ(options.version, firstVersion);
    EXPECT_FALSE(options.checkIfExists);

    m_panel->answer = QStringLiteral("/tmp/elsewhere/b.txt");
    window->downloadVersion();
    ASSERT_EQ(downloading.downloads.size(), 2u);
    EXPECT_EQ(downloading.downloads.back().second.withNewFileName, QStringLiteral("b.txt"));
    // A cancelled panel must not add a download, so the count stays at two.
    m_panel->answer.reset();
    window->downloadVersion();
    EXPECT_EQ(downloading.downloads.size(), 2u);
}

TEST_F(OrvaneObjectNodeInfoControllerTest, PseudoDirectoryWindowOffersNoVersionDownload)
{
    RecordingDownloading downloading;
    m_service.putDirectory(kAnn, "docs", "dir");
    // opened() does not fit here: it waits on object requests through a cast that is valid only
    // for an object node.
    auto parent =
        std::make_shared<OrvaneContainerNode>(manager(), orvane(), QStringLiteral("docs"));
    parent->children();
    ASSERT_TRUE(waitUntil([&] { return parent->freshness() == OrvaneNode::kNewChildrenReady; }));
    OrvaneNodePtr dir;
    for (const OrvaneNodePtr& child : parent->children().value_or(OrvaneNodeList{}))
        if (child->kind() == OrvaneNode::Kind::Subdir) dir = child;
    ASSERT_NE(dir, nullptr);
    dir->showOrvaneNodeInfo();
    auto* window = dynamic_cast<OrvaneObjectNodeInfoController*>(dir->orvaneNodeInfoController());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isObjectNode());
    EXPECT_FALSE(window->ui().downloadVersionButton->isVisible());
    // This node is a local variable and not m_node, so TearDown() will not announce its removal.
    dir->orvaneNodeWillBeRemoved();
}

TEST_F(OrvaneObjectNodeInfoControllerTest, ReopenedWindowIsNewAndRefreshesAgain)
{
    auto* window = opened(kAnn, "docs", "a.txt");
    ASSERT_NE(window, nullptr);
    // From here on the node no longer hands out this window, and the old pointer is not used
    // again.
    window->close();
    EXPECT_EQ(m_node->orvaneNodeInfoController(), nullptr);
    // Drops the reads of the first opening, so the HEAD awaited below can only come from the
    // second.
    m_service.clearRequests();
    m_node->showOrvaneNodeInfo();
    EXPECT_NE(m_node->orvaneNodeInfoController(), nullptr);
    EXPECT_TRUE(m_service.waitForRequests("HEAD", "/v1/u-ann/docs/a.txt", 1, 5s));
}

TEST_F(OrvaneObjectNodeInfoControllerTest, DownloadOptionsFromTheChosenPath)
{
    struct Case
    {
        QString chosen;
        QString directory;
        std::optional<QString> newName;
    };
    // The chosen path is split into directory and file name, and the name is reported only if it
    // differs from "a.txt". A trailing slash stays with the name: "/home/u/a.txt/" gives "/home/u"
    // and "a.txt/", which then counts as a new name.
    const std::vector<Case> cases = {
        {"/home/u/a.txt", "/home/u", std::nullopt},
        {"/home/u/b.txt", "/home/u", "b.txt"},
        {"/home/u/a.txt/", "/home/u", "a.txt/"},
    };
    for (const Case& test : cases) {
        const auto options =
            OrvaneObjectNodeInfoController::downloadOptions("a.txt", test.chosen, "7");
        EXPECT_EQ(options.toDirectory, test.directory) << test.chosen.toStdString();
        EXPECT_EQ(options.withNewFileName, test.newName) << test.chosen.toStdString();
        EXPECT_EQ(options.version, QStringLiteral("7"));
    }
}

} // namespace
