/*
 * Builds the HTTP requests that read, list, create, update and delete one storage container, and
 * turns the replies into records. The factories lead into storageRequestWithMethod, which makes
 * the URL and remembers the container name, and then add headers or a body. Once the reply is in,
 * most readers work from its headers, while objects() runs the XML body through ObjectListParser.
 * The policy, the metadata and the object list are cached in the request on first use, so these
 * readers belong after the reply has arrived.
 */
#include "client/QelOrvaneContainerRequest.h"

#include <array>
#include <utility>

#include <QXmlStreamAttributes>

#include "client/QelOrvaneListingQuery.h"
#include "client/QelOrvaneXmlReader.h"

namespace {

// Both prefixes serve in two directions: they go before the keys of a request, and they select the
// reply headers that policy() and metadata() collect.
const QString kPolicyPrefix = QStringLiteral("X-Container-Policy-");
const QString kMetaPrefix = QStringLiteral("X-Container-Meta-");

enum class ObjectField
{
    None,
    Object,
    Name,
    Hash,
    ObjectHash,
    UUID,
    Bytes,
    ContentType,
    LastModified,
    Version,
    VersionTimestamp,
    ModifiedBy,
    Sharing,
    SharedBy,
    Public,
    AllowedTo,
};

// Maps an element name to the field it fills. The match is exact and case-sensitive, and an
// unknown name gives None, which makes end() skip the element.
ObjectField objectFieldOf(QStringView name)
{
    // The views point at string literals, which live as long as the program, so a static table may
    // keep them. The array size has to grow with the list, or an added entry does not compile.
    static const std::array<std::pair<QStringView, ObjectField>, 15> kFields = {{
        {u"object", ObjectField::Object},
        {u"name", ObjectField::Name},
        {u"hash", ObjectField::Hash},
        {u"x_object_hash", ObjectField::ObjectHash},
        {u"x_object_uuid", ObjectField::UUID},
        {u"bytes", ObjectField::Bytes},
        {u"content_type", ObjectField::ContentType},
        {u"last_modified", ObjectField::LastModified},
        {u"x_object_version", ObjectField::Version},
        {u"x_object_version_timestamp", ObjectField::VersionTimestamp},
        {u"x_object_modified_by", ObjectField::ModifiedBy},
        {u"x_object_sharing", ObjectField::Sharing},
        {u"x_object_shared_by", ObjectField::SharedBy},
        {u"x_object_public", ObjectField::Public},
        {u"x_object_allowed_to", ObjectField::AllowedTo},
    }};
    for (const auto& [fieldName, field] : kFields)
        if (name == fieldName) return field;
    return ObjectField::None;
}

// The state of one object-listing parse.
class ObjectListParser
{
public:
    // The list is held by reference and must outlive the parser; parseObjects() passes the one
    // inside m_objects.
    explicit ObjectListParser(QList<QelOrvaneObjectPtr>& objects) : m_objects(objects) {}

    // A subdir is complete at its start tag, because its name is an attribute, and is appended at
    // once. An object gets its values from child elements, so it is only begun here and appended
    // by end().
    void start(QStringView name, const QXmlStreamAttributes& attributes)
    {
        if (name == u"object") {
            // A fresh record per object keeps the values of one object from showing up in the next
            // when the next lacks an element.
            m_current = QelOrvaneObject::object();
        } else if (name == u"subdir") {
            auto subdir = QelOrvaneObject::subdirWithName(QString());
            subdir->setName(QelOrvaneXmlReader::attribute(attributes, QStringLiteral("name")));
            m_objects.append(std::move(subdir));
        }
    }

    // Fills the open object as each child element closes, so the order of the children does not
    // matter. For example, name "a", bytes "5" and then the closing object tag append one record
    // with those two values. An object whose end tag is not reached stays out of the list.
    void end(QStringView name, const QString& text)
    {
        const ObjectField field = objectFieldOf(name);
        // Known names can also close while no object is open, such as a name element elsewhere in
        // the document. They are skipped, since m_current is null then and must not be
        // dereferenced.
        if (field == ObjectField::None || !m_current) return;
        QelOrvaneObject& object = *m_current;
        switch (field) {
        case ObjectField::None:
            break;
        case ObjectField::Object:
            // The list takes over the record, and the emptied pointer makes further elements be
            // skipped until the next object starts.
            m_objects.append(std::move(m_current));
            m_current.reset();
            break;
        case ObjectField::Name:
            object.setName(text);
            break;
        case ObjectField::Hash:
            object.setHash(text);
            break;
        case ObjectField::ObjectHash:
            object.setObjectHash(text);
            break;
        case ObjectField::UUID:
            object.setUUID(text);
            break;
        case ObjectField::Bytes:
            object.setBytes(QelOrvaneRequest::unsignedIntegerOfText(text));
            break;
        case ObjectField::ContentType:
            object.setContentType(text);
            break;
        case ObjectField::LastModified:
            // The two dates of an object arrive in different forms: this one as a listing
            // timestamp, the version time below as seconds. Their converters are not
            // interchangeable.
            object.setLastModified(QelOrvaneRequest::dateOfListingTimestamp(text));
            break;
        case ObjectField::Version:
            object.setVersion(text);
            break;
        case ObjectField::VersionTimestamp:
            object.setVersionTimestamp(QelOrvaneRequest::dateOfSecondsText(text));
            break;
        case ObjectField::ModifiedBy:
            object.setModifiedBy(text);
            break;
        case ObjectField::Sharing:
            object.setSharing(text);
            break;
        case ObjectField::SharedBy:
            object.setSharedBy(text);
            break;
        case ObjectField::Public:
            object.setPublicURI(text);
            break;
        case ObjectField::AllowedTo:
            object.setAllowedTo(text);
            break;
        }
    }

private:
    QList<QelOrvaneObjectPtr>& m_objects;
    // Set from the start of an object element to its end and null otherwise.
    QelOrvaneObjectPtr m_current;
};

} // namespace

// The other factories come through here. The name is encoded before it is joined to the path, so a
// container called "a/b" travels as "/a%2Fb" and stays one path segment.
std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                                                    const QString& containerName,
                                                    const std::optional<QString>& queryString)
{
    auto request = createStorageRequest<QelOrvaneContainerRequest>(
        method, orvane, QLatin1Char('/') + encodeToPercentEscape(containerName), queryString);
    // Kept unescaped, because container() copies it into the record and copyConfigurationTo()
    // hands it to a retry copy.
    request->m_containerName = containerName;
    return request;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                                                    const QString& containerName)
{
    return storageRequestWithMethod(method, orvane, containerName, std::nullopt);
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::containerMetadataRequestWithOrvane(const QelOrvane& orvane,
                                                              const QString& containerName,
                                                              const MetadataParameters& parameters)
{
    // untilQuery gives none without a date, and the HEAD then goes to the plain container URL.
    auto request = storageRequestWithMethod(QStringLiteral("HEAD"), orvane, containerName,
                                            QelOrvaneListingQuery::untilQuery(parameters.until));
    request->addRequestIfModifiedSinceHeader(parameters.ifModifiedSince);
    request->addRequestIfUnmodifiedSinceHeader(parameters.ifUnmodifiedSince);
    return request;
}

// Collects the query first, since the URL is fixed when the request is created. A limit of 100,
// the prefix "a/b" and shared give "?format=xml&limit=100&prefix=a%2Fb&shared=".
std::shared_ptr<QelOrvaneContainerRequest> QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const ListObjectsParameters& parameters)
{
    QelOrvaneListingQuery query;
    query.addLimit(parameters.limit);
    query.addValue(u"marker", parameters.marker);
    query.addValue(u"prefix", parameters.prefix);
    query.addValue(u"delimiter", parameters.delimiter);
    query.addValue(u"path", parameters.path);
    // A list that is given but empty joins to an empty text and still sends "&meta="; only an
    // absent list leaves the key out.
    if (parameters.meta) query.addValue(u"meta", parameters.meta->join(QLatin1Char(',')));
    query.addFlag(u"shared", parameters.shared);
    query.addUntil(parameters.until);
    auto request =
        storageRequestWithMethod(QStringLiteral("GET"), orvane, containerName, query.text());
    request->addRequestIfModifiedSinceHeader(parameters.ifModifiedSince);
    request->addRequestIfUnmodifiedSinceHeader(parameters.ifUnmodifiedSince);
    return request;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::createOrUpdateContainerRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const CreateParameters& parameters)
{
    auto request = storageRequestWithMethod(QStringLiteral("PUT"), orvane, containerName);
    addPolicyAndMetadataHeaders(*request, parameters.policy, parameters.metadata);
    return request;
}

// Also the first step of the data uploads below, which add a content type and a body to the
// request made here.
std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::updateContainerMetadataRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const UpdateParameters& parameters)
{
    auto request = storageRequestWithMethod(QStringLiteral("POST"), orvane, containerName,
                                            updateQuery(parameters.update));
    addPolicyAndMetadataHeaders(*request, parameters.policy, parameters.metadata);
    return request;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(const QelOrvane& orvane,
                                                                const QString& containerName,
                                                                const UpdateParameters& parameters,
                                                                const QByteArray& data)
{
    auto request = updateContainerMetadataRequestWithOrvane(orvane, containerName, parameters);
    request->addRequestHeader(QStringLiteral("Content-Type"),
                              QStringLiteral("application/octet-stream"));
    request->setPostBody(data);
    return request;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(const QelOrvane& orvane,
                                                                const QString& containerName,
                                                                const UpdateParameters& parameters,
                                                                const LocalFile& file)
{
    auto request = updateContainerMetadataRequestWithOrvane(orvane, containerName, parameters);
    request->addRequestHeader(QStringLiteral("Content-Type"),
                              QStringLiteral("application/octet-stream"));
    // Only the path is handed over here. The file is read when the request runs, so it has to
    // remain in place until then.
    request->setPostBodyFilePath(file.path());
    return request;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(const QelOrvane& orvane,
                                                                const QString& containerName,
                                                                const UpdateParameters& parameters,
                                                                const QelOrvaneObject& object)
{
    // data() returns a copy taken under the record's lock, so a later setData() on the record does
    // not reach this request.
    return updateContainerDataRequestWithOrvane(orvane, containerName, parameters, object.data());
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::deleteContainerRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName,
    const std::optional<QelOrvaneDate>& until)
{
    return storageRequestWithMethod(QStringLiteral("DELETE"), orvane, containerName,
                                    QelOrvaneListingQuery::untilQuery(until));
}

// Shared by the PUT and POST factories. A policy that is absent or empty adds no header; a policy
// key "k" with value "v" becomes "X-Container-Policy-k: v".
void QelOrvaneContainerRequest::addPolicyAndMetadataHeaders(
    QelOrvaneContainerRequest& request, const std::optional<Dictionary>& policy,
    const std::optional<Dictionary>& metadata)
{
    if (policy) {
        for (auto it = policy->cbegin(); it != policy->cend(); ++it)
            request.addRequestHeader(kPolicyPrefix + it.key(), it.value());
    }
    if (metadata) request.addEncodedPrefixedHeaders(kMetaPrefix, *metadata);
}

quint64 QelOrvaneContainerRequest::objectCount() const
{
    // The same conversion reads an object's bytes in the listing, so both sources treat number
    // text alike.
    return unsignedIntegerOfText(responseHeader(QStringLiteral("X-Container-Object-Count")));
}

quint64 QelOrvaneContainerRequest::bytesUsed() const
{
    return unsignedIntegerOfText(responseHeader(QStringLiteral("X-Container-Bytes-Used")));
}

quint64 QelOrvaneContainerRequest::blockSize() const
{
    return unsignedIntegerOfText(responseHeader(QStringLiteral("X-Container-Block-Size")));
}

std::optional<QString> QelOrvaneContainerRequest::blockHash() const
{
    return responseHeader(QStringLiteral("X-Container-Block-Hash"));
}

// None means that the header is missing. A header that is present but empty gives a list with one
// empty string, because split() keeps empty parts.
std::optional<QStringList> QelOrvaneContainerRequest::objectMeta() const
{
    const auto decoded = responseHeaderDecoded(QStringLiteral("X-Container-Object-Meta"));
    if (!decoded) return std::nullopt;
    return decoded->split(QLatin1Char(','));
}

std::optional<QelOrvaneDate> QelOrvaneContainerRequest::untilTimestamp() const
{
    return responseHeaderDate(QStringLiteral("X-Container-Until-Timestamp"));
}

std::optional<QelOrvaneDate> QelOrvaneContainerRequest::lastModified() const
{
    return responseHeaderDate(QStringLiteral("Last-Modified"));
}

// The reference points into m_policy, which is not reset once filled, so it stays valid as long as
// the request. An empty result is cached as well and is not looked up again.
const QelOrvaneContainerRequest::Dictionary& QelOrvaneContainerRequest::policy()
{
    if (!m_policy) m_policy = getHeadersDictionaryForPrefix(kPolicyPrefix);
    return *m_policy;
}

const QelOrvaneContainerRequest::Dictionary& QelOrvaneContainerRequest::metadata()
{
    if (!m_metadata) m_metadata = getHeadersDictionaryForPrefix(kMetaPrefix);
    return *m_metadata;
}

// Not const, because policy() and metadata() fill their caches on the way. Called too early, it
// would fix both dictionaries for good, while the counts, dates and block values are read again on
// the next call.
QelOrvaneContainerPtr QelOrvaneContainerRequest::container()
{
    auto record = QelOrvaneContainer::container();
    record->setName(m_containerName);
    record->setCount(objectCount());
    record->setBytes(bytesUsed());
    record->setLastModified(lastModified());
    record->setUntilTimestamp(untilTimestamp());
    record->setPolicy(policy());
    record->setMetadata(metadata());
    record->setBlockSize(blockSize());
    record->setBlockHash(blockHash());
    record->setObjectMeta(objectMeta());
    return record;
}

const QList<QelOrvaneObjectPtr>& QelOrvaneContainerRequest::objects()
{
    // The test is whether a parse was made, not whether it found anything, so an empty container
    // is not parsed twice.
    if (!m_objects) parseObjects();
    return *m_objects;
}

// Runs the reply body through the reader and fills m_objects in place, so a body that breaks off
// still leaves the entries completed before that point.
void QelOrvaneContainerRequest::parseObjects()
{
    // Must come before the parser is made, which keeps a reference to the list inside the
    // optional. It also marks the parse as done, whatever its outcome.
    m_objects.emplace();
    ObjectListParser parser(*m_objects);
    QelOrvaneXmlReader reader;
    // The handlers capture the local parser by reference, so the reader must not be used after
    // this method returns.
    reader.setStartElementHandler(
        [&parser](QStringView name, const QXmlStreamAttributes& attributes) {
            parser.start(name, attributes);
        });
    reader.setEndElementHandler(
        [&parser](QStringView name, const QString& text) { parser.end(name, text); });
    parseReplyXml(reader);
}

// Gives a retry copy this same class, which the cast in copyConfigurationTo() needs to succeed.
std::shared_ptr<HttpRequest> QelOrvaneContainerRequest::createEmpty() const
{
    return std::make_shared<QelOrvaneContainerRequest>();
}

void QelOrvaneContainerRequest::copyConfigurationTo(HttpRequest& target) const
{
    QelOrvaneRequest::copyConfigurationTo(target);
    // A target of another class receives the base configuration only. The caches are not copied,
    // so the copy reads its own reply.
    if (auto* container = dynamic_cast<QelOrvaneContainerRequest*>(&target))
        container->m_containerName = m_containerName;
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::listObjectsRequestWithOrvane(const QelOrvane& orvane,
                                                        const QString& containerName)
{
    // With the default parameters the query is just "?format=xml" and no conditional header value
    // is given.
    return listObjectsRequestWithOrvane(orvane, containerName, ListObjectsParameters());
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::updateContainerMetadataRequestWithOrvane(const QelOrvane& orvane,
                                                                    const QString& containerName)
{
    // The defaults hold neither dictionary and leave update off.
    return updateContainerMetadataRequestWithOrvane(orvane, containerName, UpdateParameters());
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::containerMetadataRequestWithOrvane(const QelOrvane& orvane,
                                                              const QString& containerName)
{
    return containerMetadataRequestWithOrvane(orvane, containerName, MetadataParameters());
}

std::shared_ptr<QelOrvaneContainerRequest>
QelOrvaneContainerRequest::createOrUpdateContainerRequestWithOrvane(const QelOrvane& orvane,
                                                                    const QString& containerName)
{
    return createOrUpdateContainerRequestWithOrvane(orvane, containerName, CreateParameters());
}
