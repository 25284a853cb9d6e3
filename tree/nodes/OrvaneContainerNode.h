#pragma once

#include "client/QelOrvaneContainerRequest.h"
#include "tree/nodes/OrvaneNode.h"

// The node of one container: its children are the first level of the container's contents,
// pseudo-directory nodes and object nodes in the order the service lists them. Made and
// patched by the account node's listing.
class OrvaneContainerNode : public OrvaneNode
{
public:
    OrvaneContainerNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane,
                        QelOrvaneContainerPtr orvaneContainer, QIcon icon = {});
    // A new record holding only the name.
    OrvaneContainerNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane,
                        const QString& containerName, QIcon icon = {});
    ~OrvaneContainerNode() override;

    Kind kind() const override { return Kind::Container; }
    // "<storage URL>/<container>" and "?shared" in shared mode.
    std::optional<QString> url() override;
    static QString urlFor(const QString& storageURL, const QString& containerName, bool shared);
    // The container's name, read from the record on each call.
    QString displayName() override;
    void setDisplayName(const QString&) override {}
    // Home for "orvane", full trash for "trash", a disk otherwise; a given icon wins.
    QIcon icon() override;

    QelOrvanePtr orvane() const override { return m_orvane; }
    // Ignores none and the settings held; the children stay.
    void setOrvane(const QelOrvanePtr& orvane) override;
    QelOrvaneContainerPtr orvaneContainer() const override { return m_orvaneContainer; }
    // Stores a new record, then derives the policy fields: none where the record's policy
    // does not tell them.
    void setOrvaneContainer(const QelOrvaneContainerPtr& orvaneContainer);
    // A later account listing's record, copied into the held one; the policy only while no
    // information window is open.
    void setLimitedOrvaneContainer(const QelOrvaneContainerPtr& orvaneContainer);

    // The object-name prefix listed: none for a container.
    const std::optional<QString>& prefix() const { return m_prefix; }
    void setPrefix(const std::optional<QString>& prefix) { m_prefix = prefix; }
    // None: the service did not say, and an update leaves the versioning as it is.
    const std::optional<QString>& policyVersioning() const { return m_policyVersioning; }
    void setPolicyVersioning(const std::optional<QString>& versioning)
    {
        m_policyVersioning = versioning;
    }
    // None: the service did not say, and an update leaves the quota as it is.
    const std::optional<qint64>& policyQuota() const { return m_policyQuota; }
    void setPolicyQuota(const std::optional<qint64>& quota) { m_policyQuota = quota; }

    // The listing page in flight, or null.
    QelOrvaneContainerRequestPtr containerRequest() const;
    const QelOrvaneContainerRequestPtr& applyMetadataContainerRequest() const
    {
        return m_applyMetadataContainerRequest;
    }
    const QelOrvaneContainerRequestPtr& refreshMetadataContainerRequest() const
    {
        return m_refreshMetadataContainerRequest;
    }

    // Opens the container's information window (one per node; refreshed when made).
    void showOrvaneNodeInfo(QWidget* sender = nullptr) override;
    // The container's metadata HEAD, unless one is in flight.
    void refreshInfo();
    // Sends the edited policy and the whole metadata (no "?update="), unless an update is in
    // flight or no metadata reply was taken since the window opened. A refused update is
    // told with an alert; the values the service holds are read again either way.
    void applyInfo();
    // A metadata reply was taken since the window opened, so the record holds what an
    // update without "?update=" must send.
    bool metadataApplied() const { return m_metadataApplied; }
    static const QStringList& policyVersioningValues();
    void containerMetadataRequestFinished(const HttpRequestPtr& request);
    void containerMetadataRequestFailed(const HttpRequestPtr& request);

    void containerRequestFinished(const HttpRequestPtr& request)
    {
        listingRequestFinished(request);
    }
    void containerRequestFailed(const HttpRequestPtr& request) { listingRequestFailed(request); }

protected:
    const HandlerTable& requestHandlers() const override;
    bool isListingNode() const override { return true; }
    ListingSpec listingSpec() const override;
    QelOrvaneRequestPtr listingPageRequest(const std::optional<QString>& marker) override;
    PageParser listingPageParser() const override;
    ListingPreparer listingPreparer() const override;
    RowKey listingRowKey() const override;
    void listingPageArrived(const ListingPage& page) override;
    OrvaneNodeList mergeListing(const QList<std::any>& rows, const std::any& prepared) override;

    QelOrvaneContainerRequestPtr m_applyMetadataContainerRequest;   // GUI thread
    QelOrvaneContainerRequestPtr m_refreshMetadataContainerRequest; // GUI thread

private:
    // What the last merged listing said of each child, for the worker that compares the next.
    struct ListingBasis;

    QelOrvanePtr m_orvane;                     // GUI thread
    QelOrvaneContainerPtr m_orvaneContainer;   // GUI thread
    std::optional<QString> m_prefix;           // GUI thread
    std::optional<QString> m_policyVersioning; // GUI thread
    std::optional<qint64> m_policyQuota;       // GUI thread
    bool m_iconMade = false;                   // GUI thread
    bool m_metadataApplied = false; // GUI thread; a metadata reply since the window opened
    // The last merge's rows and the children it made of them: while the children are still
    // those, a relisting's unchanged rows need no work on the GUI thread.
    std::shared_ptr<const ListingBasis> m_listingBasis; // GUI thread; read by workers
    OrvaneNodeList m_basisChildren;                     // GUI thread
    QelOrvaneContainerPtr m_basisContainer;             // GUI thread
};
