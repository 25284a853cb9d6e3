#pragma once

#include <memory>
#include <mutex>

#include <QStringList>

#include "services/OrvaneTreeRootInterface.h"

class OrvaneAccount;

// A tree root that records the calls an account makes on it, by name ("setOrvane:",
// "requestChildren", "setChildrenUpdatedNotificationName:(none)", ...).
class RecordingTreeRoot : public OrvaneTreeRootInterface
{
public:
    RecordingTreeRoot(std::weak_ptr<OrvaneAccount> manager, QelOrvanePtr orvane);

    void setOrvane(const QelOrvanePtr& orvane) override;
    void setChildrenUpdatedNotificationName(const std::optional<QString>& name) override;
    void setInheritChildrenUpdatedNotificationName(bool inherit) override;
    void requestChildren() override;
    void refreshInfo() override;

    QStringList calls() const;
    void clearCalls();
    QelOrvanePtr orvane() const;
    std::weak_ptr<OrvaneAccount> manager() const { return m_manager; }

private:
    void record(const QString& call);

    const std::weak_ptr<OrvaneAccount> m_manager;
    mutable std::mutex m_mutex;
    QStringList m_calls;   // guarded by m_mutex
    QelOrvanePtr m_orvane; // guarded by m_mutex
};
