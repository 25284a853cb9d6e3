#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include "services/OrvaneActivity.h"

class OrvaneAccount;
class OrvaneActivityFacilityDelegate;

// The process-wide log of what the application does for the user, summarised on every
// tick of a timer on the GUI thread: the message to show now, the numbers of running and
// ending activities, and the upload and download byte totals (modulo 2^64).
class OrvaneActivityFacility
{
public:
    // The seconds between two ticks when the application delegate gives none that is
    // positive.
    static constexpr double kDefaultTimeInterval = 0.05;

    // The one facility of the process, created on the first call from any thread. Its
    // timer lives on the GUI thread.
    static OrvaneActivityFacility* defaultOrvaneActivityFacility();

    // Reads the tick interval from the application delegate and starts the timer on the
    // GUI thread when a QCoreApplication exists. Destroy on the GUI thread.
    OrvaneActivityFacility();
    ~OrvaneActivityFacility();
    OrvaneActivityFacility(const OrvaneActivityFacility&) = delete;
    OrvaneActivityFacility& operator=(const OrvaneActivityFacility&) = delete;

    // Not owned: the receiver sets nullptr before it goes away.
    OrvaneActivityFacilityDelegate* delegate() const;
    void setDelegate(OrvaneActivityFacilityDelegate* delegate);

    // The interval the timer was started with, in seconds.
    double timeInterval() const { return m_timeInterval; }

    std::shared_ptr<OrvaneActivity>
    startActivityWithType(OrvaneActivityType type, const std::optional<QString>& message,
                          quint64 totalBytes, quint64 currentBytes,
                          std::shared_ptr<OrvaneAccount> orvaneAccount = nullptr);
    std::shared_ptr<OrvaneActivity>
    startActivityWithType(OrvaneActivityType type, const std::optional<QString>& message,
                          std::shared_ptr<OrvaneAccount> orvaneAccount = nullptr);
    // A notice shown once: the activity is ending from the start.
    std::shared_ptr<OrvaneActivity>
    startAndEndActivityWithType(OrvaneActivityType type, const std::optional<QString>& message,
                                std::shared_ptr<OrvaneAccount> orvaneAccount = nullptr);

    // A null activity is ignored. The counts are used for uploads and downloads only.
    void updateActivity(const std::shared_ptr<OrvaneActivity>& activity,
                        const std::optional<QString>& message, quint64 totalBytes,
                        quint64 currentBytes);
    void updateActivity(const std::shared_ptr<OrvaneActivity>& activity,
                        const std::optional<QString>& message);
    void endActivity(const std::shared_ptr<OrvaneActivity>& activity,
                     const std::optional<QString>& message, quint64 totalBytes,
                     quint64 currentBytes);
    void endActivity(const std::shared_ptr<OrvaneActivity>& activity,
                     const std::optional<QString>& message);

    // The byte totals of the uploads and downloads started and not yet shown as ended.
    quint64 totalUploadBytes() const;
    quint64 currentUploadBytes() const;
    quint64 totalDownloadBytes() const;
    quint64 currentDownloadBytes() const;

    // One tick: picks the activity to show and sends the summary to the delegate.
    void update();

    QString description() const;

private:
    void applyLocked(OrvaneActivity& activity, const std::optional<QString>& message,
                     quint64 totalBytes, quint64 currentBytes);
    void endLocked(const std::shared_ptr<OrvaneActivity>& activity,
                   const std::optional<QString>& message, quint64 totalBytes, quint64 currentBytes);
    void countLocked(OrvaneActivity& activity);
    void uncountLocked(OrvaneActivity& activity);
    void startTimer();

    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<OrvaneActivity>> m_runningActivities; // m_mutex
    std::deque<std::shared_ptr<OrvaneActivity>> m_endingActivities;  // m_mutex
    quint64 m_totalUploadBytes = 0;                                  // m_mutex
    quint64 m_currentUploadBytes = 0;                                // m_mutex
    quint64 m_totalDownloadBytes = 0;                                // m_mutex
    quint64 m_currentDownloadBytes = 0;                              // m_mutex
    bool m_pickedRunning = false;                                    // m_mutex
    OrvaneActivityFacilityDelegate* m_delegate = nullptr;            // m_mutex
    double m_timeInterval = kDefaultTimeInterval;                    // set once at creation
    QPointer<QTimer> m_timer; // lives on the GUI thread; owned, deleted with the facility
};
