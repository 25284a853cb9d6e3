#pragma once

#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectInfoHolder.h"

// A pseudo-directory: virtual (a listing's pseudo-directory row, subdir set, name ending in
// "/") or a directory object (a stored object of a directory content type). Lists the level
// below its prefix with the container node's listing.
class OrvaneSubdirNode : public OrvaneContainerNode, public OrvaneObjectInfoHolder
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

    // The parent is listed again when the next metadata reply arrives.
    bool refreshParent() const { return m_refreshParent; }
    void setRefreshParent(bool refreshParent) { m_refreshParent = refreshParent; }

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

protected:
    const HandlerTable& requestHandlers() const override;

private:
    void applyRecordRules();
    void applyAsDirectoryObject();

    bool m_refreshParent = false;   // GUI thread
    bool m_displayNameMade = false; // GUI thread
};
