#pragma once

#include <memory>
#include <mutex>

#include <QList>

#include "services/OrvaneAppDelegateServices.h"

class OrvaneAccountsDictionary;
class UserDefaults;

// The application delegate's answers to the shared services, kept thread-safe for the
// delegate that owns them: the activity update interval, the accounts by name and the
// current account. Install it (setInstance) before filing the accounts: a record without
// a name takes its default against the entries filed before it.
class OrvaneAppDelegateState : public OrvaneAppDelegateServices
{
public:
    static constexpr double kDefaultActivityFacilityTimeInterval = 0.05;
    static inline const QString kActivityFacilityTimeIntervalKey =
        QStringLiteral("activityFacilityTimeInterval");

    // Reads "activityFacilityTimeInterval"; a missing or non-positive value becomes 0.05
    // and is written back.
    void loadActivityFacilityTimeInterval(UserDefaults& defaults);

    // Files the records by name in list order, each name read as it is filed, and makes
    // the first logged-in record, else the first, the current account.
    void setOrvaneAccounts(const QList<std::shared_ptr<OrvaneAccount>>& accounts);
    void setCurrentOrvaneAccount(std::shared_ptr<OrvaneAccount> account);

    double activityFacilityTimeInterval() const override;
    std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const override;
    std::shared_ptr<OrvaneAccountsDictionary> orvaneAccountsDictionary() const override;

private:
    mutable std::mutex m_mutex;
    double m_activityFacilityTimeInterval = 0;              // guarded by m_mutex
    std::shared_ptr<OrvaneAccountsDictionary> m_dictionary; // guarded by m_mutex
    std::shared_ptr<OrvaneAccount> m_currentOrvaneAccount;  // guarded by m_mutex
};
