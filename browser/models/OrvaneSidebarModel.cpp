/*
 * Serves a fixed two-level tree to Qt views, each index carrying a raw node pointer. That pointer
 * is compared with m_roots and m_containers, which own the nodes, to find a row's parent, children
 * and flags. Roots have to be set before containers, since a list given without them is dropped.
 * Container changes are diffed and replayed as row removals, then insertions.
 */
#include "browser/models/OrvaneSidebarModel.h"

#include <algorithm>

#include <QList>

#include "platform/ServerText.h"
#include "browser/models/OrvaneListDiff.h"

OrvaneSidebarModel::OrvaneSidebarModel(QObject* parent) : OrvaneDragDropModel(parent) {}

void OrvaneSidebarModel::setRoots(const Roots& roots)
{
    // The reset invalidates the indexes views hold, which may point to nodes freed by these
    // assignments. The container group stays empty until setContainers runs again.
    beginResetModel();
    m_roots = roots;
    m_containers.clear();
    endResetModel();
}

void OrvaneSidebarModel::setContainers(const std::vector<OrvaneNodePtr>& containers)
{
    if (!initialized()) return;
    QList<OrvaneNode*> oldItems;
    for (const OrvaneNodePtr& node : m_containers)
        oldItems.append(node.get());
    QList<OrvaneNode*> newItems;
    for (const OrvaneNodePtr& node : containers)
        newItems.append(node.get());
    OrvaneListDiff diff = OrvaneListDiff::compute(oldItems, newItems);
    if (diff.isEmpty()) return;
    const QModelIndex group = index(0, 0);
    // A new order becomes a full replacement: 3 old and 4 new rows give removal {0, 3} and
    // insertion {0, 4}. An empty side adds no range, as a count of 0 would announce a last row
    // before the first.
    if (diff.reordered) {
        diff.removals = {};
        if (!oldItems.isEmpty()) diff.removals.push_back({0, int(oldItems.size())});
        diff.insertions = {};
        if (!newItems.isEmpty()) diff.insertions.push_back({0, int(newItems.size())});
    }
    // Each range must fit the vector as earlier removals left it. Qt takes an inclusive last row,
    // so {2, 3} announces rows 2 to 4, and the erase has to sit between begin and end, where
    // rowCount may change.
    for (const OrvaneListDiff::Range& range : diff.removals) {
        beginRemoveRows(group, range.first, range.first + range.count - 1);
        m_containers.erase(m_containers.begin() + range.first,
                           m_containers.begin() + range.first + range.count);
        endRemoveRows();
    }
    // range.first is both the target row and the position read in containers, so ranges must come
    // in ascending order. With A, C left and A, C, D wanted, {2, 1} copies D into row 2.
    for (const OrvaneListDiff::Range& range : diff.insertions) {
        beginInsertRows(group, range.first, range.first + range.count - 1);
        m_containers.insert(m_containers.begin() + range.first, containers.begin() + range.first,
                            containers.begin() + range.first + range.count);
        endInsertRows();
    }
}

// Takes indexes of this model only, as the internal pointer is cast unchecked.
OrvaneNode* OrvaneSidebarModel::nodeForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<OrvaneNode*>(index.internalPointer()) : nullptr;
}

bool OrvaneSidebarModel::isGroupItem(const QModelIndex& index) const
{
    const OrvaneNode* node = nodeForIndex(index);
    return node && (node == m_roots.containersNode.get() || node == m_roots.sharedNode.get());
}

QModelIndex OrvaneSidebarModel::indexForNode(const OrvaneNode* node) const
{
    if (!node || !initialized()) return {};
    if (node == m_roots.containersNode.get())
        return createIndex(0, 0, m_roots.containersNode.get());
    if (node == m_roots.sharedNode.get()) return createIndex(1, 0, m_roots.sharedNode.get());
    if (node == m_roots.mySharedNode.get()) return createIndex(0, 0, m_roots.mySharedNode.get());
    if (node == m_roots.othersSharedNode.get())
        return createIndex(1, 0, m_roots.othersSharedNode.get());
    // A container's row is its current position, found by a linear search; an unknown node gives
    // an invalid index.
    for (std::size_t i = 0; i < m_containers.size(); ++i)
        if (m_containers[i].get() == node) return createIndex(int(i), 0, m_containers[i].get());
    return {};
}

QModelIndex OrvaneSidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!initialized() || column != 0 || row < 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid())
        return indexForNode(row == 0 ? m_roots.containersNode.get() : m_roots.sharedNode.get());
    const OrvaneNode* group = nodeForIndex(parent);
    if (group == m_roots.sharedNode.get())
        return indexForNode(row == 0 ? m_roots.mySharedNode.get() : m_roots.othersSharedNode.get());
    // The rowCount check above has already proved row to be within m_containers, since no other
    // parent reaching this point has rows.
    return createIndex(row, 0, m_containers[std::size_t(row)].get());
}

QModelIndex OrvaneSidebarModel::parent(const QModelIndex& child) const
{
    const OrvaneNode* node = nodeForIndex(child);
    if (!node || isGroupItem(child)) return {};
    if (node == m_roots.mySharedNode.get() || node == m_roots.othersSharedNode.get())
        return indexForNode(m_roots.sharedNode.get());
    return indexForNode(m_roots.containersNode.get());
}

int OrvaneSidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!initialized()) return 0;
    if (!parent.isValid()) return 2;
    const OrvaneNode* node = nodeForIndex(parent);
    if (node == m_roots.containersNode.get()) return int(m_containers.size());
    if (node == m_roots.sharedNode.get()) return 2;
    return 0;
}

int OrvaneSidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OrvaneSidebarModel::data(const QModelIndex& index, int role) const
{
    OrvaneNode* node = nodeForIndex(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->displayName();
    case Qt::ToolTipRole:
        return ServerText::toolTip(node->displayName());
    case Qt::DecorationRole: {
        const QIcon icon = node->icon();
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    default:
        return {};
    }
}

Qt::ItemFlags OrvaneSidebarModel::flags(const QModelIndex& index) const
{
    if (!nodeForIndex(index)) return Qt::NoItemFlags;
    if (isGroupItem(index)) return Qt::ItemIsEnabled;
    // ItemNeverHasChildren agrees with rowCount, which gives 0 for these rows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled |
           Qt::ItemNeverHasChildren;
}
