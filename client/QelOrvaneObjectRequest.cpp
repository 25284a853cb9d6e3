#include "client/QelOrvaneObjectRequest.h"

#include "client/QelOrvaneListingQuery.h"
#include "client/QelOrvaneXmlReader.h"

namespace {

const QString kHashmapQuery = QStringLiteral("?format=xml&hashmap=");
const QString kOctetStream = QStringLiteral("application/octet-stream");

// "/container/object" percent-encoded as a whole, slashes included.
QString encodedObjectPath(const QString& containerName, const QString& objectName)
{
    return QelOrvaneRequest::encodeToPercentEscape(QLatin1Char('/') + containerName +
                                                   QLatin1Char('/') + objectName);
}

std::optional<QString> versionQuery(const QString& separator, const std::optional<QString>& version)
{
    if (!version) return std::nullopt;
    return separator + QStringLiteral("version=") +
           QelOrvaneRequest::encodeToPercentEscape(*version);
}

// The source object's path under pathHeader, then its account and, when sendVersion, its
// version.
void addSourceHeaders(HttpRequest& request, const QString& pathHeader,
                      const QelOrvaneObjectSource& source, bool sendVersion)
{
    request.addRequestHeader(
        pathHeader, encodedObjectPath(source.sourceContainerName, source.sourceObjectName));
    if (source.sourceAccount)
        request.addRequestHeader(QStringLiteral("X-Source-Account"),
                                 QelOrvaneRequest::encodeToPercentEscape(*source.sourceAccount));
    if (sendVersion && source.sourceVersion)
        request.addRequestHeader(QStringLiteral("X-Source-Version"), *source.sourceVersion);
}

quint64 isPublicOf(const std::optional<QString>& publicURI)
{
    if (!publicURI) return 0;
    return publicURI->isEmpty() ? 2 : 1;
}

// Escapes an attribute value; none when XML 1.0 cannot carry a character of it.
std::optional<QString> xmlAttributeText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            continue;
        case '<':
            escaped += QLatin1String("&lt;");
            continue;
        case '>':
            escaped += QLatin1String("&gt;");
            continue;
        case '"':
            escaped += QLatin1String("&quot;");
            continue;
        case '\'':
            escaped += QLatin1String("&apos;");
            continue;
        // A parser would fold these to spaces inside an attribute.
        case '\t':
            escaped += QLatin1String("&#9;");
            continue;
        case '\n':
            escaped += QLatin1String("&#10;");
            continue;
        case '\r':
            escaped += QLatin1String("&#13;");
            continue;
        default:
            break;
        }
        if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return std::nullopt;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            escaped += c;
            escaped += text[++i];
            continue;
        }
        if (c.isSurrogate()) return std::nullopt;
        escaped += c;
    }
    return escaped;
}

} // namespace

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::storageRequestWithMethod(
    const QString& method, const QelOrvane& orvane, const QString& containerName,
    const QString& objectName, const std::optional<QString>& queryString)
{
    const QString path = QLatin1Char('/') + encodeToPercentEscape(containerName) +
                         QLatin1Char('/') + encodeObjectNameToPercentEscape(objectName);
    auto request = createStorageRequest<QelOrvaneObjectRequest>(method, orvane, path, queryString);
    request->m_containerName = containerName;
    request->m_objectName = objectName;
    return request;
}

// --- Reading ---

void QelOrvaneObjectRequest::addReadHeaders(const ReadOptions& options, bool withRange)
{
    if (withRange) {
        addRequestRangeHeader(options.range, options.ifRangeETag);
        if (!options.ifRangeETag) addRequestRangeHeader(options.range, options.ifRangeTimestamp);
    }
    addRequestIfMatchHeader(options.ifMatch);
    addRequestIfNoneMatchHeader(options.ifNoneMatch);
    addRequestIfModifiedSinceHeader(options.ifModifiedSince);
    addRequestIfUnmodifiedSinceHeader(options.ifUnmodifiedSince);
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const ReadOptions& options)
{
    auto request =
        storageRequestWithMethod(QStringLiteral("HEAD"), orvane, containerName, objectName,
                                 versionQuery(QStringLiteral("?"), options.version));
    request->addReadHeaders(options, false);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::objectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const ReadOptions& options)
{
    auto request =
        storageRequestWithMethod(QStringLiteral("GET"), orvane, containerName, objectName,
                                 versionQuery(QStringLiteral("?"), options.version));
    request->addReadHeaders(options, true);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::objectHashmapRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const ReadOptions& options)
{
    auto request = storageRequestWithMethod(
        QStringLiteral("GET"), orvane, containerName, objectName,
        kHashmapQuery + versionQuery(QStringLiteral("&"), options.version).value_or(QString()));
    request->m_objectRequestType = QelOrvaneObjectRequestTypeHashmap;
    request->addReadHeaders(options, false);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::objectVersionsRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const ReadOptions& options)
{
    auto request = storageRequestWithMethod(QStringLiteral("GET"), orvane, containerName,
                                            objectName, QStringLiteral("?format=xml&version=list"));
    request->m_objectRequestType = QelOrvaneObjectRequestTypeVersions;
    request->addReadHeaders(options, false);
    return request;
}

// --- Writing ---

void QelOrvaneObjectRequest::addWriteConditions(const WriteOptions& options)
{
    addRequestIfMatchHeader(options.ifMatch);
    addRequestIfNoneMatchHeader(options.ifNoneMatch);
}

void QelOrvaneObjectRequest::prepareWithOptions(const WriteOptions& options,
                                                const std::optional<QString>& eTag,
                                                const std::optional<QString>& contentType)
{
    prepareObjectRequestWithETag(eTag, contentType, options.contentEncoding,
                                 options.contentDisposition, options.manifest, options.sharing,
                                 options.isPublic, options.metadata);
}

void QelOrvaneObjectRequest::prepareObjectRequestWithETag(
    const std::optional<QString>& eTag, const std::optional<QString>& contentType,
    const std::optional<QString>& contentEncoding, const std::optional<QString>& contentDisposition,
    const std::optional<QString>& manifest, const std::optional<QString>& sharing, quint64 isPublic,
    const QMap<QString, QString>& metadata)
{
    if (eTag) addRequestHeader(QStringLiteral("ETag"), *eTag);
    if (contentType) addRequestHeader(QStringLiteral("Content-Type"), *contentType);
    if (contentEncoding)
        addRequestHeader(QStringLiteral("Content-Encoding"),
                         encodeToPercentEscape(*contentEncoding));
    if (contentDisposition)
        addRequestHeader(QStringLiteral("Content-Disposition"),
                         encodeToPercentEscape(*contentDisposition));
    if (manifest)
        addRequestHeader(QStringLiteral("X-Object-Manifest"), encodeToPercentEscape(*manifest));
    if (sharing)
        addRequestHeader(QStringLiteral("X-Object-Sharing"), encodeToPercentEscape(*sharing));
    if (isPublic == 1)
        addRequestHeader(QStringLiteral("X-Object-Public"), QStringLiteral("true"));
    else if (isPublic == 2)
        addRequestHeader(QStringLiteral("X-Object-Public"), QStringLiteral("false"));
    addEncodedPrefixedHeaders(QStringLiteral("X-Object-Meta-"), metadata);
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const QByteArray& data)
{
    auto request =
        storageRequestWithMethod(QStringLiteral("PUT"), orvane, containerName, objectName);
    request->prepareWithOptions(options, options.eTag, options.contentType);
    request->setPostBody(data);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const LocalFile& file)
{
    auto request =
        storageRequestWithMethod(QStringLiteral("PUT"), orvane, containerName, objectName);
    request->prepareWithOptions(options, options.eTag, options.contentType);
    request->setPostBodyFilePath(file.path());
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QelOrvaneObject& object,
    const std::optional<QString>& ifMatch, const std::optional<QString>& ifNoneMatch)
{
    return writeObjectDataRequestWithOrvane(orvane, containerName,
                                            object.name().value_or(QString()),
                                            {
                                                .eTag = object.hash(),
                                                .contentType = object.contentType(),
                                                .contentEncoding = object.contentEncoding(),
                                                .contentDisposition = object.contentDisposition(),
                                                .manifest = object.manifest(),
                                                .sharing = object.sharing(),
                                                .isPublic = isPublicOf(object.publicURI()),
                                                .metadata = object.metadata(),
                                                .ifMatch = ifMatch,
                                                .ifNoneMatch = ifNoneMatch,
                                            },
                                            object.data());
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, quint64 blockSize, const QString& blockHash,
    const QStringList& hashes, quint64 bytes)
{
    const std::optional<QByteArray> body =
        hashmapUploadBody(objectName, bytes, blockSize, blockHash, hashes);
    if (!body) return nullptr;
    auto request = storageRequestWithMethod(QStringLiteral("PUT"), orvane, containerName,
                                            objectName, kHashmapQuery);
    request->m_objectRequestType = QelOrvaneObjectRequestTypeHashmapUpload;
    request->prepareWithOptions(options, std::nullopt, options.contentType);
    request->setPostBody(*body);
    request->addWriteConditions(options);
    return request;
}

std::optional<QByteArray> QelOrvaneObjectRequest::hashmapUploadBody(const QString& objectName,
                                                                    quint64 bytes,
                                                                    quint64 blockSize,
                                                                    const QString& blockHash,
                                                                    const QStringList& hashes)
{
    const std::optional<QString> name = xmlAttributeText(objectName);
    if (!name) return std::nullopt;
    QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><object name=\"") +
                   *name + QStringLiteral("\" bytes=\"") + QString::number(bytes) +
                   QStringLiteral("\" block_size=\"") + QString::number(blockSize) +
                   QStringLiteral("\" block_hash=\"") + blockHash + QStringLiteral("\">");
    for (const QString& hash : hashes)
        body += QStringLiteral("<hash>") + hash + QStringLiteral("</hash>");
    body += QStringLiteral("</object>");
    return body.toUtf8();
}

// --- Copy and move on the server ---

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::copyOrMoveRequest(
    const QString& method, const QelOrvane& orvane, const QString& containerName,
    const QString& objectName, const WriteOptions& options, const Destination& destination)
{
    if (objectName.isEmpty() || destination.destinationObjectName.isEmpty()) return nullptr;
    const std::optional<QString> query =
        options.contentType ? std::nullopt
                            : std::optional<QString>(QStringLiteral("?ignore_content_type="));
    auto request = storageRequestWithMethod(method, orvane, containerName, objectName, query);
    request->prepareWithOptions(options, std::nullopt, options.contentType);
    request->addRequestHeader(
        QStringLiteral("Destination"),
        encodedObjectPath(destination.destinationContainerName, destination.destinationObjectName));
    if (destination.destinationAccount)
        request->addRequestHeader(QStringLiteral("Destination-Account"),
                                  encodeToPercentEscape(*destination.destinationAccount));
    if (method == QLatin1String("COPY") && destination.sourceVersion)
        request->addRequestHeader(QStringLiteral("X-Source-Version"), *destination.sourceVersion);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::cpyObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const Destination& destination)
{
    return copyOrMoveRequest(QStringLiteral("COPY"), orvane, containerName, objectName, options,
                             destination);
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::moveObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const Destination& destination)
{
    return copyOrMoveRequest(QStringLiteral("MOVE"), orvane, containerName, objectName, options,
                             destination);
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::putFromRequest(
    const QString& fromHeader, const QelOrvane& orvane, const QString& containerName,
    const QString& objectName, const WriteOptions& options, const Source& source, bool sendVersion)
{
    if (objectName.isEmpty() || source.sourceObjectName.isEmpty()) return nullptr;
    auto request =
        storageRequestWithMethod(QStringLiteral("PUT"), orvane, containerName, objectName);
    request->prepareWithOptions(options, std::nullopt, options.contentType);
    request->addRequestHeader(QStringLiteral("Content-Length"), QStringLiteral("0"));
    addSourceHeaders(*request, fromHeader, source, sendVersion);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::cpyObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const Source& source)
{
    return putFromRequest(QStringLiteral("X-Copy-From"), orvane, containerName, objectName, options,
                          source, true);
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::moveObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const Source& source)
{
    return putFromRequest(QStringLiteral("X-Move-From"), orvane, containerName, objectName, options,
                          source, false);
}

// --- Updates by POST ---

std::shared_ptr<QelOrvaneObjectRequest>
QelOrvaneObjectRequest::updateObjectMetadataRequestWithOrvane(const QelOrvane& orvane,
                                                              const QString& containerName,
                                                              const QString& objectName,
                                                              const WriteOptions& options,
                                                              bool update)
{
    auto request = storageRequestWithMethod(QStringLiteral("POST"), orvane, containerName,
                                            objectName, updateQuery(update));
    request->prepareWithOptions(options, std::nullopt, std::nullopt);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest>
QelOrvaneObjectRequest::dataPostRequest(const QelOrvane& orvane, const QString& containerName,
                                        const QString& objectName, const WriteOptions& options,
                                        const PartialUpdate& partial, bool octetStream)
{
    auto request = storageRequestWithMethod(QStringLiteral("POST"), orvane, containerName,
                                            objectName, updateQuery(partial.update));
    request->prepareWithOptions(options, std::nullopt,
                                octetStream ? std::optional<QString>(kOctetStream) : std::nullopt);
    if (partial.contentRange)
        request->addRequestHeader(QStringLiteral("Content-Range"), *partial.contentRange);
    if (partial.bytes)
        request->addRequestHeader(QStringLiteral("X-Object-Bytes"),
                                  QString::number(*partial.bytes));
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::updateObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const PartialUpdate& partial, const QByteArray& data)
{
    auto request = dataPostRequest(orvane, containerName, objectName, options, partial, true);
    request->setPostBody(data);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::updateObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const PartialUpdate& partial, const LocalFile& file)
{
    auto request = dataPostRequest(orvane, containerName, objectName, options, partial, true);
    request->setPostBodyFilePath(file.path());
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::updateObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const WriteOptions& options, const PartialUpdate& partial, const Source& source)
{
    auto request = dataPostRequest(orvane, containerName, objectName, options, partial, false);
    addSourceHeaders(*request, QStringLiteral("X-Source-Object"), source, true);
    request->addWriteConditions(options);
    return request;
}

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::updateObjectDataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QelOrvaneObject& object,
    bool update, const std::optional<QString>& contentRange, const std::optional<QString>& ifMatch,
    const std::optional<QString>& ifNoneMatch)
{
    return updateObjectDataRequestWithOrvane(
        orvane, containerName, object.name().value_or(QString()),
        {
            .contentEncoding = object.contentEncoding(),
            .contentDisposition = object.contentDisposition(),
            .manifest = object.manifest(),
            .sharing = object.sharing(),
            .isPublic = isPublicOf(object.publicURI()),
            .metadata = object.metadata(),
            .ifMatch = ifMatch,
            .ifNoneMatch = ifNoneMatch,
        },
        {.update = update, .contentRange = contentRange, .bytes = object.bytes()}, object.data());
}

// --- Deleting ---

std::shared_ptr<QelOrvaneObjectRequest> QelOrvaneObjectRequest::deleteObjectRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const std::optional<QelOrvaneDate>& until)
{
    // An empty name would address the container itself.
    if (objectName.isEmpty()) return nullptr;
    return storageRequestWithMethod(QStringLiteral("DELETE"), orvane, containerName, objectName,
                                    QelOrvaneListingQuery::untilQuery(until));
}

// --- Reply headers ---

std::optional<QString> QelOrvaneObjectRequest::eTag() const
{
    return responseHeader(QStringLiteral("Etag"));
}

std::optional<QString> QelOrvaneObjectRequest::objectHash() const
{
    return responseHeader(QStringLiteral("X-Object-Hash"));
}

std::optional<QString> QelOrvaneObjectRequest::UUID() const
{
    return responseHeader(QStringLiteral("X-Object-UUID"));
}

quint64 QelOrvaneObjectRequest::objectContentLength() const
{
    return unsignedIntegerOfText(responseHeader(QStringLiteral("Content-Length")));
}

std::optional<QString> QelOrvaneObjectRequest::contentType() const
{
    return responseHeader(QStringLiteral("Content-Type"));
}

std::optional<QelOrvaneDate> QelOrvaneObjectRequest::lastModified() const
{
    return responseHeaderDate(QStringLiteral("Last-Modified"));
}

std::optional<QString> QelOrvaneObjectRequest::contentEncoding() const
{
    return responseHeaderDecoded(QStringLiteral("Content-Encoding"));
}

std::optional<QString> QelOrvaneObjectRequest::contentDisposition() const
{
    return responseHeaderDecoded(QStringLiteral("Content-Disposition"));
}

std::optional<QString> QelOrvaneObjectRequest::version() const
{
    return responseHeader(QStringLiteral("X-Object-Version"));
}

std::optional<QelOrvaneDate> QelOrvaneObjectRequest::versionTimestamp() const
{
    return responseHeaderDate(QStringLiteral("X-Object-Version-Timestamp"));
}

std::optional<QString> QelOrvaneObjectRequest::modifiedBy() const
{
    return responseHeader(QStringLiteral("X-Object-Modified-By"));
}

std::optional<QString> QelOrvaneObjectRequest::manifest() const
{
    return responseHeaderDecoded(QStringLiteral("X-Object-Manifest"));
}

std::optional<QString> QelOrvaneObjectRequest::sharing() const
{
    return responseHeaderDecoded(QStringLiteral("X-Object-Sharing"));
}

std::optional<QString> QelOrvaneObjectRequest::sharedBy() const
{
    return responseHeaderDecoded(QStringLiteral("X-Object-Shared-By"));
}

std::optional<QString> QelOrvaneObjectRequest::publicURI() const
{
    return responseHeader(QStringLiteral("X-Object-Public"));
}

std::optional<QString> QelOrvaneObjectRequest::allowedTo() const
{
    return responseHeader(QStringLiteral("X-Object-Allowed-To"));
}

QMap<QString, QString> QelOrvaneObjectRequest::metadata()
{
    if (!m_metadata) m_metadata = getHeadersDictionaryForPrefix(QStringLiteral("X-Object-Meta-"));
    return *m_metadata;
}

std::shared_ptr<QelOrvaneObject> QelOrvaneObjectRequest::object()
{
    auto record = QelOrvaneObject::object();
    record->setName(m_objectName);
    record->setHash(eTag());
    record->setObjectHash(objectHash());
    record->setUUID(UUID());
    record->setContentType(contentType());
    record->setContentEncoding(contentEncoding());
    record->setContentDisposition(contentDisposition());
    record->setLastModified(lastModified());
    record->setVersion(version());
    record->setVersionTimestamp(versionTimestamp());
    record->setModifiedBy(modifiedBy());
    record->setManifest(manifest());
    record->setSharing(sharing());
    record->setSharedBy(sharedBy());
    record->setPublicURI(publicURI());
    record->setMetadata(metadata());
    record->setAllowedTo(allowedTo());
    if (m_objectRequestType == QelOrvaneObjectRequestTypeData) {
        record->setBytes(objectContentLength());
        record->setData(responseData());
    } else if (m_objectRequestType == QelOrvaneObjectRequestTypeHashmap) {
        record->setBytes(bytes());
    }
    return record;
}

// --- Hashmap, missing blocks and versions ---

void QelOrvaneObjectRequest::parseReply()
{
    if (m_parsed) return;
    m_parsed = true;

    QelOrvaneXmlReader reader;
    switch (m_objectRequestType) {
    case QelOrvaneObjectRequestTypeHashmap:
        m_hashes.emplace();
        reader.setStartElementHandler(
            [this](QStringView name, const QXmlStreamAttributes& attributes) {
                if (name != QLatin1String("object")) return;
                const auto attribute = [&](const QString& key) {
                    return QelOrvaneXmlReader::attribute(attributes, key);
                };
                m_blockSize = unsignedIntegerOfText(attribute(QStringLiteral("block_size")));
                m_blockHash = attribute(QStringLiteral("block_hash"));
                m_bytes = unsignedIntegerOfText(attribute(QStringLiteral("bytes")));
            });
        reader.setEndElementHandler([this](QStringView name, const QString& text) {
            if (name == QLatin1String("hash")) m_hashes->append(text);
        });
        break;
    case QelOrvaneObjectRequestTypeHashmapUpload:
        m_hashes.emplace();
        reader.setEndElementHandler([this](QStringView name, const QString& text) {
            if (name == QLatin1String("item")) m_hashes->append(text);
        });
        break;
    case QelOrvaneObjectRequestTypeVersions: {
        m_versions.emplace();
        reader.setStartElementHandler(
            [this](QStringView name, const QXmlStreamAttributes& attributes) {
                if (name != QLatin1String("version")) return;
                m_currentObject = QelOrvaneObject::object();
                m_currentObject->setVersionTimestamp(dateOfSecondsText(
                    QelOrvaneXmlReader::attribute(attributes, QStringLiteral("timestamp"))));
            });
        reader.setEndElementHandler([this](QStringView name, const QString& text) {
            if (name != QLatin1String("version") || !m_currentObject) return;
            m_currentObject->setVersion(text);
            m_versions->append(m_currentObject);
            m_currentObject.reset();
        });
        break;
    }
    default:
        return;
    }
    parseReplyXml(reader);
}

quint64 QelOrvaneObjectRequest::blockSize()
{
    parseReply();
    return m_blockSize;
}

std::optional<QString> QelOrvaneObjectRequest::blockHash()
{
    parseReply();
    return m_blockHash;
}

quint64 QelOrvaneObjectRequest::bytes()
{
    parseReply();
    return m_bytes;
}

std::optional<QStringList> QelOrvaneObjectRequest::hashes()
{
    parseReply();
    return m_hashes;
}

std::optional<QList<std::shared_ptr<QelOrvaneObject>>> QelOrvaneObjectRequest::versions()
{
    parseReply();
    return m_versions;
}

// --- Retry copies ---

std::shared_ptr<HttpRequest> QelOrvaneObjectRequest::createEmpty() const
{
    return std::make_shared<QelOrvaneObjectRequest>();
}

void QelOrvaneObjectRequest::copyConfigurationTo(HttpRequest& target) const
{
    QelOrvaneRequest::copyConfigurationTo(target);
    auto& copy = static_cast<QelOrvaneObjectRequest&>(target);
    copy.m_objectRequestType = m_objectRequestType;
    copy.m_containerName = m_containerName;
    copy.m_objectName = m_objectName;
}
