#include "app/preferences/OrvanePreferencesSyncOutlineModel.h"

#include "app/preferences/OrvanePreferencesController.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneTreeRootInterface.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneNode.h"

namespace {

const QString kSharedWithMeContainer = QStringLiteral("shared with me");

} // namespace

OrvanePreferencesSyncOutlineModel::OrvanePreferencesSyncOutlineModel(
    OrvanePreferencesController& form, QObject* parent)
    : QAbstractItemModel(parent), m_form(form)
{
}

QString OrvanePreferencesSyncOutlineModel::entryName(const QString& displayName)
{
    QString entry = displayName.toLower();
    entry.replace(QLatin1Char('/'), QLatin1Char(':'));
    return entry;
}

void OrvanePreferencesSyncOutlineModel::reload()
{
    emit aboutToReload();
    beginResetModel();
    m_rows.clear();
    m_parents.clear();
    endResetModel();
    emit reloaded();
}

std::shared_ptr<OrvaneNode> OrvanePreferencesSyncOutlineModel::accountNode() const
{
    const auto account = m_form.selectedOrvaneAccount();
    return account ? std::dynamic_pointer_cast<OrvaneNode>(account->accountNode()) : nullptr;
}

std::shared_ptr<OrvaneNode> OrvanePreferencesSyncOutlineModel::sharingAccountsNode() const
{
    const auto account = m_form.selectedOrvaneAccount();
    return account ? std::dynamic_pointer_cast<OrvaneNode>(account->sharingAccountsNode())
                   : nullptr;
}

bool OrvanePreferencesSyncOutlineModel::shown() const
{
    const auto account = m_form.selectedOrvaneAccount();
    return account && account->active();
}

OrvanePreferencesSyncOutlineModel::RowKind
OrvanePreferencesSyncOutlineModel::kindOf(OrvaneNode* item) const
{
    if (!item) return RowKind::Top;
    if (item == m_form.syncAccountsMyAccountNode().get()) return RowKind::MyAccount;
    switch (item->kind()) {
    case OrvaneNode::Kind::Account:
        return RowKind::SharingAccount;
    case OrvaneNode::Kind::Container:
        return RowKind::Container;
    case OrvaneNode::Kind::Subdir:
        return RowKind::Subdir;
    case OrvaneNode::Kind::Empty:
        return item->parent() ? RowKind::RootFiles : RowKind::Other;
    default:
        return RowKind::Other;
    }
}

OrvanePreferencesSyncOutlineModel::NodeList
OrvanePreferencesSyncOutlineModel::readRows(OrvaneNode* item) const
{
    NodeList rows;
    if (!shown()) return rows;
    switch (kindOf(item)) {
    case RowKind::Top: {
        const auto own = accountNode();
        const std::optional<QList<std::shared_ptr<OrvaneNode>>> containers =
            own ? own->children() : std::nullopt;
        if (containers && !containers->isEmpty()) rows.append(m_form.syncAccountsMyAccountNode());
        if (const auto sharing = sharingAccountsNode())
            rows.append(sharing->children().value_or(NodeList{}));
        break;
    }
    case RowKind::MyAccount: {
        const auto own = accountNode();
        for (const auto& node : own ? own->children().value_or(NodeList{}) : NodeList{}) {
            if (node->kind() != OrvaneNode::Kind::Container) continue;
            if (node->displayName().compare(kSharedWithMeContainer, Qt::CaseInsensitive) == 0)
                continue;
            rows.append(node);
        }
        break;
    }
    case RowKind::SharingAccount:
        for (const auto& node : item->children().value_or(NodeList{}))
            if (node->kind() == OrvaneNode::Kind::Container) rows.append(node);
        break;
    case RowKind::Container: {
        for (const auto& node : item->children().value_or(NodeList{})) {
            if (node->kind() != OrvaneNode::Kind::Subdir) continue;
            if (m_form.syncSkipHidden() && node->displayName().startsWith(QLatin1Char('.')))
                continue;
            rows.append(node);
        }
        rows.append(m_form.rootFilesNode(item->shared_from_this()));
        break;
    }
    default:
        break;
    }
    return rows;
}

const OrvanePreferencesSyncOutlineModel::NodeList&
OrvanePreferencesSyncOutlineModel::rowsOf(OrvaneNode* item) const
{
    auto found = m_rows.find(item);
    if (found == m_rows.end()) {
        NodeList rows = readRows(item);
        for (const auto& row : rows)
            m_parents.insert(row.get(), item);
        found = m_rows.insert(item, rows);
    }
    return *found;
}

int OrvanePreferencesSyncOutlineModel::numberOfChildrenOfItem(OrvaneNode* item)
{
    return static_cast<int>(rowsOf(item).size());
}

std::shared_ptr<OrvaneNode> OrvanePreferencesSyncOutlineModel::child(int index, OrvaneNode* item)
{
    const NodeList& rows = rowsOf(item);
    return index >= 0 && index < rows.size() ? rows.at(index) : nullptr;
}

bool OrvanePreferencesSyncOutlineModel::isItemExpandable(OrvaneNode* item) const
{
    const RowKind kind = kindOf(item);
    return kind == RowKind::MyAccount || kind == RowKind::SharingAccount ||
           kind == RowKind::Container;
}

QString OrvanePreferencesSyncOutlineModel::accountKeyOf(OrvaneNode* item)
{
    return item->sharingAccount().value_or(QString());
}

std::shared_ptr<OrvaneNode> OrvanePreferencesSyncOutlineModel::containerOf(OrvaneNode* item)
{
    return item->parent();
}

QSet<QString> OrvanePreferencesSyncOutlineModel::shownEntries(OrvaneNode* container,
                                                              OrvaneNode* except) const
{
    QSet<QString> entries;
    for (const auto& row : rowsOf(container))
        if (row->kind() == OrvaneNode::Kind::Subdir && row.get() != except)
            entries.insert(entryName(row->displayName()));
    return entries;
}

int OrvanePreferencesSyncOutlineModel::accountValue(const QString& key,
                                                    const NodeList& containers) const
{
    const OrvaneSyncAccountsDictionary& selection = m_form.syncAccountsDictionary();
    const auto account = selection.constFind(key);
    if (account == selection.constEnd()) return kOff;
    for (const auto& container : containers) {
        const auto set = account->constFind(container->displayName());
        if (set == account->constEnd() || !set->isEmpty()) return kMixed;
    }
    return kOn;
}

int OrvanePreferencesSyncOutlineModel::objectValue(OrvaneNode* item)
{
    const OrvaneSyncAccountsDictionary& selection = m_form.syncAccountsDictionary();
    switch (kindOf(item)) {
    case RowKind::MyAccount:
        return accountValue(QString(), rowsOf(item));
    case RowKind::SharingAccount:
        return accountValue(accountKeyOf(item), rowsOf(item));
    case RowKind::Container: {
        const auto containers = selection.value(accountKeyOf(item));
        const auto set = containers.constFind(item->displayName());
        if (set == containers.constEnd()) return kOff;
        return set->isEmpty() ? kOn : kMixed;
    }
    case RowKind::Subdir:
    case RowKind::RootFiles: {
        const auto container = containerOf(item);
        if (!container) return kOff;
        const auto containers = selection.value(accountKeyOf(container.get()));
        const auto set = containers.constFind(container->displayName());
        if (set == containers.constEnd()) return kOff;
        const QString entry =
            kindOf(item) == RowKind::Subdir ? entryName(item->displayName()) : QString();
        return set->contains(entry) ? kOff : kOn;
    }
    default:
        return kOff;
    }
}

void OrvanePreferencesSyncOutlineModel::setObjectValue(qint64 value, OrvaneNode* item)
{
    const quint64 bits = static_cast<quint64>(value);
    const bool on = bits == 1 || bits == ~quint64(0);
    OrvaneSyncAccountsDictionary& selection = m_form.m_syncAccountsDictionary;
    OrvaneNode* accountLevel = nullptr;
    switch (kindOf(item)) {
    case RowKind::MyAccount:
    case RowKind::SharingAccount: {
        const QString key = kindOf(item) == RowKind::MyAccount ? QString() : accountKeyOf(item);
        if (on) {
            QMap<QString, QSet<QString>> containers;
            for (const auto& container : rowsOf(item))
                containers.insert(container->displayName(), {});
            selection.insert(key, containers);
        } else {
            selection.remove(key);
        }
        accountLevel = item;
        break;
    }
    case RowKind::Container: {
        const QString key = accountKeyOf(item);
        if (on) {
            selection[key].insert(item->displayName(), {});
        } else if (selection.contains(key)) {
            selection[key].remove(item->displayName());
            if (selection[key].isEmpty()) selection.remove(key);
        }
        accountLevel =
            key.isEmpty() ? m_form.syncAccountsMyAccountNode().get() : item->parent().get();
        break;
    }
    case RowKind::Subdir:
    case RowKind::RootFiles: {
        const auto container = containerOf(item);
        if (!container) return;
        const bool subdir = kindOf(item) == RowKind::Subdir;
        const QString key = accountKeyOf(container.get());
        const QString name = container->displayName();
        const QString entry = subdir ? entryName(item->displayName()) : QString();
        const bool hasSet = selection.contains(key) && selection[key].contains(name);
        if (on) {
            if (hasSet) {
                selection[key][name].remove(entry);
            } else {
                // Only this row of the container is selected.
                QSet<QString> excluded = shownEntries(container.get(), item);
                if (subdir) excluded.insert(QString());
                selection[key].insert(name, excluded);
            }
        } else if (hasSet && !selection[key][name].contains(entry)) {
            selection[key][name].insert(entry);
        }
        accountLevel =
            key.isEmpty() ? m_form.syncAccountsMyAccountNode().get() : container->parent().get();
        break;
    }
    default:
        return;
    }
    if (accountLevel) rowChanged(accountLevel);
    m_form.updateSync();
}

void OrvanePreferencesSyncOutlineModel::rowChanged(OrvaneNode* accountLevel)
{
    const QModelIndex row = indexOf(accountLevel);
    if (row.isValid()) emit dataChanged(row, indexOf(accountLevel, kPathColumn));
    emitChangedBelow(accountLevel);
}

void OrvanePreferencesSyncOutlineModel::emitChangedBelow(OrvaneNode* item)
{
    const auto found = m_rows.constFind(item);
    if (found == m_rows.constEnd() || found->isEmpty()) return;
    const QModelIndex parentIndex = indexOf(item);
    emit dataChanged(index(0, kSyncColumn, parentIndex),
                     index(static_cast<int>(found->size()) - 1, kPathColumn, parentIndex));
    const NodeList rows = *found;
    for (const auto& row : rows)
        emitChangedBelow(row.get());
}

OrvaneNode* OrvanePreferencesSyncOutlineModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<OrvaneNode*>(index.internalPointer()) : nullptr;
}

QModelIndex OrvanePreferencesSyncOutlineModel::indexOf(OrvaneNode* node, int column) const
{
    if (!node || !m_parents.contains(node)) return {};
    const int row = static_cast<int>(
        rowsOf(m_parents.value(node))
            .indexOf(std::static_pointer_cast<OrvaneNode>(node->shared_from_this())));
    return row < 0 ? QModelIndex() : createIndex(row, column, node);
}

QModelIndex OrvanePreferencesSyncOutlineModel::index(int row, int column,
                                                     const QModelIndex& parent) const
{
    if (column < 0 || column > kPathColumn || (parent.isValid() && parent.column() != 0)) return {};
    const NodeList& rows = rowsOf(nodeOf(parent));
    if (row < 0 || row >= rows.size()) return {};
    return createIndex(row, column, rows.at(row).get());
}

QModelIndex OrvanePreferencesSyncOutlineModel::parent(const QModelIndex& index) const
{
    OrvaneNode* node = nodeOf(index);
    if (!node) return {};
    return indexOf(m_parents.value(node));
}

int OrvanePreferencesSyncOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(rowsOf(nodeOf(parent)).size());
}

int OrvanePreferencesSyncOutlineModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool OrvanePreferencesSyncOutlineModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) return rowCount(parent) > 0;
    // Asked in the column that draws the tree too, which is "path".
    return isItemExpandable(nodeOf(parent));
}

QVariant OrvanePreferencesSyncOutlineModel::data(const QModelIndex& index, int role) const
{
    OrvaneNode* node = nodeOf(index);
    if (!node) return {};
    auto* self = const_cast<OrvanePreferencesSyncOutlineModel*>(this);
    if (index.column() == kSyncColumn) {
        if (role != Qt::CheckStateRole) return {};
        switch (self->objectValue(node)) {
        case kOn:
            return Qt::Checked;
        case kMixed:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return node->displayName();
    case Qt::DecorationRole:
        return node->icon();
    case kNodeRole:
        return QVariant::fromValue(static_cast<void*>(node));
    default:
        return {};
    }
}

bool OrvanePreferencesSyncOutlineModel::setData(const QModelIndex& index, const QVariant& value,
                                                int role)
{
    OrvaneNode* node = nodeOf(index);
    if (!node || index.column() != kSyncColumn || role != Qt::CheckStateRole) return false;
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    const qint64 cocoa = state == Qt::Checked ? kOn : state == Qt::PartiallyChecked ? kMixed : kOff;
    setObjectValue(cocoa, node);
    return true;
}

Qt::ItemFlags OrvanePreferencesSyncOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kSyncColumn) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant OrvanePreferencesSyncOutlineModel::headerData(int section, Qt::Orientation orientation,
                                                       int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == kSyncColumn ? QStringLiteral("Sync") : QStringLiteral("Folder");
}
