#pragma once

#include <optional>

#include <QString>

#include "client/QelOrvane.h"

// What an account drives of the two roots of its remote tree (its own account node and the
// node of the accounts that share with the user). The tree model implements it; the account
// creates its roots through the installed OrvaneTreeRootFactory.
class OrvaneTreeRootInterface
{
public:
    virtual ~OrvaneTreeRootInterface() = default;

    // Takes settings that are not the ones held (by identity): drops the requests in flight
    // and resets the node on its next children request. None is ignored.
    virtual void setOrvane(const QelOrvanePtr& orvane) = 0;
    virtual void setChildrenUpdatedNotificationName(const std::optional<QString>& name) = 0;
    virtual void setInheritChildrenUpdatedNotificationName(bool inherit) = 0;
    // The node's children request, whose answer the account does not need: starts a listing
    // when the node needs one and returns at once.
    virtual void requestChildren() = 0;
    // The account node's metadata refresh; the sharing-accounts node has none.
    virtual void refreshInfo() {}
};
