#pragma once

#include "services/transformers/TextFormatter.h"

// A group or member name as it is typed: never empty, none of space, ",", "-", ";", "_" and
// "~" (the service's separators); shown lower-cased.
class GroupAndGroupMemberFormatter : public TextFormatter
{
    Q_OBJECT

public:
    explicit GroupAndGroupMemberFormatter(QObject* parent = nullptr);

    bool isPartialStringValid(const QString& partialString,
                              std::optional<QString>* newEditingString) const override;
};
