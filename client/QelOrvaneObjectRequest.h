#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "platform/LocalFile.h"
#include "client/QelOrvaneObject.h"
#include "client/QelOrvaneRequest.h"

// The reply kind of an object request, fixed by its factory.
enum QelOrvaneObjectRequestType : quint64
{
    QelOrvaneObjectRequestTypeData = 0,          // object data or nothing; metadata in headers
    QelOrvaneObjectRequestTypeHashmap = 1,       // the hashmap XML
    QelOrvaneObjectRequestTypeVersions = 2,      // the versions XML
    QelOrvaneObjectRequestTypeHashmapUpload = 3, // on 409, the XML list of missing hashes
};

// Option structs of the object request factories. Every field has a default, so callers name
// only what they set with designated initializers; a none field adds nothing.

// Read factories. Fields a factory does not use are ignored: the HEAD and the hashmap GET
// ignore the range fields, the versions GET also ignores version. Headers are added in
// the order of the fields.
struct QelOrvaneObjectReadOptions
{
    std::optional<QString> version{};                // "?version=" (or "&version="), encoded
    std::optional<QString> range{};                  // "Range", unchanged
    std::optional<QString> ifRangeETag{};            // "If-Range", only with a range
    std::optional<QelOrvaneDate> ifRangeTimestamp{}; // "If-Range" as an HTTP date
    std::optional<QString> ifMatch{};
    std::optional<QString> ifNoneMatch{};
    std::optional<QelOrvaneDate> ifModifiedSince{};
    std::optional<QelOrvaneDate> ifUnmodifiedSince{};
};

// The object headers of the write factories, then their conditional variants. Factories
// that send no ETag or no content type ignore those fields.
struct QelOrvaneObjectWriteOptions
{
    std::optional<QString> eTag{};
    std::optional<QString> contentType{};
    std::optional<QString> contentEncoding{};
    std::optional<QString> contentDisposition{};
    std::optional<QString> manifest{};
    std::optional<QString> sharing{};
    quint64 isPublic = 0; // 0 unchanged, 1 public, 2 private
    QMap<QString, QString> metadata{};
    std::optional<QString> ifMatch{};
    std::optional<QString> ifNoneMatch{};
};

// Where a COPY or MOVE sent to the source object puts it.
struct QelOrvaneObjectDestination
{
    QString destinationContainerName{};
    QString destinationObjectName{};
    std::optional<QString> destinationAccount{}; // "Destination-Account"
    std::optional<QString> sourceVersion{};      // "X-Source-Version", copy only
};

// The source of a PUT made at the destination ("X-Copy-From" / "X-Move-From") or of a
// POST that takes its data from another object ("X-Source-Object").
struct QelOrvaneObjectSource
{
    QString sourceContainerName{};
    QString sourceObjectName{};
    std::optional<QString> sourceAccount{}; // "X-Source-Account"
    std::optional<QString> sourceVersion{}; // "X-Source-Version", not for a move
};

// A partial update by POST.
struct QelOrvaneObjectPartialUpdate
{
    bool update = false;                   // "?update="
    std::optional<QString> contentRange{}; // "Content-Range", unchanged
    std::optional<quint64> bytes{};        // "X-Object-Bytes"
};

// A request on one object of a container. The factories return configured requests that are
// not started; the long selector families map onto a few functions with option structs
// (fill them with designated initializers; a none field adds nothing):
//   objectDataRequestWithOrvane(orvane, "c", "o", {.version = v, .range = "bytes=0-3"})
//   writeObjectDataRequestWithOrvane(orvane, "c", "o", {.contentType = type}, data)
// Readers are valid after completion and are used by the one handler that received it.
class QelOrvaneObjectRequest : public QelOrvaneRequest
{
public:
    using ReadOptions = QelOrvaneObjectReadOptions;
    using WriteOptions = QelOrvaneObjectWriteOptions;
    using Destination = QelOrvaneObjectDestination;
    using Source = QelOrvaneObjectSource;
    using PartialUpdate = QelOrvaneObjectPartialUpdate;

    QelOrvaneObjectRequest() = default;

    // URL: storageURL, "/", container encoded, "/", object name encoded keeping "/", query.
    static std::shared_ptr<QelOrvaneObjectRequest>
    storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                             const QString& containerName, const QString& objectName,
                             const std::optional<QString>& queryString = std::nullopt);

    // --- Reading ---
    static std::shared_ptr<QelOrvaneObjectRequest>
    objectMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                    const QString& objectName, const ReadOptions& options = {});
    static std::shared_ptr<QelOrvaneObjectRequest>
    objectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                const QString& objectName, const ReadOptions& options = {});
    // "?format=xml&hashmap=", kind Hashmap.
    static std::shared_ptr<QelOrvaneObjectRequest>
    objectHashmapRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                   const QString& objectName, const ReadOptions& options = {});
    // "?format=xml&version=list", kind Versions.
    static std::shared_ptr<QelOrvaneObjectRequest>
    objectVersionsRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                    const QString& objectName, const ReadOptions& options = {});

    // --- Writing ---
    // PUT with the given bytes as body.
    static std::shared_ptr<QelOrvaneObjectRequest>
    writeObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QString& objectName, const WriteOptions& options,
                                     const QByteArray& data);
    // PUT whose body is streamed from the file when the request is sent.
    static std::shared_ptr<QelOrvaneObjectRequest>
    writeObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QString& objectName, const WriteOptions& options,
                                     const LocalFile& file);
    // PUT from a record: its name, hash as ETag, headers and data; publicURI none, empty or
    // other gives isPublic 0, 2 or 1.
    static std::shared_ptr<QelOrvaneObjectRequest>
    writeObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QelOrvaneObject& object,
                                     const std::optional<QString>& ifMatch = std::nullopt,
                                     const std::optional<QString>& ifNoneMatch = std::nullopt);
    // The hashmap upload: PUT "?format=xml&hashmap=" with the hashmap XML as body, kind
    // HashmapUpload; no ETag. Null when the object name holds a control character other than
    // TAB, LF or CR (XML cannot carry it).
    static std::shared_ptr<QelOrvaneObjectRequest>
    writeObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QString& objectName, const WriteOptions& options,
                                     quint64 blockSize, const QString& blockHash,
                                     const QStringList& hashes, quint64 bytes);
    // The hashmap XML body, byte for byte; none for a name XML cannot carry.
    static std::optional<QByteArray> hashmapUploadBody(const QString& objectName, quint64 bytes,
                                                       quint64 blockSize, const QString& blockHash,
                                                       const QStringList& hashes);

    // --- Copy and move on the server (no ETag; "?ignore_content_type=" without a type) ---
    // Null when the source or the destination object name is empty: the address would be
    // the container itself.
    // COPY / MOVE to the source's address with "Destination".
    static std::shared_ptr<QelOrvaneObjectRequest>
    cpyObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                   const QString& objectName, const WriteOptions& options,
                                   const Destination& destination);
    static std::shared_ptr<QelOrvaneObjectRequest>
    moveObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                    const QString& objectName, const WriteOptions& options,
                                    const Destination& destination);
    // PUT at the destination (containerName/objectName) with "X-Copy-From" / "X-Move-From".
    static std::shared_ptr<QelOrvaneObjectRequest>
    cpyObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                   const QString& objectName, const WriteOptions& options,
                                   const Source& source);
    static std::shared_ptr<QelOrvaneObjectRequest>
    moveObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                    const QString& objectName, const WriteOptions& options,
                                    const Source& source);

    // --- Updates by POST ---
    // Metadata, sharing and public access; no body, no ETag or content type.
    static std::shared_ptr<QelOrvaneObjectRequest>
    updateObjectMetadataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                          const QString& objectName, const WriteOptions& options,
                                          bool update);
    // Data POSTs: content type "application/octet-stream", no ETag.
    static std::shared_ptr<QelOrvaneObjectRequest>
    updateObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                      const QString& objectName, const WriteOptions& options,
                                      const PartialUpdate& partial, const QByteArray& data);
    static std::shared_ptr<QelOrvaneObjectRequest>
    updateObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                      const QString& objectName, const WriteOptions& options,
                                      const PartialUpdate& partial, const LocalFile& file);
    // Data taken from another object: no body and no content type.
    static std::shared_ptr<QelOrvaneObjectRequest>
    updateObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                      const QString& objectName, const WriteOptions& options,
                                      const PartialUpdate& partial, const Source& source);
    // From a record: its name, headers, bytes as "X-Object-Bytes" and data.
    static std::shared_ptr<QelOrvaneObjectRequest>
    updateObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                      const QelOrvaneObject& object, bool update,
                                      const std::optional<QString>& contentRange,
                                      const std::optional<QString>& ifMatch = std::nullopt,
                                      const std::optional<QString>& ifNoneMatch = std::nullopt);

    // --- Deleting ---
    // "?until=" with the whole seconds since 1970 when a date is given. Null for an empty
    // object name, which would address (and delete) the container.
    static std::shared_ptr<QelOrvaneObjectRequest>
    deleteObjectRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                  const QString& objectName,
                                  const std::optional<QelOrvaneDate>& until = std::nullopt);

    // Adds the object headers in this order, each only when present: "ETag", "Content-Type",
    // "Content-Encoding", "Content-Disposition", "X-Object-Manifest", "X-Object-Sharing"
    // (all but the first two percent-encoded), "X-Object-Public", "X-Object-Meta-<key>".
    void prepareObjectRequestWithETag(const std::optional<QString>& eTag,
                                      const std::optional<QString>& contentType,
                                      const std::optional<QString>& contentEncoding,
                                      const std::optional<QString>& contentDisposition,
                                      const std::optional<QString>& manifest,
                                      const std::optional<QString>& sharing, quint64 isPublic,
                                      const QMap<QString, QString>& metadata);

    quint64 objectRequestType() const { return m_objectRequestType; }
    void setObjectRequestType(quint64 type) { m_objectRequestType = type; }
    QString containerName() const { return m_containerName; }
    void setContainerName(const QString& containerName) { m_containerName = containerName; }
    QString objectName() const { return m_objectName; }
    void setObjectName(const QString& objectName) { m_objectName = objectName; }
    // The version record being read while a versions reply is parsed; none otherwise.
    std::shared_ptr<QelOrvaneObject> currentObject() const { return m_currentObject; }
    void setCurrentObject(const std::shared_ptr<QelOrvaneObject>& object)
    {
        m_currentObject = object;
    }

    // --- Reply headers (read anew on each call; none when absent) ---
    std::optional<QString> eTag() const;
    std::optional<QString> objectHash() const;
    std::optional<QString> UUID() const;
    quint64 objectContentLength() const; // 0 when absent or not a number
    std::optional<QString> contentType() const;
    std::optional<QelOrvaneDate> lastModified() const;
    std::optional<QString> contentEncoding() const;    // decoded
    std::optional<QString> contentDisposition() const; // decoded
    std::optional<QString> version() const;
    std::optional<QelOrvaneDate> versionTimestamp() const;
    std::optional<QString> modifiedBy() const;
    std::optional<QString> manifest() const; // decoded
    std::optional<QString> sharing() const;  // decoded
    std::optional<QString> sharedBy() const; // decoded
    std::optional<QString> publicURI() const;
    std::optional<QString> allowedTo() const;
    // The "X-Object-Meta-" headers; built on the first call and kept.
    QMap<QString, QString> metadata();
    QByteArray data() const { return responseData(); }
    // A new record from the reply; its name is objectName().
    std::shared_ptr<QelOrvaneObject> object();

    // --- Hashmap, missing blocks and versions (one parse per request) ---
    quint64 blockSize();
    std::optional<QString> blockHash();
    quint64 bytes();
    // Kind Hashmap: the block hashes in order; kind HashmapUpload: the hashes the service
    // lacks. None for the other kinds.
    std::optional<QStringList> hashes();
    // Kind Versions: one record per version with version and versionTimestamp. None for
    // the other kinds.
    std::optional<QList<std::shared_ptr<QelOrvaneObject>>> versions();

protected:
    std::shared_ptr<HttpRequest> createEmpty() const override;
    void copyConfigurationTo(HttpRequest& target) const override;

private:
    static std::shared_ptr<QelOrvaneObjectRequest>
    copyOrMoveRequest(const QString& method, const QelOrvane& orvane, const QString& containerName,
                      const QString& objectName, const WriteOptions& options,
                      const Destination& destination);
    static std::shared_ptr<QelOrvaneObjectRequest>
    putFromRequest(const QString& fromHeader, const QelOrvane& orvane, const QString& containerName,
                   const QString& objectName, const WriteOptions& options, const Source& source,
                   bool sendVersion);
    static std::shared_ptr<QelOrvaneObjectRequest>
    dataPostRequest(const QelOrvane& orvane, const QString& containerName,
                    const QString& objectName, const WriteOptions& options,
                    const PartialUpdate& partial, bool octetStream);
    void addReadHeaders(const ReadOptions& options, bool withRange);
    void addWriteConditions(const WriteOptions& options);
    // prepareObjectRequestWithETag() with the given ETag and type and the rest from options.
    void prepareWithOptions(const WriteOptions& options, const std::optional<QString>& eTag,
                            const std::optional<QString>& contentType);
    void parseReply();

    // Recorded by the factory; carried into a retry copy.
    quint64 m_objectRequestType = QelOrvaneObjectRequestTypeData;
    QString m_containerName;
    QString m_objectName;

    // Parsed from the reply on first use; not carried into a copy. One handler thread.
    std::optional<QMap<QString, QString>> m_metadata;
    bool m_parsed = false;
    quint64 m_blockSize = 0;
    std::optional<QString> m_blockHash;
    quint64 m_bytes = 0;
    std::optional<QStringList> m_hashes;
    std::optional<QList<std::shared_ptr<QelOrvaneObject>>> m_versions;
    std::shared_ptr<QelOrvaneObject> m_currentObject;
};

using QelOrvaneObjectRequestPtr = std::shared_ptr<QelOrvaneObjectRequest>;
