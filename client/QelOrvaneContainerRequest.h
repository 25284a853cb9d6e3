#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "platform/LocalFile.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneDate.h"
#include "client/QelOrvaneObject.h"
#include "client/QelOrvaneRequest.h"

// A request on one container of an account: its information, the listing of its objects and
// pseudo-directories, its creation, policy and metadata, and raw blocks sent to it. Every
// factory addresses the settings' storageURL, "/" and the container name percent-encoded, and
// carries "X-Auth-Token". A retry copy keeps containerName and starts with empty results.
class QelOrvaneContainerRequest : public QelOrvaneRequest
{
public:
    using Dictionary = QelOrvaneContainer::Dictionary;

    struct MetadataParameters
    {
        std::optional<QelOrvaneDate> until{};
        std::optional<QelOrvaneDate> ifModifiedSince{};
        std::optional<QelOrvaneDate> ifUnmodifiedSince{};
    };

    struct ListObjectsParameters
    {
        quint64 limit = 0; // 0: the service's page size
        std::optional<QString> marker{};
        std::optional<QString> prefix{}; // sent even when empty
        std::optional<QString> delimiter{};
        std::optional<QString> path{};
        std::optional<QStringList> meta{}; // joined with "," and then encoded as a whole
        bool shared = false;
        std::optional<QelOrvaneDate> until{};
        std::optional<QelOrvaneDate> ifModifiedSince{};
        std::optional<QelOrvaneDate> ifUnmodifiedSince{};
    };

    // Policy headers go out as they are; metadata names and values percent-encoded.
    struct CreateParameters
    {
        std::optional<Dictionary> policy{};
        std::optional<Dictionary> metadata{};
    };

    struct UpdateParameters
    {
        std::optional<Dictionary> policy{};
        std::optional<Dictionary> metadata{};
        bool update = false; // "?update=": merge, and the mode in which blocks are sent
    };

    QelOrvaneContainerRequest() = default;

    // storageURL, "/", the container name percent-encoded, then the query when given.
    static std::shared_ptr<QelOrvaneContainerRequest>
    storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                             const QString& containerName,
                             const std::optional<QString>& queryString);
    static std::shared_ptr<QelOrvaneContainerRequest>
    storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                             const QString& containerName);

    // HEAD, with "?until=" when a date is given and the conditional headers given.
    static std::shared_ptr<QelOrvaneContainerRequest>
    containerMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                       const MetadataParameters& parameters);
    static std::shared_ptr<QelOrvaneContainerRequest>
    containerMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName);
    // GET with "?format=xml", then limit, marker, prefix, delimiter, path, meta, shared and
    // until, in that order, each when given.
    static std::shared_ptr<QelOrvaneContainerRequest>
    listObjectsRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                 const ListObjectsParameters& parameters);
    static std::shared_ptr<QelOrvaneContainerRequest>
    listObjectsRequestWithOrvane(const QelOrvane& orvane, const QString& containerName);
    // PUT with the policy and metadata headers.
    static std::shared_ptr<QelOrvaneContainerRequest>
    createOrUpdateContainerRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                             const CreateParameters& parameters);
    static std::shared_ptr<QelOrvaneContainerRequest>
    createOrUpdateContainerRequestWithOrvane(const QelOrvane& orvane, const QString& containerName);
    // POST, "?update=" when merging, with the policy and metadata headers.
    static std::shared_ptr<QelOrvaneContainerRequest>
    updateContainerMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                             const UpdateParameters& parameters);
    static std::shared_ptr<QelOrvaneContainerRequest>
    updateContainerMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName);
    // As the metadata update, with "Content-Type: application/octet-stream" and the bytes as
    // body: one block of a hashmap upload.
    static std::shared_ptr<QelOrvaneContainerRequest>
    updateContainerDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                         const UpdateParameters& parameters,
                                         const QByteArray& data);
    // The same with the body streamed from the file when the request runs.
    static std::shared_ptr<QelOrvaneContainerRequest>
    updateContainerDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                         const UpdateParameters& parameters, const LocalFile& file);
    // The same with the object record's data as body.
    static std::shared_ptr<QelOrvaneContainerRequest>
    updateContainerDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                         const UpdateParameters& parameters,
                                         const QelOrvaneObject& object);
    // DELETE, with "?until=" when a date is given.
    static std::shared_ptr<QelOrvaneContainerRequest>
    deleteContainerRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const std::optional<QelOrvaneDate>& until = std::nullopt);

    // The container the request was built for.
    QString containerName() const { return m_containerName; }

    // --- Reply readers: numbers, texts and dates are read anew on every call ---
    quint64 objectCount() const;
    quint64 bytesUsed() const;
    quint64 blockSize() const;
    std::optional<QString> blockHash() const;
    // "X-Container-Object-Meta" decoded, then split at every ",".
    std::optional<QStringList> objectMeta() const;
    std::optional<QelOrvaneDate> untilTimestamp() const;
    std::optional<QelOrvaneDate> lastModified() const;
    // Built on the first call and then kept, even when that call came before the reply.
    const Dictionary& policy();
    const Dictionary& metadata();
    // A new record on every call named after containerName, holding the kept dictionaries.
    QelOrvaneContainerPtr container();
    // The objects and pseudo-directories of the XML listing in document order (a
    // pseudo-directory where its element starts, an object where its element ends); parsed on
    // the first call and kept. replyParsedCompletely() then tells a whole page from a cut one.
    const QList<QelOrvaneObjectPtr>& objects();

protected:
    std::shared_ptr<HttpRequest> createEmpty() const override;
    void copyConfigurationTo(HttpRequest& target) const override;

private:
    static void addPolicyAndMetadataHeaders(QelOrvaneContainerRequest& request,
                                            const std::optional<Dictionary>& policy,
                                            const std::optional<Dictionary>& metadata);
    void parseObjects();

    QString m_containerName; // set by the factory, before the request is shared

    // Cached reply results: built by the first reader, on the one handler thread.
    std::optional<Dictionary> m_policy;
    std::optional<Dictionary> m_metadata;
    std::optional<QList<QelOrvaneObjectPtr>> m_objects;
};

using QelOrvaneContainerRequestPtr = std::shared_ptr<QelOrvaneContainerRequest>;
