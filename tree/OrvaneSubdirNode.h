#pragma once

#include "tree/OrvaneContainerNode.h"
#include "tree/OrvaneObjectInfo.h"

// A pseudo-directory: virtual (a listing's pseudo-directory row, subdir set, name ending in
// "/") or a directory object (a stored object of a directory content type). Lists the level
// below its prefix with the container node's listing.
class OrvaneSubdirNode : public OrvaneContainerNode
{
public:
    OrvaneSubdirNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane,
                     QelOrvaneContainerPtr orvaneContainer, QelOrvaneObjectPtr orvaneObject);
    ~OrvaneSubdirNode() override;

    Kind kind() const override { return Kind::Subdir; }
    // "subdir <storage URL>/<container>/<prefix>" and "?shared" in shared mode.
    std::optional<QString> url() override;
    static QString urlFor(const QString& storageURL, const QString& containerName,
                          const QString& prefix, bool shared);
    // The prefix a record gives: a virtual one's name without its "/", else the whole name.
    static QString prefixOf(const QelOrvaneObject& record);
    // The last path component; "/" appended for a directory object whose name ends in "/".
    QString displayName() override;
    QIcon icon() override;
    void setOrvane(const QelOrvanePtr& orvane) override;
    // Opens the object information window for the pseudo-directory.
    void showOrvaneNodeInfo(QWidget* sender = nullptr) override;

    QelOrvaneObjectPtr orvaneObject() const override { return m_info.record(); }
    // Virtual: a listing row, not a stored object.
    bool isVirtual() const;
    void setOrvaneObject(const QelOrvaneObjectPtr& orvaneObject);
    void setLimitedOrvaneObject(const QelOrvaneObjectPtr& orvaneObject);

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
    // The parent is listed again when the next metadata reply arrives.
    bool refreshParent() const { return m_refreshParent; }
    void setRefreshParent(bool refreshParent) { m_refreshParent = refreshParent; }

    void updateModifiedBy() { m_info.updateModifiedBy(); }
    void updatePermissions() { m_info.updatePermissions(); }
    // Virtual: the record becomes a bare pseudo-directory record, nothing is sent. Directory
    // object: the HEAD on the prefix unless one is in flight, then refreshVersions().
    void refreshInfo();
    // Directory object only: the versions of the record's name.
    void refreshVersions();
    // Writes what the window edited. A directory object gets the object node's update; a
    // virtual one becomes a directory object at its prefix, after the user agreed to
    // replace an object standing there.
    void applyInfo();

    void objectRequestFinished(const HttpRequestPtr& request);
    void objectRequestFailed(const HttpRequestPtr& request) { m_info.objectRequestFailed(request); }

    OrvaneObjectInfo& info() { return m_info; }

protected:
    const HandlerTable& requestHandlers() const override;

private:
    void applyRecordRules();
    void applyAsDirectoryObject();

    OrvaneObjectInfo m_info;        // GUI thread
    bool m_refreshParent = false;   // GUI thread
    bool m_displayNameMade = false; // GUI thread
};
