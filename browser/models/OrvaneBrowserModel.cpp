/*
 * Serves a lazily filled tree to Qt's views, with raw node pointers inside the indexes and the
 * entries' lists keeping those nodes alive. fetchMore marks a node as asked and hands its children
 * to publish; reask later sends a fresh list down the same path. publish emits row signals range
 * by range while a splice describes the half-changed column, and index, rowCount and indexForNode
 * read through that splice, so slots see consistent rows. m_entries leads from a node to its rows
 * and m_parentOf back up, so the two must change together.
 */
#include "browser/models/OrvaneBrowserModel.h"

#include <algorithm>
#include <vector>

#include "platform/ServerText.h"
#include "browser/models/OrvaneListDiff.h"

OrvaneBrowserModel::OrvaneBrowserModel(QObject* parent) : OrvaneDragDropModel(parent) {}

OrvaneBrowserModel::~OrvaneBrowserModel() = default;

void OrvaneBrowserModel::setRootNode(const OrvaneNodePtr& root)
{
    // The raw pointers in m_parentOf own nothing, so both maps are emptied inside the reset,
    // before endResetModel lets views ask again.
    beginResetModel();
    m_root = root;
    m_entries.clear();
    m_parentOf.clear();
    endResetModel();
}

int OrvaneBrowserModel::Entry::rowCount() const
{
    if (!splice) return static_cast<int>(rows.size());
    return splice->kept + static_cast<int>(splice->incoming.size()) - splice->from;
}

OrvaneNode* OrvaneBrowserModel::Entry::rowAt(int row) const
{
    if (!splice) return rows[row].get();
    if (row < splice->kept) return rows[row].get();
    // With kept 1 and from 2, row 1 is incoming[2 + 1 - 1], that is incoming[2]; rowOfNode does
    // the reverse sum.
    return splice->incoming[splice->from + row - splice->kept].get();
}

int OrvaneBrowserModel::Entry::rowOfNode(const OrvaneNode* node) const
{
    const auto old = rowOf.constFind(node);
    if (!splice) return old == rowOf.constEnd() ? -1 : *old;
    // A node that stays is in both lists, so its old row counts only while it lies above kept;
    // past that the new list answers.
    if (old != rowOf.constEnd() && *old < splice->kept) return *old;
    const auto incoming = splice->incomingRowOf.constFind(node);
    if (incoming == splice->incomingRowOf.constEnd() || *incoming < splice->from) return -1;
    return *incoming - splice->from + splice->kept;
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
    // publish enters only listed children in m_parentOf, so the root gets the invalid index that
    // stands for it.
    if (parent == m_parentOf.constEnd()) return {};
    const Entry* entry = entryOf(*parent);
    if (!entry) return {};
    const int row = entry->rowOfNode(node);
    if (row < 0) return {};
    return createIndex(row, 0, const_cast<OrvaneNode*>(node));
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
    if (!entry || row >= entry->rowCount()) return {};
    return createIndex(row, 0, entry->rowAt(row));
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
    return entry ? entry->rowCount() : 0;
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
    // Set before children() runs, so a nested call returns early. Without an answer the node stays
    // asked with no rows, and a later reask can fill them in.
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

void OrvaneBrowserModel::dropSubtree(const OrvaneNode* node)
{
    m_parentOf.remove(node);
    auto found = m_entries.find(node);
    if (found == m_entries.end()) return;
    // Moved out before the erase: the recursion erases from m_entries too, and this list keeps the
    // children alive until it has passed them.
    const OrvaneNodeList rows = std::move(found->rows);
    m_entries.erase(found);
    for (const OrvaneNodePtr& row : rows)
        dropSubtree(row.get());
}

void OrvaneBrowserModel::publish(OrvaneNode* node, const OrvaneNodeList& list)
{
    Entry* entry = entryOf(node);
    // The splice is set while ranges are going out, so a nested call for the same node, made by a
    // slot on the row signals, is ignored.
    if (!entry || entry->splice) return;
    const QModelIndex parentIndex = node == m_root.get() ? QModelIndex() : indexForNode(node);
    if (node != m_root.get() && !parentIndex.isValid()) return;
    if (entry->rows == list) return;

    QList<OrvaneNode*> oldItems;
    oldItems.reserve(entry->rows.size());
    for (const OrvaneNodePtr& row : entry->rows)
        oldItems.append(row.get());
    QList<OrvaneNode*> newItems;
    newItems.reserve(list.size());
    for (const OrvaneNodePtr& row : list)
        newItems.append(row.get());
    Entry::Splice splice{.incoming = list, .incomingRowOf = {}, .kept = 0, .from = 0};
    OrvaneListDiff diff =
        OrvaneListDiff::compute(oldItems, newItems, &entry->rowOf, splice.incomingRowOf);
    if (diff.isEmpty()) return;
    // Every old row then leaves through dropSubtree, so children published below a row that comes
    // back are forgotten and must be fetched again.
    if (diff.reordered) {
        // Rare (the service lists in name order): show the new order as one replacement.
        diff.removals = {{0, static_cast<int>(oldItems.size())}};
        diff.insertions = {{0, static_cast<int>(newItems.size())}};
        if (oldItems.isEmpty()) diff.removals.clear();
        if (newItems.isEmpty()) diff.insertions.clear();
    }

    // The ranges are published from the end of the column to its start, so that the rows
    // above each range are still the old ones and the rows below it already the new ones.
    struct Step
    {
        bool removal;
        OrvaneListDiff::Range range;
        int keptBefore; // the kept rows above the range
    };
    std::vector<Step> steps;
    steps.reserve(diff.removals.size() + diff.insertions.size());
    int passed = 0;
    for (auto range = diff.removals.rbegin(); range != diff.removals.rend(); ++range) {
        // Removal ranges count old rows and insertion ranges new ones; taking off the rows passed
        // turns both into the number of kept rows above, which can be compared. Old A, B, C
        // against new A, X, C gives 1 for both.
        steps.push_back({true, *range, range->first - passed});
        passed += range->count;
    }
    passed = 0;
    for (const OrvaneListDiff::Range& range : diff.insertions) {
        steps.push_back({false, range, range.first - passed});
        passed += range.count;
    }
    // At the same place the removal goes first, so a replaced row leaves before its successor
    // arrives.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        if (a.keptBefore != b.keptBefore) return a.keptBefore > b.keptBefore;
        return a.removal && !b.removal;
    });

    splice.kept = static_cast<int>(entry->rows.size());
    splice.from = static_cast<int>(list.size());
    entry->splice = std::move(splice);
    // Old A, B, C and new A, X, C start with kept 3 and from 3, which shows the old list alone.
    // Removing row 1 sets from and kept to 2, then kept to 1, leaving A, C. The insertion keeps
    // from at 2 for the signal, then lowers it to 1, and the column reads A, X, C.
    for (const Step& step : steps) {
        // Slots on the row signals may call fetchMore, and dropSubtree erases; both can move what
        // m_entries holds, so the pointer is looked up again rather than kept.
        entry = entryOf(node);
        Entry::Splice& shown = *entry->splice;
        const int first = step.range.first;
        const int end = first + step.range.count;
        if (step.removal) {
            // The kept rows between this range and the last step now come from the new list.
            shown.from -= shown.kept - end;
            shown.kept = end;
            beginRemoveRows(parentIndex, first, end - 1);
            entry = entryOf(node);
            // Changed between begin and end, since rowCount must still give the old count when
            // rowsAboutToBeRemoved is sent.
            entry->splice->kept = first;
            const OrvaneNodeList removed = entry->rows.mid(first, step.range.count);
            for (const OrvaneNodePtr& gone : removed)
                dropSubtree(gone.get());
            endRemoveRows();
        } else {
            shown.kept -= shown.from - end;
            shown.from = end;
            const int at = shown.kept;
            beginInsertRows(parentIndex, at, at + step.range.count - 1);
            entry = entryOf(node);
            entry->splice->from = first;
            // The parents are entered before endInsertRows, because slots on rowsInserted may ask
            // for them at once.
            for (int i = first; i < end; ++i)
                m_parentOf.insert(list[i].get(), node);
            endInsertRows();
        }
    }
    entry = entryOf(node);
    // What is left of the old list, rows[0, kept), matches incoming[0, from) node for node, so the
    // new list can take over without a signal.
    entry->rows = std::move(entry->splice->incoming);
    entry->rowOf = std::move(entry->splice->incomingRowOf);
    entry->splice.reset();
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
    // False even when the handler ran: the model's data is unchanged and no dataChanged is sent.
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
