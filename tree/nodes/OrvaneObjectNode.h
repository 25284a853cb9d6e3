#pragma once

#include "tree/nodes/OrvaneNode.h"
#include "tree/nodes/OrvaneObjectInfoHolder.h"

// The leaf of the tree: one object of a container or pseudo-directory that is no directory.
// Made and patched by the container listing.
class OrvaneObjectNode : public OrvaneNode, public OrvaneObjectInfoHolder
{
public:
    OrvaneObjectNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane,
                     QelOrvaneContainerPtr orvaneContainer, QelOrvaneObjectPtr orvaneObject);
    ~OrvaneObjectNode() override;

    Kind kind() const override { return Kind::Object; }
    // "object <storage URL>/<container>/<object name>" and "?shared" in shared mode.
    std::optional<QString> url() override;
    static QString urlFor(const QString& storageURL, const QString& containerName,
                          const QString& objectName, bool shared);
    std::optional<OrvaneNodeList> children() override { return std::nullopt; }
    // The last path component of the name, with "/" when the name ends in one; made once.
    QString displayName() override;
    void setDisplayName(const QString&) override {}
    // The icon of the name's extension, made once.
    QIcon icon() override;

    QelOrvanePtr orvane() const override { return m_orvane; }
    void setOrvane(const QelOrvanePtr& orvane) override;
    QelOrvaneContainerPtr orvaneContainer() const override { return m_orvaneContainer; }
    void setOrvaneContainer(const QelOrvaneContainerPtr& container)
    {
        m_orvaneContainer = container;
    }
    QelOrvaneObjectPtr orvaneObject() const override { return m_info.record(); }
    // Stores the record (translated again when it is a new one), sets isPublic from it and,
    // in shared mode, posts the refresh-needed notification when it has no sharing.
    void setOrvaneObject(const QelOrvaneObjectPtr& orvaneObject);
    // A later listing's row: copied into the held record. While the window is open only the
    // modifier is translated again; sharing and public state stay as the user edits them.
    void setLimitedOrvaneObject(const QelOrvaneObjectPtr& orvaneObject);

    // Opens the object's information window (one per node; refreshed when made).
    void showOrvaneNodeInfo(QWidget* sender = nullptr) override;
    // Writes the edited sharing, public flag and metadata (no "?update="); nothing while a
    // write runs or before a metadata reply was taken since the window opened.
    void applyInfo();
    // The HEAD, unless one is in flight, and then refreshVersions().
    void refreshInfo();
    void refreshVersions();

    void objectRequestFinished(const HttpRequestPtr& request)
    {
        m_info.objectRequestFinished(request);
    }

protected:
    const HandlerTable& requestHandlers() const override;

private:
    QelOrvanePtr m_orvane;                   // GUI thread
    QelOrvaneContainerPtr m_orvaneContainer; // GUI thread
    bool m_displayNameMade = false;          // GUI thread
    bool m_iconMade = false;                 // GUI thread
};
