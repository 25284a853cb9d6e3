#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "tree/nodes/OrvaneObjectInfo.h"

// The record accessors object and pseudo-directory nodes both offer, over the
// OrvaneObjectInfo each holds. A base of those nodes beside OrvaneNode; GUI thread.
class OrvaneObjectInfoHolder
{
public:
    const std::optional<QList<QelOrvaneObjectPtr>>& versions() const { return m_info.versions(); }
    void setVersions(const std::optional<QList<QelOrvaneObjectPtr>>& versions)
    {
        m_info.setVersions(versions);
    }
    bool isPublic() const { return m_info.isPublic(); }
    void setIsPublic(bool isPublic) { m_info.setIsPublic(isPublic); }
    const std::optional<QString>& translatedModifiedBy() const
    {
        return m_info.translatedModifiedBy();
    }
    const QList<QelOrvaneSharingUserPtr>& translatedPermissions() const
    {
        return m_info.translatedPermissions();
    }
    void setTranslatedPermissions(const QList<QelOrvaneSharingUserPtr>& permissions)
    {
        m_info.setTranslatedPermissions(permissions);
    }
    const QelOrvaneObjectRequestPtr& applyMetadataObjectRequest() const
    {
        return m_info.applyRequest();
    }
    const QelOrvaneObjectRequestPtr& refreshMetadataObjectRequest() const
    {
        return m_info.metadataRequest();
    }
    const QelOrvaneObjectRequestPtr& refreshVersionsObjectRequest() const
    {
        return m_info.versionsRequest();
    }

    // Translations from the catalog as it stands (the replies refresh it beforehand).
    void updateModifiedBy() { m_info.updateModifiedBy(); }
    void updatePermissions() { m_info.updatePermissions(); }

    void objectRequestFailed(const HttpRequestPtr& request) { m_info.objectRequestFailed(request); }

    OrvaneObjectInfo& info() { return m_info; }

protected:
    OrvaneObjectInfoHolder(OrvaneNode& node, QList<int> applySuccessStatuses,
                           OrvaneObjectInfo::Hooks hooks)
        : m_info(node, std::move(applySuccessStatuses), std::move(hooks))
    {
    }
    ~OrvaneObjectInfoHolder() = default;

    OrvaneObjectInfo m_info; // GUI thread
};
