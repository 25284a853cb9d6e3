/*
 * Gives the tree tests a running service with Ann logged in, and records what they ask about
 * afterwards. The two recorders register in their constructors and unregister in their
 * destructors; in between, callbacks append under a mutex and the readers return copies, so a
 * caller never holds a reference into a list that is still growing.
 */
#include "TreeServiceFixture.h"

#include <fnmatch.h>

#include "platform/CredentialStore.h"
#include "services/OrvaneActivityFacility.h"

RecordingActivityDelegate::RecordingActivityDelegate()
{
    OrvaneActivityFacility::defaultOrvaneActivityFacility()->setDelegate(this);
}

RecordingActivityDelegate::~RecordingActivityDelegate()
{
    // The shared facility would otherwise keep a pointer to a destroyed object.
    OrvaneActivityFacility::defaultOrvaneActivityFacility()->setDelegate(nullptr);
}

void RecordingActivityDelegate::activityUpdate(const QVariantMap& summary)
{
    const QVariant message = summary.value(OrvaneActivityFacilityDelegate::kMessageKey);
    // Summaries without a message are skipped, so the list holds only actual notices.
    if (!message.isValid()) return;
    std::lock_guard lock(m_mutex);
    m_messages.append(message.toString());
}

QStringList RecordingActivityDelegate::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

NotificationRecorder::NotificationRecorder(const QString& name)
{
    // The handler runs on whichever thread posts, hence the lock.
    m_token = NotificationCenter::defaultCenter().observe(
        name, nullptr, NotificationCenter::Delivery::PostingThread,
        [this](const Notification& notification) {
            std::lock_guard lock(m_mutex);
            m_senders.push_back(notification.sender);
        });
}

NotificationRecorder::~NotificationRecorder()
{
    // The handler captures this, so it must be gone before the members are.
    NotificationCenter::defaultCenter().removeObserver(m_token);
}

int NotificationRecorder::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_senders.size());
}

std::vector<const void*> NotificationRecorder::senders() const
{
    std::lock_guard lock(m_mutex);
    return m_senders;
}

void NotificationRecorder::clear()
{
    std::lock_guard lock(m_mutex);
    m_senders.clear();
}

void TreeServiceFixture::SetUp()
{
    m_service.addUser(kAnn, kAnnToken, kAnnName);
    m_service.addUser(kBob, kBobToken, kBobName);
    // A failed assertion leaves only this function; the SetUp() of a subclass carries on after it.
    ASSERT_TRUE(m_service.start());
    m_account = OrvaneAccount::orvaneAccount();
    m_account->authenticateWithServerURL(QString::fromStdString(m_service.url()),
                                         QString::fromLatin1(kAnn), QString::fromLatin1(kAnnToken));
    ASSERT_TRUE(m_account->active());
    // Drops the login traffic from the log.
    m_service.clearRequests();
    // A session without a keyring says so once; that is not what the tests look at.
    processEventsFor(10);
    m_prompt->clear();
}

void TreeServiceFixture::TearDown()
{
    // The account is null if the service failed to start.
    if (m_account) CredentialStore::shared().removeSecret(m_account->uniqueName());
    // Work queued by the nodes of the test finds them gone.
    processEventsFor(20);
}

std::vector<std::string> TreeServiceFixture::targets(const std::string& method,
                                                     const std::string& pattern) const
{
    std::vector<std::string> found;
    for (const TestService::LoggedRequest& logged : m_service.requests()) {
        if ((method.empty() || logged.method == method) &&
            fnmatch(pattern.c_str(), logged.target.c_str(), 0) == 0)
            found.push_back(logged.target);
    }
    return found;
}

QStringList TreeServiceFixture::alertTitles() const
{
    QStringList titles;
    for (const ScriptedPrompt::Alert& alert : m_prompt->alerts())
        titles.append(alert.title);
    return titles;
}
