#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ScratchHome.h"
#include "platform/UserDefaults.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneAppDelegateState.h"

namespace {

// Installs the state as the application delegate for its lifetime.
class InstalledState
{
public:
    InstalledState() : m_previous(OrvaneAppDelegateServices::instance())
    {
        OrvaneAppDelegateServices::setInstance(&m_state);
    }
    ~InstalledState() { OrvaneAppDelegateServices::setInstance(m_previous); }
    OrvaneAppDelegateState& state() { return m_state; }

private:
    OrvaneAppDelegateState m_state;
    OrvaneAppDelegateServices* m_previous;
};

} // namespace

TEST(OrvaneAppDelegateStateTest, IntervalDefaultsWhenMissingOrNotPositive)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 0.05}, {0.0, 0.05},
        {-1.0, 0.05},         {std::numeric_limits<double>::quiet_NaN(), 0.05},
        {0.2, 0.2},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or(-99));
        QTemporaryDir directory;
        UserDefaults defaults(directory.filePath("defaults.ini"));
        if (stored)
            defaults.setDouble(OrvaneAppDelegateState::kActivityFacilityTimeIntervalKey, *stored);
        OrvaneAppDelegateState state;
        EXPECT_EQ(state.activityFacilityTimeInterval(), 0.0);
        state.loadActivityFacilityTimeInterval(defaults);
        EXPECT_EQ(state.activityFacilityTimeInterval(), expected);
        EXPECT_EQ(defaults.doubleForKey(OrvaneAppDelegateState::kActivityFacilityTimeIntervalKey),
                  expected);
    }
}

TEST(OrvaneAppDelegateStateTest, AccountsAreFiledInListOrderAndTheFirstLoggedInIsCurrent)
{
    ScratchHome home;
    InstalledState installed;
    OrvaneAppDelegateState& state = installed.state();
    EXPECT_EQ(state.orvaneAccountsDictionary(), nullptr);
    EXPECT_EQ(state.currentOrvaneAccount(), nullptr);

    const auto first = OrvaneAccount::orvaneAccount();
    const auto named = OrvaneAccount::orvaneAccount();
    named->setName("work");
    named->setActive(true);
    const auto third = OrvaneAccount::orvaneAccount();
    state.setOrvaneAccounts({first, named, third});
    const auto dictionary = state.orvaneAccountsDictionary();
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->names(), QStringList({"talmiro", "talmiro2", "work"}));
    EXPECT_EQ(dictionary->account("talmiro"), first);
    EXPECT_EQ(dictionary->account("talmiro2"), third);
    EXPECT_EQ(state.currentOrvaneAccount(), named);

    named->setActive(false);
    state.setOrvaneAccounts({named, first});
    EXPECT_EQ(state.currentOrvaneAccount(), named);
    state.setOrvaneAccounts({});
    EXPECT_EQ(state.currentOrvaneAccount(), nullptr);
    EXPECT_EQ(state.orvaneAccountsDictionary()->count(), 0);
}
