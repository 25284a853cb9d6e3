#pragma once

#include <utility>

#include <QString>

// The path of a local file whose bytes a request reads. A type of its own, made only
// explicitly, so that text or data can never be taken for a file to stream.
class LocalFile
{
public:
    LocalFile() = default;
    explicit LocalFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    bool operator==(const LocalFile&) const = default;

private:
    QString m_path;
};
