#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include <QString>

#include "platform/http/HttpResult.h"

// The process-wide in-memory cache of GET replies, keyed by URL and access token so that
// one account never sees another's replies. Only replies with a validator (ETag or
// Last-Modified) are kept, since every read revalidates. Thread-safe.
class HttpResponseCache
{
public:
    static HttpResponseCache& shared();

    static QString keyFor(const QString& url, const QString& token);

    std::optional<HttpResult> lookup(const QString& key) const;
    // Keeps a 200 reply; replaces an older one under the same key.
    void store(const QString& key, const HttpResult& reply);
    void clear();
    int count() const;

    // The oldest replies are dropped beyond this many body bytes.
    void setCapacityBytes(qint64 bytes);

private:
    void evictLocked();

    mutable std::mutex m_mutex;
    std::map<QString, HttpResult> m_entries; // guarded by m_mutex
    std::deque<QString> m_order;             // insertion order; guarded by m_mutex
    qint64 m_bytes = 0;                      // guarded by m_mutex
    qint64 m_capacityBytes = 32 * 1024 * 1024;
};
