#pragma once

#include "services/transformers/TextFormatter.h"

// A metadata key as it is typed: only letters, marks, digits (all in the Unicode sense) and
// "_", never empty; shown lower-cased.
class MetadataKeyFormatter : public TextFormatter
{
    Q_OBJECT

public:
    explicit MetadataKeyFormatter(QObject* parent = nullptr);

    bool isPartialStringValid(const QString& partialString,
                              std::optional<QString>* newEditingString) const override;
};
