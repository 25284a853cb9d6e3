#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QVariantMap>

struct Notification
{
    QString name;
    const void* sender = nullptr; // identity only, never dereferenced
    QVariantMap userInfo;
};

// Process-wide named notifications between layers.
class NotificationCenter
{
public:
    enum class Delivery
    {
        GuiThread,     // always queued to the GUI thread, never re-entrant
        PostingThread, // called synchronously on the thread that posts
    };
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // sender nullptr observes every sender.
    Token observe(const QString& name, const void* sender, Delivery delivery, Handler handler);
    // After removal no further call starts; a queued GUI delivery is dropped.
    void removeObserver(Token token);

    void post(const QString& name, const void* sender, const QVariantMap& userInfo = {});

private:
    struct Observer;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    Token m_nextToken = 1;
};
