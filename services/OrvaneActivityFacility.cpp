#include "services/OrvaneActivityFacility.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacilityDelegate.h"
#include "services/OrvaneAppDelegateServices.h"

namespace {

bool isCountedType(OrvaneActivityType type)
{
    return type == OrvaneActivityUpload || type == OrvaneActivityDownload;
}

double tickInterval()
{
    const OrvaneAppDelegateServices* services = OrvaneAppDelegateServices::instance();
    const double interval = services ? services->activityFacilityTimeInterval()
                                     : OrvaneActivityFacility::kDefaultTimeInterval;
    // Also catches NaN.
    if (!(interval > 0)) return OrvaneActivityFacility::kDefaultTimeInterval;
    return interval;
}

} // namespace

OrvaneActivityFacility* OrvaneActivityFacility::defaultOrvaneActivityFacility()
{
    // Lives to the end of the process, so it is never destroyed off the GUI
    // thread.
    static OrvaneActivityFacility* const facility = new OrvaneActivityFacility;
    return facility;
}

OrvaneActivityFacility::OrvaneActivityFacility() : m_timeInterval(tickInterval())
{
    startTimer();
}

OrvaneActivityFacility::~OrvaneActivityFacility()
{
    if (!m_timer) return;
    if (m_timer->thread() == QThread::currentThread()) {
        delete m_timer.data();
        return;
    }
    QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
    m_timer->deleteLater();
}

void OrvaneActivityFacility::startTimer()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    auto* timer = new QTimer;
    // Far shorter intervals would only spin the GUI thread.
    const double milliseconds = std::clamp(m_timeInterval * 1000.0, 1.0, 2147483647.0);
    timer->setInterval(static_cast<int>(std::lround(milliseconds)));
    QObject::connect(timer, &QTimer::timeout, timer, [this] { update(); });
    m_timer = timer;
    if (application->thread() == QThread::currentThread()) {
        timer->start();
        return;
    }
    // Created first elsewhere: hand the timer to the GUI thread without waiting
    // for it, as the GUI thread may itself be waiting for this creation to
    // finish.
    timer->moveToThread(application->thread());
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

OrvaneActivityFacilityDelegate* OrvaneActivityFacility::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void OrvaneActivityFacility::setDelegate(OrvaneActivityFacilityDelegate* delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

void OrvaneActivityFacility::countLocked(OrvaneActivity& activity)
{
    std::lock_guard activityLock(activity.m_mutex);
    if (!isCountedType(activity.m_type)) return;
    const bool upload = activity.m_type == OrvaneActivityUpload;
    activity.m_counted =
        OrvaneActivity::Counted{upload, activity.m_totalBytes, activity.m_currentBytes};
    (upload ? m_totalUploadBytes : m_totalDownloadBytes) += activity.m_totalBytes;
    (upload ? m_currentUploadBytes : m_currentDownloadBytes) += activity.m_currentBytes;
}

void OrvaneActivityFacility::uncountLocked(OrvaneActivity& activity)
{
    if (!activity.m_counted) return;
    const OrvaneActivity::Counted counted = *activity.m_counted;
    (counted.upload ? m_totalUploadBytes : m_totalDownloadBytes) -= counted.totalBytes;
    (counted.upload ? m_currentUploadBytes : m_currentDownloadBytes) -= counted.currentBytes;
    activity.m_counted.reset();
}

void OrvaneActivityFacility::applyLocked(OrvaneActivity& activity,
                                         const std::optional<QString>& message, quint64 totalBytes,
                                         quint64 currentBytes)
{
    bool countedType = false;
    {
        std::lock_guard activityLock(activity.m_mutex);
        activity.m_message = message;
        countedType = isCountedType(activity.m_type);
        if (countedType) {
            activity.m_totalBytes = totalBytes;
            activity.m_currentBytes = currentBytes;
        }
    }
    // Only an activity still in the totals moves them; one already shown stays
    // out.
    if (countedType && activity.m_counted) {
        uncountLocked(activity);
        countLocked(activity);
    }
}

std::shared_ptr<OrvaneActivity> OrvaneActivityFacility::startActivityWithType(
    OrvaneActivityType type, const std::optional<QString>& message, quint64 totalBytes,
    quint64 currentBytes, std::shared_ptr<OrvaneAccount> orvaneAccount)
{
    auto activity = std::make_shared<OrvaneActivity>(type, std::move(orvaneAccount));
    activity->m_message = message;
    activity->m_totalBytes = totalBytes;
    activity->m_currentBytes = currentBytes;
    std::lock_guard lock(m_mutex);
    countLocked(*activity);
    m_runningActivities.push_back(activity);
    return activity;
}

std::shared_ptr<OrvaneActivity>
OrvaneActivityFacility::startActivityWithType(OrvaneActivityType type,
                                              const std::optional<QString>& message,
                                              std::shared_ptr<OrvaneAccount> orvaneAccount)
{
    return startActivityWithType(type, message, 0, 0, std::move(orvaneAccount));
}

std::shared_ptr<OrvaneActivity>
OrvaneActivityFacility::startAndEndActivityWithType(OrvaneActivityType type,
                                                    const std::optional<QString>& message,
                                                    std::shared_ptr<OrvaneAccount> orvaneAccount)
{
    auto activity = std::make_shared<OrvaneActivity>(type, std::move(orvaneAccount));
    activity->m_message = message;
    std::lock_guard lock(m_mutex);
    countLocked(*activity);
    m_endingActivities.push_back(activity);
    return activity;
}

void OrvaneActivityFacility::updateActivity(const std::shared_ptr<OrvaneActivity>& activity,
                                            const std::optional<QString>& message,
                                            quint64 totalBytes, quint64 currentBytes)
{
    if (!activity) return;
    std::lock_guard lock(m_mutex);
    applyLocked(*activity, message, totalBytes, currentBytes);
}

void OrvaneActivityFacility::updateActivity(const std::shared_ptr<OrvaneActivity>& activity,
                                            const std::optional<QString>& message)
{
    if (!activity) return;
    std::lock_guard lock(m_mutex);
    // The counts are read under our lock, so a concurrent update of them is not undone.
    applyLocked(*activity, message, activity->totalBytes(), activity->currentBytes());
}

void OrvaneActivityFacility::endActivity(const std::shared_ptr<OrvaneActivity>& activity,
                                         const std::optional<QString>& message, quint64 totalBytes,
                                         quint64 currentBytes)
{
    if (!activity) return;
    std::lock_guard lock(m_mutex);
    endLocked(activity, message, totalBytes, currentBytes);
}

void OrvaneActivityFacility::endLocked(const std::shared_ptr<OrvaneActivity>& activity,
                                       const std::optional<QString>& message, quint64 totalBytes,
                                       quint64 currentBytes)
{
    const auto running =
        std::find(m_runningActivities.begin(), m_runningActivities.end(), activity);
    if (running != m_runningActivities.end()) m_runningActivities.erase(running);
    applyLocked(*activity, message, totalBytes, currentBytes);
    m_endingActivities.push_back(activity);
}

void OrvaneActivityFacility::endActivity(const std::shared_ptr<OrvaneActivity>& activity,
                                         const std::optional<QString>& message)
{
    if (!activity) return;
    std::lock_guard lock(m_mutex);
    endLocked(activity, message, activity->totalBytes(), activity->currentBytes());
}

quint64 OrvaneActivityFacility::totalUploadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_totalUploadBytes;
}

quint64 OrvaneActivityFacility::currentUploadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_currentUploadBytes;
}

quint64 OrvaneActivityFacility::totalDownloadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_totalDownloadBytes;
}

quint64 OrvaneActivityFacility::currentDownloadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_currentDownloadBytes;
}

void OrvaneActivityFacility::update()
{
    std::optional<QString> pickedMessage;
    std::shared_ptr<OrvaneAccount> pickedAccount;
    QVariantMap summary;
    OrvaneActivityFacilityDelegate* delegate = nullptr;
    // Dropped activities may hold the last reference to their account, whose teardown may
    // report to this facility: let them go only once the lock is released.
    std::vector<std::shared_ptr<OrvaneActivity>> dropped;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t endingCount = m_endingActivities.size();
        const std::size_t runningCount = m_runningActivities.size();
        std::shared_ptr<OrvaneActivity> picked;
        if (endingCount > 0 && (m_pickedRunning || runningCount == 0)) {
            // Ended activities without a message are dropped on the way to one with.
            while (!m_endingActivities.empty() && !picked) {
                std::shared_ptr<OrvaneActivity> activity = std::move(m_endingActivities.front());
                m_endingActivities.pop_front();
                uncountLocked(*activity);
                if (activity->message())
                    picked = std::move(activity);
                else
                    dropped.push_back(std::move(activity));
            }
            m_pickedRunning = false;
        } else if (runningCount > 0) {
            for (std::size_t turn = 0; turn < runningCount && !picked; ++turn) {
                std::shared_ptr<OrvaneActivity> activity = m_runningActivities.front();
                m_runningActivities.pop_front();
                m_runningActivities.push_back(activity);
                if (activity->message()) picked = std::move(activity);
            }
            m_pickedRunning = true;
        }
        if (picked) {
            pickedMessage = picked->message();
            pickedAccount = picked->orvaneAccount();
        }
        summary.insert(OrvaneActivityFacilityDelegate::kRunningActivitiesCountKey,
                       QVariant::fromValue<quint64>(m_runningActivities.size()));
        summary.insert(OrvaneActivityFacilityDelegate::kEndingActivitiesCountKey,
                       QVariant::fromValue<quint64>(m_endingActivities.size()));
        summary.insert(OrvaneActivityFacilityDelegate::kTotalUploadBytesKey,
                       QVariant::fromValue(m_totalUploadBytes));
        summary.insert(OrvaneActivityFacilityDelegate::kCurrentUploadBytesKey,
                       QVariant::fromValue(m_currentUploadBytes));
        summary.insert(OrvaneActivityFacilityDelegate::kTotalDownloadBytesKey,
                       QVariant::fromValue(m_totalDownloadBytes));
        summary.insert(OrvaneActivityFacilityDelegate::kCurrentDownloadBytesKey,
                       QVariant::fromValue(m_currentDownloadBytes));
        delegate = m_delegate;
    }
    // The account's name getter takes the account's lock: read it outside ours.
    if (pickedMessage) {
        summary.insert(OrvaneActivityFacilityDelegate::kMessageKey,
                       pickedAccount ? QStringLiteral("[") + pickedAccount->name() +
                                           QStringLiteral("] ") + *pickedMessage
                                     : *pickedMessage);
    }
    if (delegate) delegate->activityUpdate(summary);
}

QString OrvaneActivityFacility::description() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral(
               "running activities: %1, ending activities: %2, totalUploadBytes: %3, "
               "currentUploadBytes: %4, totalDownloadBytes: %5, currentDownloadBytes: %6")
        .arg(m_runningActivities.size())
        .arg(m_endingActivities.size())
        .arg(m_totalUploadBytes)
        .arg(m_currentUploadBytes)
        .arg(m_totalDownloadBytes)
        .arg(m_currentDownloadBytes);
}
