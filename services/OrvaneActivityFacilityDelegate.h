#pragma once

#include <QString>
#include <QVariantMap>

// Receiver of the activity facility's summaries, called on the GUI thread on every tick
// without the facility's lock held, so it may call back into the facility.
class OrvaneActivityFacilityDelegate
{
public:
    // The keys of a summary. The message is there only when an activity with a message was
    // picked; the counts and byte totals are always there, as quint64.
    static inline const QString kMessageKey = QStringLiteral("message");
    static inline const QString kRunningActivitiesCountKey =
        QStringLiteral("runningActivitiesCount");
    static inline const QString kEndingActivitiesCountKey = QStringLiteral("endingActivitiesCount");
    static inline const QString kTotalUploadBytesKey = QStringLiteral("totalUploadBytes");
    static inline const QString kCurrentUploadBytesKey = QStringLiteral("currentUploadBytes");
    static inline const QString kTotalDownloadBytesKey = QStringLiteral("totalDownloadBytes");
    static inline const QString kCurrentDownloadBytesKey = QStringLiteral("currentDownloadBytes");

    virtual ~OrvaneActivityFacilityDelegate() = default;

    virtual void activityUpdate(const QVariantMap& summary) = 0;
};
