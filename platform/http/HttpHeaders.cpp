/*
 * Stores header fields in a flat list and finds names by linear search, so order and repeated
 * fields survive. set() leaves one field of a name, while append() allows several, of which
 * value() reports the first.
 */
#include "platform/http/HttpHeaders.h"

#include <algorithm>
#include <string_view>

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
    // The first match keeps its place: setting A to 9 in A=1, B=2, A=3 gives A=9, B=2.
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
    // The continuation joins with one space, so "a" extended by "b" reads "a b"; with no field yet
    // it is ignored.
    if (!m_fields.empty()) m_fields.back().second += u' ' + more;
}

void HttpHeaders::removeLast()
{
    if (!m_fields.empty()) m_fields.pop_back();
}

bool HttpHeaders::isSafeField(const QString& name, const QString& value)
{
    // A name is a token; anything else (a space, a colon, a bracket, non-ASCII) could change
    // how the line is read.
    auto isTokenChar = [](QChar c) {
        constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
        const char16_t u = c.unicode();
        // The range test comes first because the cast to char would fold a character such as
        // U+0121 onto "!".
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               (u < 128 && kSymbols.find(static_cast<char>(u)) != std::string_view::npos);
    };
    auto hasBreak = [](const QString& text) {
        return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
    };
    // all_of is true for an empty range, hence the separate test for an empty name; an empty value
    // is allowed.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isTokenChar) &&
           !hasBreak(value);
}
