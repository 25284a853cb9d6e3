#include "browser/OrvaneBrowserModel.h"

#include "platform/ServerText.h"
#include "browser/OrvaneListDiff.h"

OrvaneBrowserModel::OrvaneBrowserModel(QObject* parent) : OrvaneDragDropModel(parent) {}

OrvaneBrowserModel::~OrvaneBrowserModel() = default;

void OrvaneBrowserModel::setRootNode(const OrvaneNodePtr& root)
{
    beginResetModel();
    m_root = root;
    m_entries.clear();
    m_parentOf.clear();
    endResetModel();
}

OrvaneBrowserModel::Entry* OrvaneBrowserModel::entryOf(const OrvaneNode* node)
{
    auto found = m_entries.find(node);
    return found == m_entries.end() ? nullptr : &*found;
}

const OrvaneBrowserModel::Entry* OrvaneBrowserModel::entryOf(const OrvaneNode* node) const
{
    auto found = m_entries.constFind(node);
    return found == m_entries.constEnd() ? nullptr : &*found;
}

OrvaneNode* OrvaneBrowserModel::nodeForIndex(const QModelIndex& index) const
{
    if (!index.isValid()) return m_root.get();
    return static_cast<OrvaneNode*>(index.internalPointer());
}

OrvaneNodePtr OrvaneBrowserModel::sharedNodeForIndex(const QModelIndex& index) const
{
    OrvaneNode* node = nodeForIndex(index);
    return node ? node->shared_from_this() : nullptr;
}

QModelIndex OrvaneBrowserModel::indexForNode(const OrvaneNode* node) const
{
    const auto parent = m_parentOf.constFind(node);
    if (parent == m_parentOf.constEnd()) return {};
    const Entry* entry = entryOf(*parent);
    if (!entry) return {};
    const auto row = entry->rowOf.constFind(node);
    if (row == entry->rowOf.constEnd()) return {};
    return createIndex(*row, 0, const_cast<OrvaneNode*>(node));
}

bool OrvaneBrowserModel::isPublished(const OrvaneNode* node) const
{
    const Entry* entry = entryOf(node);
    return entry && entry->asked;
}

QModelIndex OrvaneBrowserModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return {};
    const Entry* entry = entryOf(nodeForIndex(parent));
    if (!entry || row >= entry->rows.size()) return {};
    return createIndex(row, 0, entry->rows[row].get());
}

QModelIndex OrvaneBrowserModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return {};
    const auto parent =
        m_parentOf.constFind(static_cast<const OrvaneNode*>(child.internalPointer()));
    if (parent == m_parentOf.constEnd() || *parent == m_root.get()) return {};
    return indexForNode(*parent);
}

int OrvaneBrowserModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0) return 0;
    const Entry* entry = entryOf(nodeForIndex(parent));
    return entry ? static_cast<int>(entry->rows.size()) : 0;
}

int OrvaneBrowserModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool OrvaneBrowserModel::hasChildren(const QModelIndex& parent) const
{
    const OrvaneNode* node = nodeForIndex(parent);
    return node && !node->isLeafItem();
}

bool OrvaneBrowserModel::canFetchMore(const QModelIndex& parent) const
{
    const OrvaneNode* node = nodeForIndex(parent);
    if (!node || node->isLeafItem()) return false;
    const Entry* entry = entryOf(node);
    return !entry || !entry->asked;
}

void OrvaneBrowserModel::fetchMore(const QModelIndex& parent)
{
    OrvaneNode* node = nodeForIndex(parent);
    if (!node || node->isLeafItem()) return;
    Entry& entry = m_entries[node];
    if (entry.asked) return;
    entry.asked = true;
    if (std::optional<OrvaneNodeList> children = node->children()) publish(node, *children);
}

void OrvaneBrowserModel::reask(OrvaneNode* node)
{
    if (!node || !isPublished(node)) return;
    if (std::optional<OrvaneNodeList> children = node->children())
        publish(node, *children);
    else
        publish(node, {});
}

void OrvaneBrowserModel::reindex(Entry& entry)
{
    entry.rowOf.clear();
    entry.rowOf.reserve(entry.rows.size());
    for (int i = 0; i < entry.rows.size(); ++i)
        entry.rowOf.insert(entry.rows[i].get(), i);
}

void OrvaneBrowserModel::dropSubtree(const OrvaneNode* node)
{
    m_parentOf.remove(node);
    auto found = m_entries.find(node);
    if (found == m_entries.end()) return;
    const OrvaneNodeList rows = std::move(found->rows);
    m_entries.erase(found);
    for (const OrvaneNodePtr& row : rows)
        dropSubtree(row.get());
}

void OrvaneBrowserModel::publish(OrvaneNode* node, const OrvaneNodeList& list)
{
    Entry* entry = entryOf(node);
    if (!entry) return;
    const QModelIndex parentIndex = node == m_root.get() ? QModelIndex() : indexForNode(node);
    if (node != m_root.get() && !parentIndex.isValid()) return;

    QList<OrvaneNode*> oldItems;
    oldItems.reserve(entry->rows.size());
    for (const OrvaneNodePtr& row : entry->rows)
        oldItems.append(row.get());
    QList<OrvaneNode*> newItems;
    newItems.reserve(list.size());
    for (const OrvaneNodePtr& row : list)
        newItems.append(row.get());
    OrvaneListDiff diff = OrvaneListDiff::compute(oldItems, newItems);
    if (diff.isEmpty()) return;
    if (diff.reordered) {
        // Rare (the service lists in name order): show the new order as one replacement.
        diff.removals = {{0, static_cast<int>(oldItems.size())}};
        diff.insertions = {{0, static_cast<int>(newItems.size())}};
        if (oldItems.isEmpty()) diff.removals.clear();
        if (newItems.isEmpty()) diff.insertions.clear();
    }

    for (const OrvaneListDiff::Range& range : diff.removals) {
        beginRemoveRows(parentIndex, range.first, range.first + range.count - 1);
        entry = entryOf(node);
        OrvaneNodeList removed = entry->rows.mid(range.first, range.count);
        entry->rows.remove(range.first, range.count);
        reindex(*entry);
        for (const OrvaneNodePtr& gone : removed)
            dropSubtree(gone.get());
        endRemoveRows();
        entry = entryOf(node);
    }
    for (const OrvaneListDiff::Range& range : diff.insertions) {
        beginInsertRows(parentIndex, range.first, range.first + range.count - 1);
        entry = entryOf(node);
        for (int i = 0; i < range.count; ++i) {
            const OrvaneNodePtr& added = list[range.first + i];
            entry->rows.insert(range.first + i, added);
            m_parentOf.insert(added.get(), node);
        }
        reindex(*entry);
        endInsertRows();
        entry = entryOf(node);
    }
}

QVariant OrvaneBrowserModel::data(const QModelIndex& index, int role) const
{
    OrvaneNode* node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->displayName();
    case Qt::ToolTipRole:
        return ServerText::toolTip(node->displayName());
    case Qt::DecorationRole:
        return node->icon();
    case kNodeRole:
        return QVariant::fromValue(static_cast<void*>(node));
    default:
        return {};
    }
}

bool OrvaneBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    OrvaneNode* node = index.isValid() ? nodeForIndex(index) : nullptr;
    if (!node || role != Qt::EditRole || !m_renameHandler) return false;
    m_renameHandler(value.toString(), *node);
    return false;
}

Qt::ItemFlags OrvaneBrowserModel::flags(const QModelIndex& index) const
{
    // The first column's empty space takes drops into the root.
    if (!index.isValid()) return m_root ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    OrvaneNode* node = nodeForIndex(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (!node->isLeafItem()) flags |= Qt::ItemIsDropEnabled;
    if (node->isLeafItem()) flags |= Qt::ItemNeverHasChildren;
    if (m_editPolicy && m_editPolicy(*node)) flags |= Qt::ItemIsEditable;
    return flags;
}
