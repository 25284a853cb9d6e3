#include "client/QelOrvaneRecordText.h"

namespace {

const QString kNull = QStringLiteral("(null)");

template <typename Map, typename ValueText>
QString mapText(const std::optional<Map>& value, ValueText valueText)
{
    if (!value) return kNull;
    QStringList items;
    for (auto it = value->cbegin(); it != value->cend(); ++it)
        items.append(it.key() + QStringLiteral(" = ") + valueText(it.value()));
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

QString QelOrvaneRecordText::text(const std::optional<QString>& value)
{
    return value ? *value : kNull;
}

QString QelOrvaneRecordText::date(const std::optional<QelOrvaneDate>& value)
{
    return value ? value->toIsoString() : kNull;
}

QString QelOrvaneRecordText::list(const std::optional<QStringList>& value)
{
    return value ? QLatin1Char('(') + value->join(QStringLiteral(", ")) + QLatin1Char(')') : kNull;
}

QString QelOrvaneRecordText::dictionary(const std::optional<QMap<QString, QString>>& value)
{
    return mapText(value, [](const QString& item) { return item; });
}

QString QelOrvaneRecordText::dictionary(const std::optional<QMap<QString, QStringList>>& value)
{
    return mapText(value, [](const QStringList& members) {
        return QLatin1Char('(') + members.join(QStringLiteral(", ")) + QLatin1Char(')');
    });
}
