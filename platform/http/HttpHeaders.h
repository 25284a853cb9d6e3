#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

// An ordered list of HTTP header fields. Names compare without regard to case; set()
// replaces the value of an existing field in place (keeping its position) or appends.
class HttpHeaders
{
public:
    using Field = std::pair<QString, QString>;

    void set(const QString& name, const QString& value);
    // Appends another field of the same name (reply headers may repeat).
    void append(const QString& name, const QString& value);
    // Continues the value of the last field (an obsolete folded reply line).
    void extendLast(const QString& more);
    void removeLast();
    void remove(const QString& name);
    bool contains(const QString& name) const;
    // The first field of that name.
    std::optional<QString> value(const QString& name) const;
    const std::vector<Field>& fields() const& { return m_fields; }
    // Of a temporary (such as a request's responseHeaders()): by value, so that a loop over
    // it never reads freed fields.
    std::vector<Field> fields() && { return std::move(m_fields); }
    bool isEmpty() const { return m_fields.empty(); }
    int size() const { return static_cast<int>(m_fields.size()); }
    void clear() { m_fields.clear(); }

    // False when the field could not be sent as one header line: a name that is not a token
    // (empty, or with a space, colon or other separator), or a CR, LF or NUL in the value.
    static bool isSafeField(const QString& name, const QString& value);

private:
    std::vector<Field> m_fields;
};
