/*
 * Starts the loopback service with two users, opens a browser window on Ann's settings and gives
 * tests ways to find rows and follow transfers. SetUp() has to have started the service before
 * startWindow() can use its address, and row() needs an open window. Activities come in through an
 * observer shared by all windows and are kept in two parallel lists behind one mutex, which tests
 * read as copies.
 */
#include "BrowserFixture.h"

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "services/OrvaneActivity.h"
#include "tree/nodes/OrvaneNode.h"

void BrowserFixture::SetUp()
{
    m_service.addUser(kAnn, "tok-ann", "Ann");
    m_service.addUser(kBob, "tok-bob", "Bob");
    ASSERT_TRUE(m_service.start());
    ASSERT_TRUE(m_dir.isValid());
    m_prompt = std::make_unique<ScriptedPrompt::Installer>();
    m_account = OrvaneAccount::orvaneAccount();
}

void BrowserFixture::TearDown()
{
    // A test may have destroyed the window itself already.
    if (m_window) {
        m_window->resetBrowser();
        m_window.reset();
    }
    // The observer is static and captures the fixture, so it must be taken off before the fixture
    // is destroyed.
    OrvaneBrowserController::setActivityStartedObserver(nullptr);
    // Let queued GUI work of the window run out before the prompt goes.
    processEventsFor(50);
    m_prompt.reset();
}

QelOrvanePtr BrowserFixture::annOrvane(const QString& token) const
{
    const QString url = QString::fromStdString(m_service.url());
    // Each call makes a separate settings object, so a test can change one without touching the
    // window's.
    const QelOrvanePtr orvane = QelOrvane::orvane();
    orvane->setAuthURL(url + "/v1");
    orvane->setStorageURLPrefix(url + "/v1");
    orvane->setAuthUser(QString::fromLatin1(kAnn));
    orvane->setAuthToken(token);
    return orvane;
}

OrvaneBrowserController& BrowserFixture::startWindow()
{
    m_window = std::make_unique<OrvaneBrowserController>();
    // No account manager: the nodes then look up no user catalog (the account's own
    // settings point nowhere here).
    m_window->resize(820, 520);
    m_window->show();
    m_window->setOrvane(annOrvane());
    // The listing has only been started at this point, so callers wait with showsAContainer()
    // before they use rows.
    return *m_window;
}

OrvaneBrowserController& BrowserFixture::started()
{
    OrvaneBrowserController& window = startWindow();
    // A timeout fails the test but still returns the window.
    EXPECT_TRUE(waitUntil([&] { return showsAContainer(window); }, 10000));
    return window;
}

bool BrowserFixture::showsAContainer(const OrvaneBrowserController& window)
{
    // There may be no root yet while the first listing runs.
    return window.rootNode() && window.rootNode()->kind() == OrvaneNode::Kind::Container;
}

std::vector<QString> BrowserFixture::alertTitles() const
{
    std::vector<QString> titles;
    for (const auto& alert : m_prompt->prompt().alerts())
        titles.push_back(alert.title);
    return titles;
}

std::vector<std::string> BrowserFixture::sidebarContainers() const
{
    std::vector<std::string> names;
    if (!m_window) return names;
    for (const OrvaneNodePtr& node : m_window->containersNodeChildren())
        names.push_back(node->displayName().toStdString());
    return names;
}

void BrowserFixture::recordActivities()
{
    OrvaneBrowserController::setActivityStartedObserver([this](const ActivityPtr& activity) {
        std::lock_guard lock(m_activitiesMutex);
        m_activities.push_back(activity);
        // Recorded now because the message changes later, for instance when " (finished)" is added
        // at the end.
        m_firstMessages.push_back(messageOf(activity));
    });
}

std::vector<BrowserFixture::ActivityPtr> BrowserFixture::activities() const
{
    std::lock_guard lock(m_activitiesMutex);
    // A copy made under the lock, so that callers can walk it while more activities arrive.
    return m_activities;
}

std::vector<QString> BrowserFixture::firstMessages() const
{
    std::lock_guard lock(m_activitiesMutex);
    return m_firstMessages;
}

void BrowserFixture::clearActivities()
{
    std::lock_guard lock(m_activitiesMutex);
    // Both lists are emptied together to keep equal indexes belonging to the same activity.
    m_activities.clear();
    m_firstMessages.clear();
}

QString BrowserFixture::messageOf(const ActivityPtr& activity)
{
    // A missing activity and one without a message both give an empty text.
    return activity ? activity->message().value_or(QString()) : QString();
}

bool BrowserFixture::waitForEndings(std::size_t n, const QString& suffix, int timeoutMs)
{
    return waitUntil(
        [&] {
            const auto all = activities();
            // Exactly n are expected, so one too many also runs into the timeout. With n at 0 and
            // none recorded the wait ends at once.
            if (all.size() != n) return false;
            for (const auto& activity : all)
                if (!messageOf(activity).endsWith(suffix)) return false;
            return true;
        },
        timeoutMs);
}

QModelIndex BrowserFixture::row(const char* name) const
{
    const OrvaneBrowserModel& model = *m_window->browserModel();
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r, 0);
        if (model.nodeForIndex(index)->displayName() == QString::fromUtf8(name)) return index;
    }
    // The failure does not stop the test, and the caller goes on with an invalid index.
    ADD_FAILURE() << "no row " << name;
    return {};
}
