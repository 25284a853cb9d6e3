#pragma once

#include <optional>

#include <QString>

// The parts of a login-return URL ("orvane://<pid>/<account>?user=...&token=...") read
// from its text as written: a URL parser would rewrite a decimal host such as "12345" as
// an IPv4 address, and the host must be compared as it was sent.
struct OrvaneLoginReturnURL
{
    QString host;
    QString lastPathComponent;    // still percent-encoded
    std::optional<QString> query; // none when the URL has no "?"

    // None when the text has no "scheme://".
    static std::optional<OrvaneLoginReturnURL> parse(const QString& text);

    // The value of the first "<key>=<value>" of the "&"-separated query (key compared
    // ignoring case), percent escapes replaced (UTF-8); none when no pair has that key or
    // an escape is bad.
    static std::optional<QString> queryValue(const QString& query, const QString& key);
};
