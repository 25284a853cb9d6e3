#pragma once

#include "services/OrvaneTreeRootFactory.h"

// Makes the account's two roots as tree nodes: an OrvaneAccountNode and an
// OrvaneSharingAccountsNode.
class OrvaneTreeNodeFactory : public OrvaneTreeRootFactory
{
public:
    // Installs the one factory of the process; the shell calls it at start-up.
    static void install();
    static OrvaneTreeNodeFactory& shared();

    std::shared_ptr<OrvaneTreeRootInterface>
    accountNodeWithOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& orvaneAccountManager,
                                        const QelOrvanePtr& orvane) override;
    std::shared_ptr<OrvaneTreeRootInterface> sharingAccountsNodeWithOrvaneAccountManager(
        const std::weak_ptr<OrvaneAccount>& orvaneAccountManager,
        const QelOrvanePtr& orvane) override;
};
