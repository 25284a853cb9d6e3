/*
 * Keeps replies in a map for finding them by key and the same keys in a queue for their age, with
 * a running total of body bytes. Storing moves a key to the back of the queue, while a lookup
 * leaves the order alone, so eviction goes by age since the last store, not by use.
 */
#include "platform/http/HttpResponseCache.h"

#include <algorithm>

HttpResponseCache& HttpResponseCache::shared()
{
    static HttpResponseCache cache;
    return cache;
}

QString HttpResponseCache::keyFor(const QString& url, const QString& token)
{
    // A NUL cannot occur in a URL or in a header value we send, so the key is unambiguous.
    return url + QChar(u'\0') + token;
}

std::optional<HttpResult> HttpResponseCache::lookup(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

void HttpResponseCache::store(const QString& key, const HttpResult& reply)
{
    if (reply.statusCode != 200 || reply.error) return;
    if (!reply.headers.contains(QStringLiteral("ETag")) &&
        !reply.headers.contains(QStringLiteral("Last-Modified")))
        return;
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        // The old size has to come off before the body is overwritten: with 1000 bytes held,
        // replacing 300 by 500 gives 1200.
        m_bytes -= found->second.body.size();
        found->second = reply;
        m_order.erase(std::find(m_order.begin(), m_order.end(), key));
    } else {
        m_entries.emplace(key, reply);
    }
    m_order.push_back(key);
    m_bytes += reply.body.size();
    evictLocked();
}

void HttpResponseCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

int HttpResponseCache::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

void HttpResponseCache::setCapacityBytes(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_capacityBytes = bytes;
    evictLocked();
}

// The caller already holds m_mutex, which is not recursive. Every queued key has an entry, so the
// find cannot miss. A reply larger than the capacity drives out all older ones, then itself.
void HttpResponseCache::evictLocked()
{
    while (m_bytes > m_capacityBytes && !m_order.empty()) {
        const auto found = m_entries.find(m_order.front());
        m_bytes -= found->second.body.size();
        m_entries.erase(found);
        m_order.pop_front();
    }
}
