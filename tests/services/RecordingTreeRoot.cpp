/*
 * Notes each setter or request as a line of text, in call order, for a test to compare. Nothing is
 * loaded or sent: requestChildren() and refreshInfo() leave a line and return. One mutex guards
 * the list and the current orvane, so calls may come from several threads.
 */
#include "RecordingTreeRoot.h"

RecordingTreeRoot::RecordingTreeRoot(std::weak_ptr<OrvaneAccount> manager, QelOrvanePtr orvane)
    : m_manager(std::move(manager)), m_orvane(std::move(orvane))
{
}

void RecordingTreeRoot::record(const QString& call)
{
    std::lock_guard lock(m_mutex);
    m_calls.append(call);
}

void RecordingTreeRoot::setOrvane(const QelOrvanePtr& orvane)
{
    {
        // The lock ends with this block because record() takes the same non-recursive mutex, and
        // holding it across that call would deadlock.
        std::lock_guard lock(m_mutex);
        m_orvane = orvane;
    }
    record(QStringLiteral("setOrvane:"));
}

void RecordingTreeRoot::setChildrenUpdatedNotificationName(const std::optional<QString>& name)
{
    record(QStringLiteral("setChildrenUpdatedNotificationName:") +
           name.value_or(QStringLiteral("(none)")));
}

void RecordingTreeRoot::setInheritChildrenUpdatedNotificationName(bool inherit)
{
    record(QStringLiteral("setInheritChildrenUpdatedNotificationName:") +
           (inherit ? QStringLiteral("1") : QStringLiteral("0")));
}

void RecordingTreeRoot::requestChildren()
{
    record(QStringLiteral("requestChildren"));
}

void RecordingTreeRoot::refreshInfo()
{
    record(QStringLiteral("refreshInfo"));
}

QStringList RecordingTreeRoot::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingTreeRoot::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

QelOrvanePtr RecordingTreeRoot::orvane() const
{
    std::lock_guard lock(m_mutex);
    return m_orvane;
}
