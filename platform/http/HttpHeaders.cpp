#include "platform/http/HttpHeaders.h"

#include <algorithm>

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

void HttpHeaders::set(const QString& name, const QString& value)
{
    auto found = std::find_if(m_fields.begin(), m_fields.end(),
                              [&](const Field& f) { return sameName(f.first, name); });
    if (found == m_fields.end()) {
        m_fields.emplace_back(name, value);
        return;
    }
    found->second = value;
    // Later duplicates would contradict the replaced value.
    m_fields.erase(std::remove_if(found + 1, m_fields.end(),
                                  [&](const Field& f) { return sameName(f.first, name); }),
                   m_fields.end());
}

void HttpHeaders::append(const QString& name, const QString& value)
{
    m_fields.emplace_back(name, value);
}

void HttpHeaders::remove(const QString& name)
{
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(),
                                  [&](const Field& f) { return sameName(f.first, name); }),
                   m_fields.end());
}

bool HttpHeaders::contains(const QString& name) const
{
    return value(name).has_value();
}

std::optional<QString> HttpHeaders::value(const QString& name) const
{
    for (const auto& field : m_fields)
        if (sameName(field.first, name)) return field.second;
    return std::nullopt;
}

void HttpHeaders::extendLast(const QString& more)
{
    if (!m_fields.empty()) m_fields.back().second += u' ' + more;
}

bool HttpHeaders::isSafeField(const QString& name, const QString& value)
{
    auto hasBreak = [](const QString& text) {
        return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
    };
    return !name.isEmpty() && !name.contains(u':') && !hasBreak(name) && !hasBreak(value);
}
