#pragma once

#include <memory>

#include <QAbstractListModel>
#include <QList>

class OrvaneAccount;
class orvane_macosAppDelegate;

// The preferences window's accounts list: the application delegate's ordered account list,
// one row per account shown by its name. Rows added or removed here change the delegate's
// list; a typed name goes through the account's own name setter, which keeps the delegate's
// dictionary of accounts by name in step. GUI thread.
class OrvanePreferencesAccountsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OrvanePreferencesAccountsModel(orvane_macosAppDelegate& delegate,
                                            QObject* parent = nullptr);

    std::shared_ptr<OrvaneAccount> accountAt(int row) const;
    int rowOf(const std::shared_ptr<OrvaneAccount>& account) const;
    // Appends the account to the delegate's list; its row.
    int appendAccount(const std::shared_ptr<OrvaneAccount>& account);
    bool removeAccount(const std::shared_ptr<OrvaneAccount>& account);
    // Takes the delegate's list again when someone else changed it.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    orvane_macosAppDelegate& m_delegate;
    QList<std::shared_ptr<OrvaneAccount>> m_accounts; // GUI thread; the delegate's list as shown
};
