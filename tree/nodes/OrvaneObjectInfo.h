#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/http/HttpRequest.h"
#include "client/QelOrvaneObject.h"
#include "client/QelOrvaneObjectRequest.h"
#include "client/QelOrvaneSharingUser.h"

class OrvaneAccount;
class OrvaneNode;

// What object and pseudo-directory nodes share about their object record: the record, its
// versions, the translations the information window shows, and the three requests that
// refresh and write them. Owned by its node and used on the GUI thread only.
class OrvaneObjectInfo
{
public:
    struct Hooks
    {
        // Takes the record of a metadata reply.
        std::function<void(const QelOrvaneObjectPtr&)> setOrvaneObject;
        // Called after a successful write.
        std::function<void()> refreshInfo;
        // Called after a metadata reply was taken.
        std::function<void()> metadataTaken;
    };
    // The statuses by which a write succeeded.
    OrvaneObjectInfo(OrvaneNode& node, QList<int> applySuccessStatuses, Hooks hooks);
    ~OrvaneObjectInfo();
    OrvaneObjectInfo(const OrvaneObjectInfo&) = delete;
    OrvaneObjectInfo& operator=(const OrvaneObjectInfo&) = delete;

    const QelOrvaneObjectPtr& record() const { return m_record; }
    // Stores a record that is not the one held and translates it again; false for the same.
    bool storeRecord(const QelOrvaneObjectPtr& record);
    // Copies what a later listing may change into the held record: everything but content
    // encoding, disposition, manifest and metadata; sharing and public URI only withSharing.
    void copyListingFields(const QelOrvaneObject& from, bool withSharing);
    // What copyListingFields() copies, as values: two rows with equal fields patch a node
    // alike, so a relisting leaves the nodes of unchanged rows alone. Safe on any thread.
    struct ListingFields
    {
        bool subdir = false;
        std::optional<QString> name, hash, objectHash, UUID, contentType, version, modifiedBy,
            sharedBy, allowedTo, sharing, publicURI;
        quint64 bytes = 0;
        std::optional<qint64> lastModified, versionTimestamp; // microseconds
        bool operator==(const ListingFields&) const = default;
    };
    static ListingFields listingFields(const QelOrvaneObject& row);

    void updateModifiedBy();
    void updatePermissions();

    // The identifiers a record names that a catalog refresh should look up: the modifier
    // when the catalog does not know it, and every sharing entry's name but "" and "*".
    // Safe on any thread.
    static QStringList catalogIdentifiers(const OrvaneAccount* account,
                                          const QelOrvaneObject& record, bool onlyUnknown);

    const std::optional<QList<QelOrvaneObjectPtr>>& versions() const { return m_versions; }
    void setVersions(const std::optional<QList<QelOrvaneObjectPtr>>& versions)
    {
        m_versions = versions;
    }
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool isPublic) { m_isPublic = isPublic; }
    const std::optional<QString>& translatedModifiedBy() const { return m_translatedModifiedBy; }
    void setTranslatedModifiedBy(const std::optional<QString>& value)
    {
        m_translatedModifiedBy = value;
    }
    const QList<QelOrvaneSharingUserPtr>& translatedPermissions() const
    {
        return m_translatedPermissions;
    }
    void setTranslatedPermissions(const QList<QelOrvaneSharingUserPtr>& value)
    {
        m_translatedPermissions = value;
    }

    const QelOrvaneObjectRequestPtr& applyRequest() const { return m_applyRequest; }
    const QelOrvaneObjectRequestPtr& metadataRequest() const { return m_metadataRequest; }
    const QelOrvaneObjectRequestPtr& versionsRequest() const { return m_versionsRequest; }

    // A 2xx metadata reply was taken since the window opened: the record then holds what a
    // write without "?update=" must carry.
    bool metadataApplied() const { return m_metadataApplied; }
    void setMetadataApplied(bool applied) { m_metadataApplied = applied; }
    // A write, or the catalog lookup before it, is under way.
    bool applyInProgress() const { return m_applyRequest || m_resolving; }
    // Writes the edited sharing, public flag and metadata of the object (no "?update=").
    // Another user's object gets the public flag and metadata only, in that user's account.
    // The sharing entries are checked and their display names resolved to identifiers on a
    // worker first; refused entries are told with an alert and nothing is sent.
    void applyObjectInfo(const QString& containerName, const QString& objectName);

    // What an apply does around the shared checks of the edited entries.
    struct ApplyPlan
    {
        // Own account: the entries are checked, resolved and written into the record.
        bool withSharing = true;
        // Blocking steps on a worker once the entries are settled: a null result stops the
        // apply (the user was told), else its action runs on the GUI thread before the write.
        std::function<std::function<void(OrvaneNode&)>()> beforeWrite;
        // Builds the write on the GUI thread from the record; null stops. applyEdits turns
        // it to another user's account.
        std::function<QelOrvaneObjectRequestPtr()> buildWrite;
    };
    // Ends editing, checks and resolves the entries (on a worker when a lookup or
    // beforeWrite is needed), then starts the write. Does nothing while one is under way.
    void applyEdits(ApplyPlan plan);
    // The public flag and metadata; withSharing adds encoding, disposition, manifest and
    // the sharing text (empty for none).
    QelOrvaneObjectWriteOptions writeOptions(bool withSharing) const;

    // Opens the node's object information window: made once, refreshed when made.
    void showWindow();

    // Start the HEAD or the versions request on objectName unless one is in flight.
    void refreshMetadata(const QString& containerName, const QString& objectName);
    void refreshVersions(const QString& containerName, const QString& objectName);
    // Starts a write built by the caller unless one is in flight; false when one was.
    bool startApply(const QelOrvaneObjectRequestPtr& request);

    void objectRequestFinished(const HttpRequestPtr& request);
    void objectRequestFailed(const HttpRequestPtr& request);

    // Cancels the three requests without callbacks.
    void cancelRequests();

private:
    QelOrvaneObjectRequestPtr* fieldHolding(const HttpRequest* request);
    void startInfoRequest(QelOrvaneObjectRequestPtr& field,
                          const QelOrvaneObjectRequestPtr& request);
    void metadataReplied(const QelOrvaneObjectRequestPtr& request);
    void versionsReplied(const QelOrvaneObjectRequestPtr& request);
    // identifiers: the resolved names; untranslated: names that go out as they are.
    void write(const ApplyPlan& plan, const QList<QelOrvaneSharingUserPtr>& edited,
               const QMap<QString, QString>& identifiers, const QSet<QString>& untranslated);

    OrvaneNode& m_node; // owns this
    const QList<int> m_applySuccessStatuses;
    const Hooks m_hooks;
    QelOrvaneObjectPtr m_record;                            // GUI thread
    std::optional<QList<QelOrvaneObjectPtr>> m_versions;    // GUI thread
    bool m_isPublic = false;                                // GUI thread
    std::optional<QString> m_translatedModifiedBy;          // GUI thread
    QList<QelOrvaneSharingUserPtr> m_translatedPermissions; // GUI thread
    QelOrvaneObjectRequestPtr m_applyRequest;               // GUI thread; the write in flight
    QelOrvaneObjectRequestPtr m_metadataRequest;            // GUI thread; the HEAD in flight
    QelOrvaneObjectRequestPtr m_versionsRequest; // GUI thread; the versions GET in flight
    bool m_metadataApplied = false;              // GUI thread; since the window opened
    bool m_resolving = false;                    // GUI thread; applyEdits' worker steps
    quint64 m_resolution = 0;                    // GUI thread; the lookup whose answer counts
};
