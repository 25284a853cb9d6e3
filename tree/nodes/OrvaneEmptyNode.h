#pragma once

#include "tree/nodes/OrvaneNode.h"

// A placeholder row that heads a group of rows: a fixed name and icon, no url, no children.
class OrvaneEmptyNode : public OrvaneNode
{
public:
    OrvaneEmptyNode(const QString& displayName, const QIcon& icon);
    static std::shared_ptr<OrvaneEmptyNode> emptyNode(const QString& displayName,
                                                      const QIcon& icon = {});

    Kind kind() const override { return Kind::Empty; }
    std::optional<QString> url() override { return std::nullopt; }
    std::optional<OrvaneNodeList> children() override { return std::nullopt; }
};
