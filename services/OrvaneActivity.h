#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

class OrvaneAccount;
class OrvaneActivityFacility;

// Kinds of activity. Only uploads and downloads are counted in the facility's byte totals;
// the meaning of the others is the callers' convention.
enum OrvaneActivityType : std::int32_t
{
    OrvaneActivityUpload = 0,
    OrvaneActivityDownload = 1,
    OrvaneActivityCopy = 2,
    OrvaneActivityMove = 3,
    OrvaneActivityCreateDirectory = 4,
    OrvaneActivityDelete = 5,
    OrvaneActivityOther = 6,
};

// One operation done for the user, as shown by the activity facility. Callers on any thread
// read the fields while the facility changes them, so every field is guarded by m_mutex.
class OrvaneActivity
{
public:
    OrvaneActivity(OrvaneActivityType type, std::shared_ptr<OrvaneAccount> orvaneAccount);

    OrvaneActivityType type() const;
    void setType(OrvaneActivityType type);
    quint64 totalBytes() const;
    void setTotalBytes(quint64 totalBytes);
    quint64 currentBytes() const;
    void setCurrentBytes(quint64 currentBytes);
    std::shared_ptr<OrvaneAccount> orvaneAccount() const;
    void setOrvaneAccount(std::shared_ptr<OrvaneAccount> orvaneAccount);
    std::optional<QString> message() const;
    void setMessage(const std::optional<QString>& message);

    QString description() const;

private:
    friend class OrvaneActivityFacility;

    // What the facility has added to its totals for this activity; absent while it adds
    // nothing. Kept apart from the public counts so that a caller's setter, a change of
    // type or a second end cannot make the totals drift. Guarded by the facility's lock.
    struct Counted
    {
        bool upload = false;
        quint64 totalBytes = 0;
        quint64 currentBytes = 0;
    };

    mutable std::mutex m_mutex;
    OrvaneActivityType m_type;                      // m_mutex
    quint64 m_totalBytes = 0;                       // m_mutex
    quint64 m_currentBytes = 0;                     // m_mutex
    std::shared_ptr<OrvaneAccount> m_orvaneAccount; // m_mutex
    std::optional<QString> m_message;               // m_mutex
    std::optional<Counted> m_counted;               // the facility's lock
};
