#include "platform/ServerText.h"

#include <QLabel>
#include <QTextDocument>

void ServerText::setLabelText(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QLabel* ServerText::label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setLabelText(*label, text);
    return label;
}

QString ServerText::toolTip(const QString& text)
{
    // A tool tip has no plain-text setting: escaped markup is how it shows text as written.
    if (text.isEmpty()) return QString();
    return Qt::convertFromPlainText(text);
}
