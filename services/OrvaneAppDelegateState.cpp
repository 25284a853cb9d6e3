#include "services/OrvaneAppDelegateState.h"

#include "platform/UserDefaults.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"

void OrvaneAppDelegateState::loadActivityFacilityTimeInterval(UserDefaults& defaults)
{
    double interval = defaults.doubleForKey(kActivityFacilityTimeIntervalKey).value_or(0);
    // "Not positive" includes NaN.
    if (!(interval > 0)) {
        interval = kDefaultActivityFacilityTimeInterval;
        defaults.setDouble(kActivityFacilityTimeIntervalKey, interval);
    }
    std::lock_guard lock(m_mutex);
    m_activityFacilityTimeInterval = interval;
}

void OrvaneAppDelegateState::setOrvaneAccounts(
    const QList<std::shared_ptr<OrvaneAccount>>& accounts)
{
    auto dictionary = std::make_shared<OrvaneAccountsDictionary>();
    {
        std::lock_guard lock(m_mutex);
        m_dictionary = dictionary;
    }
    std::shared_ptr<OrvaneAccount> current;
    for (const auto& account : accounts) {
        if (!account) continue;
        // Outside our lock: the name getter asks for the dictionary.
        dictionary->setAccount(account->name(), account);
        if (!current && account->active()) current = account;
    }
    if (!current) {
        for (const auto& account : accounts) {
            if (account) {
                current = account;
                break;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_currentOrvaneAccount = current;
}

void OrvaneAppDelegateState::setCurrentOrvaneAccount(std::shared_ptr<OrvaneAccount> account)
{
    std::lock_guard lock(m_mutex);
    m_currentOrvaneAccount = std::move(account);
}

double OrvaneAppDelegateState::activityFacilityTimeInterval() const
{
    std::lock_guard lock(m_mutex);
    return m_activityFacilityTimeInterval;
}

std::shared_ptr<OrvaneAccount> OrvaneAppDelegateState::currentOrvaneAccount() const
{
    std::lock_guard lock(m_mutex);
    return m_currentOrvaneAccount;
}

std::shared_ptr<OrvaneAccountsDictionary> OrvaneAppDelegateState::orvaneAccountsDictionary() const
{
    std::lock_guard lock(m_mutex);
    return m_dictionary;
}
