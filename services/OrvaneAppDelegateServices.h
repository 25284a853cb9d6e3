#pragma once

#include <memory>

class OrvaneAccount;
class OrvaneAccountsDictionary;

// What the shared services read of the application delegate. The application shell
// installs the real one at start-up; until then (and in tests that install none) the
// readers see no delegate and fall back to their defaults. Implementations are called from
// any thread and must answer thread-safely.
class OrvaneAppDelegateServices
{
public:
    virtual ~OrvaneAppDelegateServices() = default;

    // Seconds between two ticks of the activity display.
    virtual double activityFacilityTimeInterval() const = 0;
    // The account the browser shows, or nullptr.
    virtual std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const = 0;
    // The configured accounts by name, or nullptr until launching has got to the account
    // list. The dictionary locks itself; the delegate only hands it out.
    virtual std::shared_ptr<OrvaneAccountsDictionary> orvaneAccountsDictionary() const
    {
        return nullptr;
    }

    // The installed delegate, or nullptr. Not owned; the installer keeps it alive for the
    // life of the process (or of the test).
    static OrvaneAppDelegateServices* instance();
    static void setInstance(OrvaneAppDelegateServices* services);
};
