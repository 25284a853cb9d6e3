#pragma once

#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvaneDate.h"

// Field texts for the one-line diagnostic descriptions of the settings and records. Absent
// values read "(null)".
class QelOrvaneRecordText
{
public:
    static QString text(const std::optional<QString>& value);
    static QString date(const std::optional<QelOrvaneDate>& value);
    static QString list(const std::optional<QStringList>& value);
    static QString dictionary(const std::optional<QMap<QString, QString>>& value);
    static QString dictionary(const std::optional<QMap<QString, QStringList>>& value);
};
