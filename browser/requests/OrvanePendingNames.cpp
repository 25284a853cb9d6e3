/*
 * Reserves free names for transfers. choose() runs the picker without the lock, then checks its
 * answer against names held or released meanwhile and, on a clash, tries again. A chosen name
 * stays in m_held until its reservation goes, then in m_released while a running choice may have
 * started too early to see it written. Stamps from m_clock put choices and releases in order.
 */
#include "browser/requests/OrvanePendingNames.h"

#include <algorithm>
#include <limits>

// "photos" and "photos/" share the key "photos", so they clash; "/" alone is kept.
QString OrvanePendingNames::keyOf(const QString& name)
{
    return name.size() > 1 && name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
}

QSet<QString> OrvanePendingNames::taken(const QString& containerName) const
{
    std::lock_guard lock(m_mutex);
    return takenLocked(containerName);
}

// The caller must hold m_mutex.
QSet<QString> OrvanePendingNames::takenLocked(const QString& containerName) const
{
    QSet<QString> names = m_held.value(containerName);
    for (const Released& released : m_released)
        if (released.containerName == containerName) names.insert(released.key);
    return names;
}

std::optional<OrvanePendingNames::Chosen> OrvanePendingNames::choose(const QString& containerName,
                                                                     const Picker& pick)
{
    // Each retry follows a reservation made meanwhile; a picker that ignores the names it
    // is given must not keep this loop going.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        quint64 started = 0;
        QSet<QString> alsoTaken;
        {
            std::lock_guard lock(m_mutex);
            started = ++m_clock;
            // While this stamp is in m_choosing, purgeLocked keeps the releases that come after
            // it, which the clash check below depends on.
            m_choosing.insert(started);
            alsoTaken = takenLocked(containerName);
        }
        const std::optional<QString> name = pick(alsoTaken);
        const QString key = name ? keyOf(*name) : QString();
        bool clash = false;
        {
            std::lock_guard lock(m_mutex);
            m_choosing.erase(m_choosing.find(started));
            if (name) {
                // A name written after this choice began may be missing from its listing.
                clash = m_held.value(containerName).contains(key) ||
                        std::any_of(m_released.begin(), m_released.end(), [&](const Released& r) {
                            return r.containerName == containerName && r.key == key &&
                                   r.stamp > started;
                        });
                if (!clash) m_held[containerName].insert(key);
            }
            purgeLocked();
        }
        if (!name) return std::nullopt;
        if (clash) continue;
        const std::weak_ptr<OrvanePendingNames> self = weak_from_this();
        // The pointer is null, but the deleter still runs when the last copy goes, so a
        // reservation must not be tested as a pointer. The weak reference lets a reservation
        // outlive the names object.
        Reservation reservation(nullptr, [self, containerName, key](const void*) {
            if (const auto names = self.lock()) names->release(containerName, key);
        });
        return Chosen{*name, std::move(reservation)};
    }
    return std::nullopt;
}

void OrvanePendingNames::release(const QString& containerName, const QString& key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_held.find(containerName);
    if (found != m_held.end()) {
        found->remove(key);
        if (found->isEmpty()) m_held.erase(found);
    }
    // The key leaves m_held and enters m_released under one lock, so no choice can find it in
    // neither.
    m_released.push_back({containerName, key, ++m_clock});
    purgeLocked();
}

void OrvanePendingNames::purgeLocked()
{
    const quint64 oldest =
        m_choosing.empty() ? std::numeric_limits<quint64>::max() : *m_choosing.begin();
    // With choices 5 and 9 running, a release stamped 3 goes and one stamped 6 stays, as choice 5
    // may have missed it. With none running, all go.
    std::erase_if(m_released,
                  [oldest](const Released& released) { return released.stamp < oldest; });
}
