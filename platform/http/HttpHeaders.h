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
    void remove(const QString& name);
    bool contains(const QString& name) const;
    // The first field of that name.
    std::optional<QString> value(const QString& name) const;
    const std::vector<Field>& fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.empty(); }
    int size() const { return static_cast<int>(m_fields.size()); }
    void clear() { m_fields.clear(); }

private:
    std::vector<Field> m_fields;
};
