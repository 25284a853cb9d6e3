#include "services/OrvaneActivity.h"

#include <utility>

#include "services/OrvaneAccount.h"

OrvaneActivity::OrvaneActivity(OrvaneActivityType type,
                               std::shared_ptr<OrvaneAccount> orvaneAccount)
    : m_type(type), m_orvaneAccount(std::move(orvaneAccount))
{
}

OrvaneActivityType OrvaneActivity::type() const
{
    std::lock_guard lock(m_mutex);
    return m_type;
}

void OrvaneActivity::setType(OrvaneActivityType type)
{
    std::lock_guard lock(m_mutex);
    m_type = type;
}

quint64 OrvaneActivity::totalBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_totalBytes;
}

void OrvaneActivity::setTotalBytes(quint64 totalBytes)
{
    std::lock_guard lock(m_mutex);
    m_totalBytes = totalBytes;
}

quint64 OrvaneActivity::currentBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_currentBytes;
}

void OrvaneActivity::setCurrentBytes(quint64 currentBytes)
{
    std::lock_guard lock(m_mutex);
    m_currentBytes = currentBytes;
}

std::shared_ptr<OrvaneAccount> OrvaneActivity::orvaneAccount() const
{
    std::lock_guard lock(m_mutex);
    return m_orvaneAccount;
}

void OrvaneActivity::setOrvaneAccount(std::shared_ptr<OrvaneAccount> orvaneAccount)
{
    std::unique_lock lock(m_mutex);
    std::swap(m_orvaneAccount, orvaneAccount);
    // The account replaced may go now, and its teardown may end this very activity.
    lock.unlock();
}

std::optional<QString> OrvaneActivity::message() const
{
    std::lock_guard lock(m_mutex);
    return m_message;
}

void OrvaneActivity::setMessage(const std::optional<QString>& message)
{
    std::lock_guard lock(m_mutex);
    m_message = message;
}

QString OrvaneActivity::description() const
{
    std::unique_lock lock(m_mutex);
    const auto account = m_orvaneAccount;
    QString text = QStringLiteral("type: %1, message: %2, totalBytes: %3, currentBytes: %4")
                       .arg(QString::number(static_cast<quint32>(m_type)),
                            m_message.value_or(QStringLiteral("(null)")),
                            QString::number(m_totalBytes), QString::number(m_currentBytes));
    lock.unlock();
    // The account's name getter takes the account's own lock; never nest it in
    // ours.
    if (account) text += QStringLiteral(", orvaneAccount: ") + account->name();
    return text;
}
