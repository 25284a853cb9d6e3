/*
 * Refuses the empty text and leaves any other as typed, blanks included, since newEditingString is
 * never set.
 */
#include "services/transformers/NonEmptyStringFormatter.h"

NonEmptyStringFormatter::NonEmptyStringFormatter(QObject* parent) : TextFormatter(parent) {}

bool NonEmptyStringFormatter::isPartialStringValid(const QString& partialString,
                                                   std::optional<QString>* newEditingString) const
{
    Q_UNUSED(newEditingString);
    return !partialString.isEmpty();
}
