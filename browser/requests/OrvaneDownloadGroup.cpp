/*
 * Counts the tickets of one item's downloads to tell when all have ended and whether they
 * succeeded. Work takes a ticket through enter(), and the ticket reports its end to the group,
 * which it keeps alive. A piece of work has to take the tickets for what follows before ending its
 * own, or the open count reaches zero early. One mutex guards the group's state, and requests are
 * cancelled outside it.
 */
#include "browser/requests/OrvaneDownloadGroup.h"

#include "services/OrvaneActivity.h"

OrvaneDownloadGroup::Ticket::Ticket(std::shared_ptr<OrvaneDownloadGroup> group)
    : m_group(std::move(group))
{
}

OrvaneDownloadGroup::Ticket::~Ticket()
{
    end(false);
}

void OrvaneDownloadGroup::Ticket::end(bool arrived)
{
    // The exchange lets just one call through, so the destructor's end(false) has no effect on a
    // ticket already ended.
    if (m_ended.exchange(true)) return;
    if (m_group) m_group->ticketEnded(arrived);
}

std::shared_ptr<OrvaneDownloadGroup> OrvaneDownloadGroup::create()
{
    return std::shared_ptr<OrvaneDownloadGroup>(new OrvaneDownloadGroup());
}

std::shared_ptr<OrvaneDownloadGroup::Ticket> OrvaneDownloadGroup::enter()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_entered;
        ++m_open;
    }
    return std::make_shared<Ticket>(shared_from_this());
}

void OrvaneDownloadGroup::ticketEnded(bool arrived)
{
    std::lock_guard lock(m_mutex);
    --m_open;
    if (!arrived) m_failed = true;
}

void OrvaneDownloadGroup::addRequest(const HttpRequestPtr& request,
                                     const std::shared_ptr<OrvaneActivity>& activity)
{
    bool cancelNow = false;
    {
        // Storing the request and reading m_cancelled under one lock means that either cancel()
        // finds the request in its copy or cancelNow is true here.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (activity) m_activities.push_back(activity);
        cancelNow = m_cancelled;
    }
    // A request that joins after the cancel (a retry copy) stops too.
    if (cancelNow && request) request->cancel();
}

void OrvaneDownloadGroup::setLocalPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_localPath = path;
}

std::optional<QString> OrvaneDownloadGroup::localPath() const
{
    std::lock_guard lock(m_mutex);
    return m_localPath;
}

void OrvaneDownloadGroup::cancel()
{
    std::vector<std::weak_ptr<HttpRequest>> requests;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) return;
        m_cancelled = true;
        requests = m_requests;
    }
    // Outside the lock: a cancelled request's fail handler may end its ticket at once.
    for (const auto& weak : requests)
        if (const HttpRequestPtr request = weak.lock()) request->cancel();
}

bool OrvaneDownloadGroup::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool OrvaneDownloadGroup::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_open == 0;
}

bool OrvaneDownloadGroup::succeeded() const
{
    std::lock_guard lock(m_mutex);
    // m_entered is checked because an unused group also has m_open at 0.
    return m_open == 0 && m_entered > 0 && !m_failed && !m_cancelled && m_localPath.has_value();
}

std::pair<quint64, quint64> OrvaneDownloadGroup::bytes() const
{
    std::lock_guard lock(m_mutex);
    quint64 total = 0;
    quint64 current = 0;
    for (const auto& activity : m_activities) {
        total += activity->totalBytes();
        // The cap keeps one activity's surplus out of the sum: 120 of 100 and 10 of 50 give {150,
        // 110}.
        current += std::min(activity->currentBytes(), activity->totalBytes());
    }
    return {total, current};
}
