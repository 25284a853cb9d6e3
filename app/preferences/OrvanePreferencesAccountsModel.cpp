/*
 * Presents the delegate's account list as rows and writes changes back to it. The list here is a
 * copy, so appending and removing first take the delegate's current list and then store the
 * changed one, all between the model's begin and end calls. Renaming goes through the account and
 * is saved at once.
 */
#include "app/preferences/OrvanePreferencesAccountsModel.h"

#include "app/delegate/orvane_macosAppDelegate.h"
#include "platform/ServerText.h"
#include "services/OrvaneAccount.h"

OrvanePreferencesAccountsModel::OrvanePreferencesAccountsModel(orvane_macosAppDelegate& delegate,
                                                               QObject* parent)
    : QAbstractListModel(parent), m_delegate(delegate), m_accounts(delegate.orvaneAccounts())
{
}

std::shared_ptr<OrvaneAccount> OrvanePreferencesAccountsModel::accountAt(int row) const
{
    // Callers may pass any row, -1 included, and get null when it is outside the list.
    return row >= 0 && row < m_accounts.size() ? m_accounts.at(row) : nullptr;
}

int OrvanePreferencesAccountsModel::rowOf(const std::shared_ptr<OrvaneAccount>& account) const
{
    return static_cast<int>(m_accounts.indexOf(account));
}

int OrvanePreferencesAccountsModel::appendAccount(const std::shared_ptr<OrvaneAccount>& account)
{
    // Without this, storing the copy below would undo changes made to the delegate's list
    // elsewhere.
    reload();
    const int row = static_cast<int>(m_accounts.size());
    beginInsertRows({}, row, row);
    m_accounts.append(account);
    m_delegate.setOrvaneAccounts(m_accounts);
    endInsertRows();
    return row;
}

bool OrvanePreferencesAccountsModel::removeAccount(const std::shared_ptr<OrvaneAccount>& account)
{
    reload();
    const int row = rowOf(account);
    // An account the delegate has already dropped is not an error to repair: nothing changes and
    // no row signal is sent.
    if (row < 0) return false;
    beginRemoveRows({}, row, row);
    m_accounts.removeAt(row);
    m_delegate.setOrvaneAccounts(m_accounts);
    endRemoveRows();
    return true;
}

void OrvanePreferencesAccountsModel::reload()
{
    const QList<std::shared_ptr<OrvaneAccount>> accounts = m_delegate.orvaneAccounts();
    // The accounts are compared by pointer and order. An equal list causes no reset, which would
    // cost the view its selection.
    if (accounts == m_accounts) return;
    beginResetModel();
    m_accounts = accounts;
    endResetModel();
}

int OrvanePreferencesAccountsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_accounts.size());
}

QVariant OrvanePreferencesAccountsModel::data(const QModelIndex& index, int role) const
{
    const auto account = accountAt(index.row());
    if (!index.isValid() || !account) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return account->name();
    if (role == Qt::ToolTipRole) return ServerText::toolTip(account->serverURL());
    return {};
}

bool OrvanePreferencesAccountsModel::setData(const QModelIndex& index, const QVariant& value,
                                             int role)
{
    const auto account = accountAt(index.row());
    if (role != Qt::EditRole || !account) return false;
    // The setter refuses an empty name and one another account has.
    const QString before = account->name();
    account->setName(value.toString().trimmed());
    // Sent even when the name was refused, so that the view reads the name that really holds.
    emit dataChanged(index, index);
    // Saved at once: a later crash or kill must not bring the old name back.
    if (account->name() != before) m_delegate.saveOrvaneAccounts();
    // False tells the view that the typed name was not taken; surrounding spaces do not count as a
    // difference.
    return account->name() == value.toString().trimmed();
}

Qt::ItemFlags OrvanePreferencesAccountsModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}
