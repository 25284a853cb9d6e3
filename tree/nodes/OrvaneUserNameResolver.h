#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class OrvaneAccount;

// Turns names a user typed for users (display names) into user identifiers through the
// account's user catalog. Blocks on one catalog request: call it off the GUI thread. Problems
// are told with modal alerts through UserPrompt.
class OrvaneUserNameResolver
{
public:
    struct Resolution
    {
        bool ok = false;                    // false: stop, the user has been told
        bool catalogMissing = false;        // the service has no catalog: names are identifiers
        QMap<QString, QString> identifiers; // typed name -> identifier
    };

    // A catalog that knows a name gives its identifier; one it does not know stops with
    // "Invalid User" / "Invalid Users". Without a catalog (404) every name stands for itself
    // unless it holds a character no identifier may hold ("Invalid Input"). A failed catalog
    // request stops after the catalog's own alert.
    static Resolution resolveDisplaynames(OrvaneAccount& account, const QStringList& names);

    // Whether a name typed without a catalog may be sent as an identifier.
    static bool isValidUserIdentifier(const QString& name);
};
