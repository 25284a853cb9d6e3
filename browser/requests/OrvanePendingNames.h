#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QHash>
#include <QSet>
#include <QString>

// The object names that transfers under way will create, per container of the user's own
// account, so that a free name chosen now never repeats one an earlier command has taken
// but not yet written. A name stays taken while anything holds its reservation (the
// requests that write it keep one in their user info), and after that for every choice
// whose listing may have been answered before the name was written. Any thread.
class OrvanePendingNames : public std::enable_shared_from_this<OrvanePendingNames>
{
public:
    using Reservation = std::shared_ptr<const void>;
    // Picks a name given the names taken by others (full names, pseudo-directories without
    // their "/"); none when no name could be had.
    using Picker = std::function<std::optional<QString>(const QSet<QString>& alsoTaken)>;

    struct Chosen
    {
        QString name;
        Reservation reservation;
    };

    // The picked name, reserved; picks again when another choice took the same name
    // meanwhile. The lock is not held while pick runs (it may ask the service).
    std::optional<Chosen> choose(const QString& containerName, const Picker& pick);
    QSet<QString> taken(const QString& containerName) const;

private:
    static constexpr int kAttempts = 100;
    struct Released
    {
        QString containerName;
        QString key;
        quint64 stamp = 0;
    };

    static QString keyOf(const QString& name);
    void release(const QString& containerName, const QString& key);
    QSet<QString> takenLocked(const QString& containerName) const;
    // Forgets the released names no running choice can still have missed.
    void purgeLocked();

    mutable std::mutex m_mutex;
    quint64 m_clock = 0;                  // guarded by m_mutex
    std::multiset<quint64> m_choosing;    // the start stamps of running choices; m_mutex
    QHash<QString, QSet<QString>> m_held; // container to reserved names; m_mutex
    std::vector<Released> m_released;     // guarded by m_mutex
};
