#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>

// The information property list of the newest release, as the update check reads it: an
// XML property list ("plist" holding one "dict" of "key"/value pairs).
class OrvaneUpdatePropertyList
{
public:
    // The dictionary's text values by key; none when the body is not a property list.
    // Values of the other property-list types are passed over; anything that is no
    // property-list element makes the whole body "not a property list".
    static std::optional<QMap<QString, QString>> parse(const QByteArray& body);

    // A version's numeric value: its leading decimal number read as a double (so "1.10"
    // is 1.1), 0 for a text without one.
    static double versionNumber(const QString& version);
};
