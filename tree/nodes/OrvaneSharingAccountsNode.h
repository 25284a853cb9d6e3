#pragma once

#include "services/OrvaneTreeRootInterface.h"
#include "tree/nodes/OrvaneNode.h"

// The node whose children are the account nodes of the users who share with this user,
// listed from the authentication endpoint. Its sharingAccount is "".
//
// The OrvaneTreeRootInterface calls may come from any thread: made elsewhere they are handed
// to the GUI thread and return at once.
class OrvaneSharingAccountsNode : public OrvaneNode, public OrvaneTreeRootInterface
{
public:
    OrvaneSharingAccountsNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                              QelOrvanePtr orvane);
    ~OrvaneSharingAccountsNode() override;

    Kind kind() const override { return Kind::SharingAccounts; }
    // The storage URL prefix.
    std::optional<QString> url() override;
    // The stored name, else "sharing accounts".
    QString displayName() override;

    QelOrvanePtr orvane() const override { return m_orvane; }
    void setOrvane(const QelOrvanePtr& orvane) override;

    void setChildrenUpdatedNotificationName(const std::optional<QString>& name) override;
    void setInheritChildrenUpdatedNotificationName(bool inherit) override;
    void requestChildren() override;

    QelOrvaneRequestPtr sharingAccountsRequest() const;
    bool resetPending() const { return m_reset; }

    void sharingAccountsRequestFinished(const HttpRequestPtr& request)
    {
        listingRequestFinished(request);
    }
    void sharingAccountsRequestFailed(const HttpRequestPtr& request)
    {
        listingRequestFailed(request);
    }

protected:
    const HandlerTable& requestHandlers() const override;
    bool isListingNode() const override { return true; }
    ListingSpec listingSpec() const override;
    QelOrvaneRequestPtr listingPageRequest(const std::optional<QString>& marker) override;
    PageParser listingPageParser() const override;
    ListingPreparer listingPreparer() const override;
    bool performPendingReset() override;
    OrvaneNodeList mergeListing(const QList<std::any>& rows, const std::any& prepared) override;

private:
    void onGuiThread(std::function<void(OrvaneSharingAccountsNode&)> fn);

    QelOrvanePtr m_orvane; // GUI thread
    bool m_reset = false;  // GUI thread
};
