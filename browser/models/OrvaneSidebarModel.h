#pragma once

#include <memory>
#include <vector>

#include "browser/models/OrvaneDragDropModel.h"
#include "tree/nodes/OrvaneNode.h"

// The sidebar: two group headings ("CONTAINERS" and "SHARED"), the only rows with children,
// never selectable; under the first the container list in the controller's order, under the
// second "shared by me" and "shared with me". Empty until the roots are given. Changes of
// the container list are published as row removals and insertions, so the selected row
// stays selected. GUI thread only.
class OrvaneSidebarModel : public OrvaneDragDropModel
{
    Q_OBJECT

public:
    explicit OrvaneSidebarModel(QObject* parent = nullptr);

    struct Roots
    {
        OrvaneNodePtr containersNode;
        OrvaneNodePtr sharedNode;
        OrvaneNodePtr mySharedNode;
        OrvaneNodePtr othersSharedNode;
    };
    void setRoots(const Roots& roots);
    void setContainers(const std::vector<OrvaneNodePtr>& containers);

    OrvaneNode* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const OrvaneNode* node) const;
    bool isGroupItem(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool initialized() const { return m_roots.containersNode && m_roots.sharedNode; }

    Roots m_roots;
    std::vector<OrvaneNodePtr> m_containers; // the published container rows
};
