#pragma once

#include <memory>
#include <mutex>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class OrvaneAccount;

// The application delegate's dictionary of configured account records by name. Shared
// between the preferences window, the account records (renaming) and any reader thread;
// every operation is atomic under the dictionary's own lock, which is never held while
// calling out, so taking it under an account's lock cannot deadlock.
class OrvaneAccountsDictionary
{
public:
    std::shared_ptr<OrvaneAccount> account(const QString& name) const;
    bool contains(const QString& name) const;
    QStringList names() const;
    QList<std::shared_ptr<OrvaneAccount>> accounts() const;
    int count() const;

    // Files the account under the name, replacing what was filed there.
    void setAccount(const QString& name, std::shared_ptr<OrvaneAccount> account);
    void removeAccount(const QString& name);
    // Files the account under newName and drops its entry under oldName, both at once. Does
    // nothing and returns false when newName is already taken. The oldName entry is dropped
    // only when it is this account, so a record never filed under its old name cannot
    // remove another one.
    bool moveAccount(const QString& oldName, const QString& newName,
                     const std::shared_ptr<OrvaneAccount>& account);

private:
    mutable std::mutex m_mutex;
    QMap<QString, std::shared_ptr<OrvaneAccount>> m_accounts; // guarded by m_mutex
};
