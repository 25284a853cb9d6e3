#include "app/desktop/OrvaneDesktopEntry.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// Undoes the escapes of a string value (\s, \n, \t, \r, \\).
QString unescapeValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            result.append(QLatin1Char(' '));
        else if (next == QLatin1Char('n'))
            result.append(QLatin1Char('\n'));
        else if (next == QLatin1Char('t'))
            result.append(QLatin1Char('\t'));
        else if (next == QLatin1Char('r'))
            result.append(QLatin1Char('\r'));
        else
            result.append(next);
    }
    return result;
}

// The first word of an Exec value: a double-quoted word with its backslash escapes, or
// the text up to the first blank.
std::optional<QString> firstWord(const QString& exec)
{
    const QString text = exec.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text[0] != QLatin1Char('"')) {
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        return end < 0 ? text : text.left(end);
    }
    QString word;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) return word;
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            word.append(text[++i]);
        else
            word.append(c);
    }
    return std::nullopt; // unterminated quote
}

} // namespace

QString OrvaneDesktopEntry::quotedProgram(const QString& executablePath)
{
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    // A field code is written "%%"; a backslash of the value is written twice.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QByteArray> OrvaneDesktopEntry::entryForExecutable(const QString& executablePath)
{
    if (executablePath.contains(QLatin1Char('\n')) || executablePath.contains(QLatin1Char('\r')))
        return std::nullopt;
    QFile resource(QStringLiteral(":/") + kFileName);
    if (!resource.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(resource.readAll());
    text.replace(QStringLiteral("@EXEC@"), quotedProgram(executablePath));
    return text.toUtf8();
}

std::optional<QString> OrvaneDesktopEntry::programOfEntry(const QByteArray& entry)
{
    const QStringList lines = QString::fromUtf8(entry).split(QLatin1Char('\n'));
    bool inGroup = false;
    std::optional<QString> exec;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return std::nullopt;
        // The GNOME session's own switch for an autostart entry.
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return std::nullopt;
        if (key == QLatin1String("Exec") && !exec) exec = value;
    }
    if (!exec) return std::nullopt;
    auto program = firstWord(*exec);
    if (program) program->replace(QStringLiteral("%%"), QStringLiteral("%"));
    return program;
}
