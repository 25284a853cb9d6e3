/*
 * Merges a fresh listing into the shown containers in two passes: rows without an equal child go
 * first, then containers not yet shown are put in. Rows that stay keep their node object, even
 * when the listing brings an equal new one. The returned flags tell what the listing held, whether
 * or not anything was inserted.
 */
#include "browser/models/OrvaneSidebarList.h"

#include <algorithm>

#include "browser/controller/OrvaneBrowserController.h"

namespace {

bool sameNode(OrvaneNode& a, OrvaneNode& b)
{
    return &a == &b || a.isEqual(b);
}

QString containerName(const OrvaneNode& node)
{
    const QelOrvaneContainerPtr container = node.orvaneContainer();
    return container ? container->name().value_or(QString()) : QString();
}

} // namespace

OrvaneSidebarList::Seen OrvaneSidebarList::update(std::vector<OrvaneNodePtr>& shown,
                                                  const OrvaneNodeList& children)
{
    std::erase_if(shown, [&children](const OrvaneNodePtr& node) {
        return std::none_of(children.begin(), children.end(),
                            [&node](const OrvaneNodePtr& child) { return sameNode(*child, *node); });
    });
    const auto listed = [&shown](const OrvaneNodePtr& node) {
        // shown grows during the loop below, so equal children within one listing are added once.
        return std::any_of(shown.begin(), shown.end(),
                           [&node](const OrvaneNodePtr& item) { return sameNode(*item, *node); });
    };
    Seen seen;
    for (const OrvaneNodePtr& node : children) {
        if (node->kind() != OrvaneNode::Kind::Container) continue;
        const QString name = containerName(*node);
        if (name == OrvaneBrowserController::kOrvaneContainerName) {
            if (!listed(node)) shown.insert(shown.begin(), node);
            seen.orvane = true;
        } else if (name == OrvaneBrowserController::kTrashContainerName) {
            if (!listed(node)) {
                // The place depends on what this pass has met so far: orvane and then trash, both
                // new, take places 0 and 1.
                const std::size_t at = std::min<std::size_t>(seen.orvane ? 1 : 0, shown.size());
                shown.insert(shown.begin() + std::ptrdiff_t(at), node);
            }
            seen.trash = true;
        } else if (!listed(node)) {
            shown.push_back(node);
        }
    }
    return seen;
}
