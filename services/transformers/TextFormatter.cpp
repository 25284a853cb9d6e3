/*
 * Connects a subclass's isPartialStringValid() to Qt's validator protocol: validate() asks it
 * about the text and writes any replacement back into the input.
 */
#include "services/transformers/TextFormatter.h"

#include <algorithm>

TextFormatter::TextFormatter(QObject* parent) : QValidator(parent) {}

std::optional<QString> TextFormatter::stringForObjectValue(const QVariant& value) const
{
    // The exact type is required, so a number is refused rather than converted to text.
    if (value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    return value.toString();
}

QString TextFormatter::getObjectValue(const QString& string) const
{
    return string;
}

QValidator::State TextFormatter::validate(QString& input, int& position) const
{
    std::optional<QString> replacement;
    if (!isPartialStringValid(input, &replacement)) return Invalid;
    if (replacement) {
        input = *replacement;
        // Lower-casing may change the length (a dotted capital I becomes two code units).
        position = std::clamp(position, 0, static_cast<int>(input.size()));
    }
    // Intermediate is never returned: a text is either refused or complete.
    return Acceptable;
}
