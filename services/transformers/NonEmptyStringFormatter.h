#pragma once

#include "services/transformers/TextFormatter.h"

// A text that may be anything but empty.
class NonEmptyStringFormatter : public TextFormatter
{
    Q_OBJECT

public:
    explicit NonEmptyStringFormatter(QObject* parent = nullptr);

    bool isPartialStringValid(const QString& partialString,
                              std::optional<QString>* newEditingString) const override;
};
