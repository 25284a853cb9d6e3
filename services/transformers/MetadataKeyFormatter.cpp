#include "services/transformers/MetadataKeyFormatter.h"

#include <QChar>

MetadataKeyFormatter::MetadataKeyFormatter(QObject* parent) : TextFormatter(parent) {}

bool MetadataKeyFormatter::isPartialStringValid(const QString& partialString,
                                                std::optional<QString>* newEditingString) const
{
    if (partialString.isEmpty()) return false;
    // By code point, so letters outside the basic plane pass; a lone surrogate becomes
    // U+FFFD here and is refused.
    for (const char32_t codePoint : partialString.toUcs4()) {
        if (codePoint != U'_' && !QChar::isLetterOrNumber(codePoint) && !QChar::isMark(codePoint))
            return false;
    }
    if (newEditingString) *newEditingString = partialString.toLower();
    return true;
}
