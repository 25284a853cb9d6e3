#pragma once

#include <optional>

#include <QString>

#include "client/QelOrvaneDate.h"

// The query of the XML listings: "?format=xml", then each piece in the order it is added and
// only when its condition holds. Values are percent-encoded with the full escape set, so a
// "/" in a marker or prefix travels as "%2F".
class QelOrvaneListingQuery
{
public:
    // "&limit=" and the limit, when it is not 0.
    void addLimit(quint64 limit);
    // "&key=" and the value percent-encoded, when a value is given (an empty one included).
    void addValue(QStringView key, const std::optional<QString>& value);
    // "&key=" with nothing after the equals sign, when the flag is on.
    void addFlag(QStringView key, bool on);
    // "&until=" and the until value, when a date is given.
    void addUntil(const std::optional<QelOrvaneDate>& until);

    const QString& text() const { return m_text; }

    // Whole seconds since 1970 UTC, the fraction cut off toward zero. 64 bits, so dates after
    // 2038 stay right.
    static QString untilValue(QelOrvaneDate until);
    // "?until=" and the until value when a date is given; none otherwise.
    static std::optional<QString> untilQuery(const std::optional<QelOrvaneDate>& until);

private:
    QString m_text = QStringLiteral("?format=xml");
};
