#pragma once

#include <optional>

#include <QString>
#include <QValidator>
#include <QVariant>

// A formatter of a text field whose value is the text itself: it only decides which partly
// typed texts may stand, and may replace one by another. As a validator, a refused text
// keeps the field as it was before the keystroke, and a replacement is shown in its place.
class TextFormatter : public QValidator
{
    Q_OBJECT

public:
    explicit TextFormatter(QObject* parent = nullptr);

    // A copy of the value when it is a text; std::nullopt for none or any other value.
    std::optional<QString> stringForObjectValue(const QVariant& value) const;
    // Any text is a valid value: a copy of it.
    QString getObjectValue(const QString& string) const;
    // False refuses the text. True accepts it, shown as *newEditingString when that is set.
    virtual bool isPartialStringValid(const QString& partialString,
                                      std::optional<QString>* newEditingString) const = 0;

    State validate(QString& input, int& position) const override;
};
