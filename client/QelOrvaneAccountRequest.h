#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvaneAccount.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneDate.h"
#include "client/QelOrvaneRequest.h"

// A request on a whole account: its information, the listing of its containers and the
// writing of its groups and metadata. Every factory addresses the settings' storageURL and
// carries "X-Auth-Token"; a retry copy starts with empty parsed results.
class QelOrvaneAccountRequest : public QelOrvaneRequest
{
public:
    using Groups = QelOrvaneAccount::Groups;
    using Dictionary = QelOrvaneAccount::Dictionary;

    struct MetadataParameters
    {
        std::optional<QelOrvaneDate> until{};
        std::optional<QelOrvaneDate> ifModifiedSince{};
        std::optional<QelOrvaneDate> ifUnmodifiedSince{};
    };

    struct ListContainersParameters
    {
        quint64 limit = 0; // 0: the service's page size
        std::optional<QString> marker{};
        bool shared = false;
        std::optional<QelOrvaneDate> until{};
        std::optional<QelOrvaneDate> ifModifiedSince{};
        std::optional<QelOrvaneDate> ifUnmodifiedSince{};
    };

    struct UpdateMetadataParameters
    {
        std::optional<Groups> groups{};
        std::optional<Dictionary> metadata{};
        bool update = false; // merge instead of replace
    };

    QelOrvaneAccountRequest() = default;

    // storageURL followed by the query when given.
    static std::shared_ptr<QelOrvaneAccountRequest>
    storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                             const std::optional<QString>& queryString);
    static std::shared_ptr<QelOrvaneAccountRequest>
    storageRequestWithMethod(const QString& method, const QelOrvane& orvane);

    // HEAD, with "?until=" when a date is given and the conditional headers given.
    static std::shared_ptr<QelOrvaneAccountRequest>
    accountMetadataRequestWithOrvane(const QelOrvane& orvane, const MetadataParameters& parameters);
    static std::shared_ptr<QelOrvaneAccountRequest>
    accountMetadataRequestWithOrvane(const QelOrvane& orvane);
    // GET with "?format=xml", then limit, marker, shared and until, each when given.
    static std::shared_ptr<QelOrvaneAccountRequest>
    listContainersRequestWithOrvane(const QelOrvane& orvane,
                                    const ListContainersParameters& parameters);
    static std::shared_ptr<QelOrvaneAccountRequest>
    listContainersRequestWithOrvane(const QelOrvane& orvane);
    // POST, "?update=" when merging; one header per group (members joined by ",") and per
    // metadata entry, names and values percent-encoded.
    static std::shared_ptr<QelOrvaneAccountRequest>
    updateAccountMetadataRequestWithOrvane(const QelOrvane& orvane,
                                           const UpdateMetadataParameters& parameters);
    static std::shared_ptr<QelOrvaneAccountRequest>
    updateAccountMetadataRequestWithOrvane(const QelOrvane& orvane);

    // --- Reply readers: numbers and dates are read anew on every call ---
    quint64 containerCount() const;
    quint64 bytesUsed() const;
    std::optional<QelOrvaneDate> untilTimestamp() const;
    std::optional<QelOrvaneDate> lastModified() const;
    // Built on the first call and then kept, even when that call came before the reply.
    const Groups& groups();
    const Dictionary& policy();
    const Dictionary& metadata();
    // A new record on every call, holding the kept dictionaries; its name stays none.
    QelOrvaneAccountPtr account();
    // The containers of the XML listing in document order; parsed on the first call and kept.
    // replyParsedCompletely() then tells a whole listing from a cut-short one.
    const QList<QelOrvaneContainerPtr>& containers();

protected:
    std::shared_ptr<HttpRequest> createEmpty() const override;

private:
    void parseContainers();

    // Cached reply results: built by the first reader, on the one handler thread.
    std::optional<Groups> m_groups;
    std::optional<Dictionary> m_policy;
    std::optional<Dictionary> m_metadata;
    std::optional<QList<QelOrvaneContainerPtr>> m_containers;
};

using QelOrvaneAccountRequestPtr = std::shared_ptr<QelOrvaneAccountRequest>;
