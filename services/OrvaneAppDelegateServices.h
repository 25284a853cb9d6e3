#pragma once

#include <memory>

class OrvaneAccount;

// What the shared services read of the application delegate. The application shell
// installs the real one at start-up; until then (and in tests that install none) the
// readers see no delegate and fall back to their defaults.
class OrvaneAppDelegateServices
{
public:
    virtual ~OrvaneAppDelegateServices() = default;

    // Seconds between two ticks of the activity display.
    virtual double activityFacilityTimeInterval() const = 0;
    // The account the browser shows, or nullptr.
    virtual std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const = 0;

    // The installed delegate, or nullptr. Not owned; the installer keeps it alive for the
    // life of the process (or of the test).
    static OrvaneAppDelegateServices* instance();
    static void setInstance(OrvaneAppDelegateServices* services);
};
