#pragma once

#include <memory>

#include "client/QelOrvane.h"

class OrvaneAccount;
class OrvaneTreeRootInterface;

// Makes the two tree roots of an account. The tree model installs its factory at start-up;
// while none is installed an account has no roots.
class OrvaneTreeRootFactory
{
public:
    virtual ~OrvaneTreeRootFactory() = default;

    // A new root for the account's own account, holding the settings; it refers to the
    // account without owning it. It lists nothing until asked for its children.
    virtual std::shared_ptr<OrvaneTreeRootInterface>
    accountNodeWithOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& orvaneAccountManager,
                                        const QelOrvanePtr& orvane) = 0;
    // The same for the root of the accounts that share with the user.
    virtual std::shared_ptr<OrvaneTreeRootInterface> sharingAccountsNodeWithOrvaneAccountManager(
        const std::weak_ptr<OrvaneAccount>& orvaneAccountManager, const QelOrvanePtr& orvane) = 0;

    // The installed factory, or nullptr. Not owned; the installer keeps it alive.
    static OrvaneTreeRootFactory* instance();
    static void setInstance(OrvaneTreeRootFactory* factory);
};
