#pragma once

#include <optional>

#include <QValidator>

// The quota field of a container window: a decimal number of bytes that a 64-bit signed
// integer holds (empty stands for 0, unlimited). A keystroke that would leave that range is
// refused where it is typed, so that the field never shows what Apply cannot send.
class OrvaneQuotaValidator : public QValidator
{
    Q_OBJECT

public:
    explicit OrvaneQuotaValidator(QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;
    // The quota the text stands for: 0 for an empty text, none for text out of range.
    static std::optional<qint64> quotaOf(const QString& text);
};
