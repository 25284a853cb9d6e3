#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "platform/http/HttpRequest.h"

class OrvaneActivity;

// The downloads of one item fetched for a purpose of the browser's own (a drag out to a file
// manager): its preparation and each of its requests hold a ticket and end it once, so the
// group knows when everything has ended and whether all of it arrived. A ticket let go
// without an ending counts as failed: the group always ends. Thread-safe.
class OrvaneDownloadGroup : public std::enable_shared_from_this<OrvaneDownloadGroup>
{
public:
    class Ticket
    {
    public:
        explicit Ticket(std::shared_ptr<OrvaneDownloadGroup> group);
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // The first call counts; later ones are ignored.
        void end(bool arrived);
        const std::shared_ptr<OrvaneDownloadGroup>& group() const { return m_group; }

    private:
        std::shared_ptr<OrvaneDownloadGroup> m_group;
        std::atomic<bool> m_ended{false};
    };

    static std::shared_ptr<OrvaneDownloadGroup> create();

    // One more piece of work under way, ended through the ticket.
    std::shared_ptr<Ticket> enter();
    // A request of the group and its activity: cancelled with the group, counted in bytes().
    void addRequest(const HttpRequestPtr& request, const std::shared_ptr<OrvaneActivity>& activity);

    // Where the item lands locally (its file or folder), once known.
    void setLocalPath(const QString& path);
    std::optional<QString> localPath() const;

    // Stops the group: preparations queue nothing more, and its requests are cancelled.
    void cancel();
    bool isCancelled() const;
    // Every ticket has ended (also when none was ever taken).
    bool hasEnded() const;
    // Ended with something taken and all of it arrived, not cancelled, its path known.
    bool succeeded() const;
    // The total and current bytes of the group's activities.
    std::pair<quint64, quint64> bytes() const;

private:
    OrvaneDownloadGroup() = default;
    void ticketEnded(bool arrived);

    mutable std::mutex m_mutex;
    int m_entered = 0;                                         // m_mutex
    int m_open = 0;                                            // m_mutex
    bool m_failed = false;                                     // m_mutex
    bool m_cancelled = false;                                  // m_mutex
    std::optional<QString> m_localPath;                        // m_mutex
    std::vector<std::weak_ptr<HttpRequest>> m_requests;        // m_mutex
    std::vector<std::shared_ptr<OrvaneActivity>> m_activities; // m_mutex
};
