#include "app/delegate/OrvaneUpdatePropertyList.h"

#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace {

const QSet<QString> kOtherValues = {"integer", "real", "true",  "false",
                                    "date",    "data", "array", "dict"};

// Passes over one value element whose start was just read, nested ones included; false
// when something in it is no property-list element. The depth is counted, not recursed
// into: the body comes from the network, and its nesting must not exhaust the stack.
bool skipValue(QXmlStreamReader& reader)
{
    qsizetype depth = 1;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (--depth == 0) return true;
        } else if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (name != QLatin1String("key") && name != QLatin1String("string") &&
                !kOtherValues.contains(name))
                return false;
            ++depth;
        }
    }
    return false;
}

} // namespace

std::optional<QMap<QString, QString>> OrvaneUpdatePropertyList::parse(const QByteArray& body)
{
    QXmlStreamReader reader(body);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
        return std::nullopt;

    QMap<QString, QString> values;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) return std::nullopt;
        const QString key = reader.readElementText();
        if (reader.hasError() || !reader.readNextStartElement()) return std::nullopt;
        const QString type = reader.name().toString();
        if (type == QLatin1String("string")) {
            const QString value = reader.readElementText();
            if (reader.hasError()) return std::nullopt;
            values.insert(key, value);
        } else if (!kOtherValues.contains(type) || !skipValue(reader)) {
            return std::nullopt;
        }
    }
    if (reader.hasError()) return std::nullopt;
    // After the dictionary only the end of "plist" and of the document may follow.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement ||
            (token == QXmlStreamReader::Characters && !reader.isWhitespace()))
            return std::nullopt;
    }
    if (reader.hasError()) return std::nullopt;
    return values;
}

double OrvaneUpdatePropertyList::versionNumber(const QString& version)
{
    static const QRegularExpression leading(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))"));
    const auto match = leading.match(version);
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}
