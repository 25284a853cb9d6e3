/*
 * Supplies the account's root nodes through the factory interface, so that its callers need not
 * name the node classes.
 */
#include "tree/nodes/OrvaneTreeNodeFactory.h"

#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"

void OrvaneTreeNodeFactory::install()
{
    OrvaneTreeRootFactory::setInstance(&shared());
}

OrvaneTreeNodeFactory& OrvaneTreeNodeFactory::shared()
{
    // Made on the first call and kept until the process ends, so the pointer that install() hands
    // over does not dangle meanwhile.
    static OrvaneTreeNodeFactory factory;
    return factory;
}

std::shared_ptr<OrvaneTreeRootInterface> OrvaneTreeNodeFactory::accountNodeWithOrvaneAccountManager(
    const std::weak_ptr<OrvaneAccount>& orvaneAccountManager, const QelOrvanePtr& orvane)
{
    return std::make_shared<OrvaneAccountNode>(orvaneAccountManager, orvane);
}

std::shared_ptr<OrvaneTreeRootInterface>
OrvaneTreeNodeFactory::sharingAccountsNodeWithOrvaneAccountManager(
    const std::weak_ptr<OrvaneAccount>& orvaneAccountManager, const QelOrvanePtr& orvane)
{
    return std::make_shared<OrvaneSharingAccountsNode>(orvaneAccountManager, orvane);
}
