#pragma once

#include <QString>

// Which folders a local synchronisation folder may be: every container of the account is
// merged into it, so it must be a folder of its own. Pure functions on the path's text and
// what is on the disc; any thread.
class OrvaneSyncFolderRule
{
public:
    OrvaneSyncFolderRule() = delete;

    enum class Problem
    {
        None,
        Empty,
        NotFullPath, // relative, or "~" of another user
        HomeOrAbove, // "/", the home folder or one of its ancestors
        NotAFolder,  // something other than a folder is there
    };

    // A typed path: a leading "~" or "~/" is the home folder, then the path is made clean.
    // usable (when given) receives that form when there is no problem.
    static Problem problemOf(const QString& typed, QString* usable = nullptr);
    // A path stored by an earlier version, which was never expanded: it must already be
    // absolute as it stands.
    static Problem problemOfStored(const QString& stored);
    // The line shown under the folder field; empty for None.
    static QString explanation(Problem problem);
};
