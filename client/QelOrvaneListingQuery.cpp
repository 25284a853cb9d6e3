/*
 * Builds listing queries by appending "&key=value" pieces to a text that already starts with
 * "?format=xml", so pieces can be added in any order or left out. The until helpers also serve
 * requests that need no listing format.
 */
#include "client/QelOrvaneListingQuery.h"

#include "client/QelOrvaneRequest.h"

void QelOrvaneListingQuery::addLimit(quint64 limit)
{
    if (limit != 0) m_text += QStringLiteral("&limit=") + QString::number(limit);
}

void QelOrvaneListingQuery::addValue(QStringView key, const std::optional<QString>& value)
{
    if (!value) return;
    m_text += QLatin1Char('&');
    // The key goes in as it is and only the value is encoded, so keys must already be fit for a
    // URL.
    m_text += key;
    m_text += QLatin1Char('=');
    m_text += QelOrvaneRequest::encodeToPercentEscape(*value);
}

void QelOrvaneListingQuery::addFlag(QStringView key, bool on)
{
    if (!on) return;
    m_text += QLatin1Char('&');
    m_text += key;
    m_text += QLatin1Char('=');
}

void QelOrvaneListingQuery::addUntil(const std::optional<QelOrvaneDate>& until)
{
    if (until) m_text += QStringLiteral("&until=") + untilValue(*until);
}

QString QelOrvaneListingQuery::untilValue(QelOrvaneDate until)
{
    // Integer division truncates toward zero, also before 1970.
    return QString::number(until.microsecondsSinceEpoch() / 1000000);
}

std::optional<QString> QelOrvaneListingQuery::untilQuery(const std::optional<QelOrvaneDate>& until)
{
    if (!until) return std::nullopt;
    return QStringLiteral("?until=") + untilValue(*until);
}
