#pragma once

#include <QMap>
#include <QStringList>

#include "client/QelOrvaneAccountRequest.h"
#include "services/OrvaneTreeRootInterface.h"
#include "tree/nodes/OrvaneNode.h"

// The node of one account: its children are the account's container nodes. Serves the own
// account, "shared by me" (shared) and another user's account (sharingAccount). Holds the
// account's metadata record and edits its groups.
//
// The OrvaneTreeRootInterface calls may come from any thread: made elsewhere they are handed
// to the GUI thread and return at once.
class OrvaneAccountNode : public OrvaneNode, public OrvaneTreeRootInterface
{
public:
    using Groups = QMap<QString, QStringList>;

    // Posted (sender the node, GUI thread) whenever translatedGroups is replaced.
    static inline const QString kGroupsUpdatedNotificationName =
        QStringLiteral("OrvaneAccountNodeGroupsUpdated");

    OrvaneAccountNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane);
    ~OrvaneAccountNode() override;

    Kind kind() const override { return Kind::Account; }
    // The storage URL of the sharing account, or the own one; "?shared" in shared mode.
    std::optional<QString> url() override;
    static QString urlFor(const QString& storageURL, bool shared);
    // The stored name; else "account" for the own account, else the sharing user's display
    // name (the identifier when the catalog has none).
    QString displayName() override;
    QIcon icon() override;

    QelOrvanePtr orvane() const override { return m_orvane; }
    // New settings (by identity): the url is cleared, the requests cancelled and the node
    // reset at its next children() call.
    void setOrvane(const QelOrvanePtr& orvane) override;
    QelOrvaneAccountPtr orvaneAccount() const override { return m_orvaneAccount; }
    // A new record also translates the groups again.
    void setOrvaneAccount(const QelOrvaneAccountPtr& orvaneAccount);

    // OrvaneTreeRootInterface, from any thread.
    void setChildrenUpdatedNotificationName(const std::optional<QString>& name) override;
    void setInheritChildrenUpdatedNotificationName(bool inherit) override;
    void requestChildren() override;
    // The account metadata HEAD, unless one is in flight.
    void refreshInfo() override;

    QelOrvaneAccountRequestPtr accountRequest() const;
    const QelOrvaneAccountRequestPtr& applyMetadataAccountRequest() const
    {
        return m_applyMetadataAccountRequest;
    }
    const QelOrvaneAccountRequestPtr& refreshMetadataAccountRequest() const
    {
        return m_refreshMetadataAccountRequest;
    }
    bool resetPending() const { return m_reset; }

    // Group name to its members' display names; what the groups editor shows and edits.
    const Groups& translatedGroups() const { return m_translatedGroups; }
    // An edit while a translation runs is kept: the translation, when it lands, takes the
    // groups the edit changed from it.
    void setTranslatedGroups(const Groups& groups);
    // The record's groups are shown with names, so an apply sends what the user saw.
    bool groupsTranslated() const { return m_orvaneAccount && !m_translationBase; }
    // Translates the record's groups: the catalog refresh runs on a worker, the result is
    // stored on the GUI thread.
    void updateGroups();
    // Validates translatedGroups, resolves display names to identifiers on a worker and
    // writes the groups with the record's metadata. Nothing while a write or resolution runs
    // or while the node holds no record; before its groups are translated, the apply waits
    // for the translation to land (a relisting may start one at any moment).
    void applyInfo();
    // A write or its resolution is under way.
    bool applyInProgress() const;
    // Group names are never empty and hold none of " -_~,;".
    static bool isValidGroupName(const QString& name);

    void accountRequestFinished(const HttpRequestPtr& request) { listingRequestFinished(request); }
    void accountRequestFailed(const HttpRequestPtr& request) { listingRequestFailed(request); }
    void accountMetadataRequestFinished(const HttpRequestPtr& request);
    void accountMetadataRequestFailed(const HttpRequestPtr& request);

protected:
    const HandlerTable& requestHandlers() const override;
    bool isListingNode() const override { return true; }
    ListingSpec listingSpec() const override;
    QelOrvaneRequestPtr listingPageRequest(const std::optional<QString>& marker) override;
    PageParser listingPageParser() const override;
    RowKey listingRowKey() const override;
    bool performPendingReset() override;
    void listingPageArrived(const ListingPage& page) override;
    OrvaneNodeList mergeListing(const QList<std::any>& rows, const std::any& prepared) override;

private:
    // Runs on the GUI thread now or later; fn holds the node weakly.
    void onGuiThread(std::function<void(OrvaneAccountNode&)> fn);
    void cancelMetadataRequests();
    void storeTranslatedGroups(const Groups& groups);
    // refreshKnown: the catalog is asked for every member, not only the unknown ones.
    void translateGroups(bool refreshKnown);
    void startApply(const Groups& groups);
    void applyAfterTranslation();

    QelOrvanePtr m_orvane;                                      // GUI thread
    QelOrvaneAccountPtr m_orvaneAccount;                        // GUI thread
    QelOrvaneAccountRequestPtr m_applyMetadataAccountRequest;   // GUI thread
    QelOrvaneAccountRequestPtr m_refreshMetadataAccountRequest; // GUI thread
    bool m_reset = false;                                       // GUI thread
    Groups m_translatedGroups;                                  // GUI thread
    quint64 m_groupsGeneration = 0;                             // GUI thread; newest updateGroups
    // GUI thread; while a translation runs, the groups shown when it started.
    std::optional<Groups> m_translationBase;
    bool m_applyAfterTranslation = false; // GUI thread; an apply waiting for the names
    bool m_resolving = false;             // GUI thread; applyInfo's lookup
    quint64 m_resolution = 0;             // GUI thread; the lookup whose answer counts
    bool m_iconMade = false;              // GUI thread
};
