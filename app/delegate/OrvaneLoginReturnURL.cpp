#include "app/delegate/OrvaneLoginReturnURL.h"

#include "client/QelOrvaneRequest.h"

std::optional<OrvaneLoginReturnURL> OrvaneLoginReturnURL::parse(const QString& text)
{
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0) return std::nullopt;
    QString rest = text.mid(schemeEnd + 3);
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0) rest.truncate(fragment);

    OrvaneLoginReturnURL url;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        url.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    const QString path = slash >= 0 ? rest.mid(slash) : QString();
    // The host as written: without user information and port.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    url.host = colon >= 0 ? authority.left(colon) : authority;

    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    url.lastPathComponent = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    return url;
}

std::optional<QString> OrvaneLoginReturnURL::queryValue(const QString& query, const QString& key)
{
    // Key by key: "xuser=" must never pass for "user=".
    for (const QStringView pair : QStringView(query).split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0 || pair.left(equals).compare(key, Qt::CaseInsensitive) != 0) continue;
        return QelOrvaneRequest::decodeFromPercentEscape(pair.mid(equals + 1).toString());
    }
    return std::nullopt;
}
