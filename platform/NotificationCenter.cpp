/*
 * Keeps a list of observers and hands each post to those whose name and sender match. Registration
 * and removal edit the list under m_mutex; post() copies the matches under that lock, releases it,
 * then calls or queues each one. Shared ownership keeps an observer alive for a pending delivery
 * after it has left the list.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/Dispatch.h"

struct NotificationCenter::Observer
{
    Token token = 0;
    QString name;
    const void* sender = nullptr;
    Delivery delivery = Delivery::PostingThread;
    Handler handler;
    // Atomic because deliver() reads it without m_mutex while removeObserver() may set it on
    // another thread.
    std::atomic<bool> removed = false;

    void deliver(const Notification& notification) const
    {
        if (!removed) handler(notification);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Leaked on purpose: background threads may still post while the process exits.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::observe(const QString& name, const void* sender,
                                                      Delivery delivery, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->delivery = delivery;
    observer->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    // Numbered under the lock so concurrent callers get different tokens; counting starts at 1, so
    // a zero token matches nothing.
    observer->token = m_nextToken++;
    m_observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_observers.begin(), m_observers.end(),
                           [token](const auto& observer) { return observer->token == token; });
    if (it == m_observers.end()) return;
    // Deliveries already queued hold the observer; the flag stops them.
    (*it)->removed = true;
    m_observers.erase(it);
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& observer : m_observers) {
            // With sender A, a post from B is skipped; a null sender takes both.
            if (observer->name == name && (!observer->sender || observer->sender == sender))
                matching.push_back(observer);
        }
    }
    // Handlers run without the lock, so they may observe, remove and post in turn.
    const Notification notification{name, sender, userInfo};
    // Goes in registration order; an observer removed by an earlier handler in this loop is
    // skipped by deliver().
    for (const auto& observer : matching) {
        if (observer->delivery == Delivery::PostingThread)
            observer->deliver(notification);
        else
            Dispatch::mainAsync([observer, notification] { observer->deliver(notification); });
    }
}
