#pragma once

#include <vector>

#include "tree/nodes/OrvaneNode.h"

// The order of the sidebar's containers: "orvane" first and "trash" right after it, every
// other container where it was first listed; a listed container never moves, one that is
// no longer listed goes. Pure list logic over the account node's children.
struct OrvaneSidebarList
{
    struct Seen
    {
        bool orvane = false;
        bool trash = false;
    };

    // Brings shown up to date with a listing of the account's containers (nodes of other
    // kinds are ignored) and tells which of the two standard containers it holds.
    static Seen update(std::vector<OrvaneNodePtr>& shown, const OrvaneNodeList& children);
};
