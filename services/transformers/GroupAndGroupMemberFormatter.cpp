/*
 * Checks the whole text on every call, so one refused character in a pasted name refuses all of
 * it; a text that passes is handed back lower-cased.
 */
#include "services/transformers/GroupAndGroupMemberFormatter.h"

#include <QStringView>

namespace {

constexpr QStringView kRefusedCharacters = u" ,-;_~";

} // namespace

GroupAndGroupMemberFormatter::GroupAndGroupMemberFormatter(QObject* parent) : TextFormatter(parent)
{
}

bool GroupAndGroupMemberFormatter::isPartialStringValid(
    const QString& partialString, std::optional<QString>* newEditingString) const
{
    if (partialString.isEmpty()) return false;
    for (const QChar character : partialString) {
        if (kRefusedCharacters.contains(character)) return false;
    }
    // The out parameter is optional, and it is set only once every character has passed.
    if (newEditingString) *newEditingString = partialString.toLower();
    return true;
}
