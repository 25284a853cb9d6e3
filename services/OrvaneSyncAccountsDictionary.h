#pragma once

#include <QMap>
#include <QSet>
#include <QString>

// The sync selection: account key (the empty text for the user's own account, else the UUID
// of a user who shares with it) to container name to the set of excluded top-level entries
// of that container (lower-cased, "/" written ":"; the empty text stands for the objects at
// the container's root). A container that is present is synchronised; an empty set means
// the whole container.
using OrvaneSyncAccountsDictionary = QMap<QString, QMap<QString, QSet<QString>>>;
