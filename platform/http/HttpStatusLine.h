#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The status line of a reply, with a reason phrase even when the server sent none (HTTP/2
// never does, some HTTP/1.1 servers don't either).
class HttpStatusLine
{
public:
    // Reads a raw line such as "HTTP/1.1 404 Not Found\r\n"; none when it is no status line.
    static std::optional<HttpStatusLine> parse(const QByteArray& line);
    // The standard phrase for a code, or the name of its class for an unknown one.
    static QString reasonPhrase(int code);

    int code() const { return m_code; }
    // e.g. "HTTP/1.1 404 Not Found"
    QString text() const { return m_text; }

private:
    int m_code = 0;
    QString m_text;
};
