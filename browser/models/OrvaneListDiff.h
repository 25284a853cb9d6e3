#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include <QHash>
#include <QList>

// The difference between a shown list and its relisting, as row removals and insertions,
// so that views keep their open columns, selection and editors. Items are compared by
// identity: a relisting carries over the very node object of every item that stayed.
struct OrvaneListDiff
{
    struct Range
    {
        int first = 0;
        int count = 0;
        bool operator==(const Range&) const = default;
    };

    // Rows of the old list to remove, descending, so that each range can be removed in turn.
    std::vector<Range> removals;
    // Rows of the new list to insert after the removals, ascending.
    std::vector<Range> insertions;
    // The kept items changed their order: the caller replaces the whole list instead.
    bool reordered = false;

    bool isEmpty() const { return removals.empty() && insertions.empty() && !reordered; }

    template <typename T>
    static OrvaneListDiff compute(const QList<T*>& oldItems, const QList<T*>& newItems)
    {
        QHash<const T*, int> newRows;
        return compute<T>(oldItems, newItems, nullptr, newRows);
    }

    // As above, with the rows of the old items when the caller keeps them (else null), and
    // handing back the rows of the new items: one pass over each list in all.
    template <typename T>
    static OrvaneListDiff compute(const QList<T*>& oldItems, const QList<T*>& newItems,
                                  const QHash<const std::type_identity_t<T>*, int>* oldRowsKnown,
                                  QHash<const std::type_identity_t<T>*, int>& newRows)
    {
        OrvaneListDiff diff;
        newRows.clear();
        newRows.reserve(newItems.size());
        for (int i = 0; i < newItems.size(); ++i)
            newRows.insert(newItems[i], i);

        // Removals, gathered ascending and handed out descending.
        int lastKeptRow = -1;
        int kept = 0;
        for (int i = 0; i < oldItems.size(); ++i) {
            const auto found = newRows.constFind(oldItems[i]);
            if (found == newRows.constEnd()) {
                if (!diff.removals.empty() &&
                    diff.removals.back().first + diff.removals.back().count == i)
                    ++diff.removals.back().count;
                else
                    diff.removals.push_back({i, 1});
                continue;
            }
            if (*found < lastKeptRow) diff.reordered = true;
            lastKeptRow = *found;
            ++kept;
        }
        std::reverse(diff.removals.begin(), diff.removals.end());

        if (kept < newItems.size()) {
            QHash<const T*, int> oldRowsMade;
            const QHash<const T*, int>* oldRows = oldRowsKnown;
            if (!oldRows) {
                oldRowsMade.reserve(oldItems.size());
                for (int i = 0; i < oldItems.size(); ++i)
                    oldRowsMade.insert(oldItems[i], i);
                oldRows = &oldRowsMade;
            }
            for (int i = 0; i < newItems.size(); ++i) {
                if (oldRows->contains(newItems[i])) continue;
                if (!diff.insertions.empty() &&
                    diff.insertions.back().first + diff.insertions.back().count == i)
                    ++diff.insertions.back().count;
                else
                    diff.insertions.push_back({i, 1});
            }
        }
        return diff;
    }
};
