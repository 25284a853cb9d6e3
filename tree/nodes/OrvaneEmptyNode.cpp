#include "tree/nodes/OrvaneEmptyNode.h"

OrvaneEmptyNode::OrvaneEmptyNode(const QString& displayName, const QIcon& icon)
{
    OrvaneNode::setDisplayName(displayName);
    OrvaneNode::setIcon(icon);
}

std::shared_ptr<OrvaneEmptyNode> OrvaneEmptyNode::emptyNode(const QString& displayName,
                                                            const QIcon& icon)
{
    return std::make_shared<OrvaneEmptyNode>(displayName, icon);
}
