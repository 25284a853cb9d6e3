#include "client/QelOrvaneAccountRequest.h"

#include "client/QelOrvaneListingQuery.h"
#include "client/QelOrvaneXmlReader.h"

namespace {

const QString kGroupPrefix = QStringLiteral("X-Account-Group-");
const QString kPolicyPrefix = QStringLiteral("X-Account-Policy-");
const QString kMetaPrefix = QStringLiteral("X-Account-Meta-");

// The state of one container-listing parse.
class ContainerListParser
{
public:
    explicit ContainerListParser(QList<QelOrvaneContainerPtr>& containers)
        : m_containers(containers)
    {
    }

    void start(QStringView name)
    {
        if (name == u"container") {
            m_current = QelOrvaneContainer::container();
            m_inPolicy = false;
            m_key.reset();
        } else if (name == u"x_container_policy" && m_current) {
            // Several policy elements of one container fill the same dictionary.
            if (!m_current->policy()) m_current->setPolicy(QelOrvaneContainer::Dictionary());
            m_inPolicy = true;
        }
    }

    void end(QStringView name, const QString& text)
    {
        if (!m_current) return;
        if (name == u"name")
            m_current->setName(text);
        else if (name == u"count")
            m_current->setCount(QelOrvaneRequest::unsignedIntegerOfText(text));
        else if (name == u"bytes")
            m_current->setBytes(QelOrvaneRequest::unsignedIntegerOfText(text));
        else if (name == u"last_modified")
            m_current->setLastModified(QelOrvaneRequest::dateOfListingTimestamp(text));
        else if (name == u"x_container_until_timestamp")
            m_current->setUntilTimestamp(QelOrvaneRequest::dateOfSecondsText(text));
        else if (name == u"key")
            m_key = text;
        else if (name == u"value")
            storeValue(text);
        else if (name == u"x_container_policy")
            m_inPolicy = false;
        else if (name == u"container") {
            m_containers.append(m_current);
            m_current.reset();
            m_inPolicy = false;
            m_key.reset();
        }
    }

private:
    void storeValue(const QString& text)
    {
        // A value without a key has nowhere to go; it is dropped rather than filed under
        // an invented key.
        if (m_inPolicy && m_key) {
            auto policy = m_current->policy().value_or(QelOrvaneContainer::Dictionary());
            policy.insert(*m_key, text);
            m_current->setPolicy(policy);
        }
        m_key.reset();
    }

    QList<QelOrvaneContainerPtr>& m_containers;
    QelOrvaneContainerPtr m_current;
    bool m_inPolicy = false;
    std::optional<QString> m_key;
};

} // namespace

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::storageRequestWithMethod(const QString& method, const QelOrvane& orvane,
                                                  const std::optional<QString>& queryString)
{
    return createStorageRequest<QelOrvaneAccountRequest>(method, orvane, QString(), queryString);
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::storageRequestWithMethod(const QString& method, const QelOrvane& orvane)
{
    return storageRequestWithMethod(method, orvane, std::nullopt);
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(const QelOrvane& orvane,
                                                          const MetadataParameters& parameters)
{
    auto request = storageRequestWithMethod(QStringLiteral("HEAD"), orvane,
                                            QelOrvaneListingQuery::untilQuery(parameters.until));
    request->addRequestIfModifiedSinceHeader(parameters.ifModifiedSince);
    request->addRequestIfUnmodifiedSinceHeader(parameters.ifUnmodifiedSince);
    return request;
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::listContainersRequestWithOrvane(const QelOrvane& orvane,
                                                         const ListContainersParameters& parameters)
{
    QelOrvaneListingQuery query;
    query.addLimit(parameters.limit);
    query.addValue(u"marker", parameters.marker);
    query.addFlag(u"shared", parameters.shared);
    query.addUntil(parameters.until);
    auto request = storageRequestWithMethod(QStringLiteral("GET"), orvane, query.text());
    request->addRequestIfModifiedSinceHeader(parameters.ifModifiedSince);
    request->addRequestIfUnmodifiedSinceHeader(parameters.ifUnmodifiedSince);
    return request;
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(
    const QelOrvane& orvane, const UpdateMetadataParameters& parameters)
{
    auto request =
        storageRequestWithMethod(QStringLiteral("POST"), orvane, updateQuery(parameters.update));
    if (parameters.groups) {
        for (auto it = parameters.groups->cbegin(); it != parameters.groups->cend(); ++it)
            request->addRequestHeader(encodeToPercentEscape(kGroupPrefix + it.key()),
                                      encodeToPercentEscape(it.value().join(QLatin1Char(','))));
    }
    if (parameters.metadata) request->addEncodedPrefixedHeaders(kMetaPrefix, *parameters.metadata);
    return request;
}

quint64 QelOrvaneAccountRequest::containerCount() const
{
    return unsignedIntegerOfText(responseHeader(QStringLiteral("X-Account-Container-Count")));
}

quint64 QelOrvaneAccountRequest::bytesUsed() const
{
    return unsignedIntegerOfText(responseHeader(QStringLiteral("X-Account-Bytes-Used")));
}

std::optional<QelOrvaneDate> QelOrvaneAccountRequest::untilTimestamp() const
{
    return responseHeaderDate(QStringLiteral("X-Account-Until-Timestamp"));
}

std::optional<QelOrvaneDate> QelOrvaneAccountRequest::lastModified() const
{
    return responseHeaderDate(QStringLiteral("Last-Modified"));
}

const QelOrvaneAccountRequest::Groups& QelOrvaneAccountRequest::groups()
{
    if (!m_groups) {
        m_groups.emplace();
        const Dictionary joined = getHeadersDictionaryForPrefix(kGroupPrefix);
        // Members are split after decoding, so an encoded comma separates members too.
        for (auto it = joined.cbegin(); it != joined.cend(); ++it)
            m_groups->insert(it.key(), it.value().split(QLatin1Char(',')));
    }
    return *m_groups;
}

const QelOrvaneAccountRequest::Dictionary& QelOrvaneAccountRequest::policy()
{
    if (!m_policy) m_policy = getHeadersDictionaryForPrefix(kPolicyPrefix);
    return *m_policy;
}

const QelOrvaneAccountRequest::Dictionary& QelOrvaneAccountRequest::metadata()
{
    if (!m_metadata) m_metadata = getHeadersDictionaryForPrefix(kMetaPrefix);
    return *m_metadata;
}

QelOrvaneAccountPtr QelOrvaneAccountRequest::account()
{
    auto record = QelOrvaneAccount::account();
    record->setContainerCount(containerCount());
    record->setBytesUsed(bytesUsed());
    record->setUntilTimestamp(untilTimestamp());
    record->setGroups(groups());
    record->setPolicy(policy());
    record->setMetadata(metadata());
    record->setLastModified(lastModified());
    return record;
}

const QList<QelOrvaneContainerPtr>& QelOrvaneAccountRequest::containers()
{
    if (!m_containers) parseContainers();
    return *m_containers;
}

void QelOrvaneAccountRequest::parseContainers()
{
    m_containers.emplace();
    ContainerListParser parser(*m_containers);
    QelOrvaneXmlReader reader;
    reader.setStartElementHandler(
        [&parser](QStringView name, const QXmlStreamAttributes&) { parser.start(name); });
    reader.setEndElementHandler(
        [&parser](QStringView name, const QString& text) { parser.end(name, text); });
    parseReplyXml(reader);
}

std::shared_ptr<HttpRequest> QelOrvaneAccountRequest::createEmpty() const
{
    return std::make_shared<QelOrvaneAccountRequest>();
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::listContainersRequestWithOrvane(const QelOrvane& orvane)
{
    return listContainersRequestWithOrvane(orvane, ListContainersParameters());
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(const QelOrvane& orvane)
{
    return updateAccountMetadataRequestWithOrvane(orvane, UpdateMetadataParameters());
}

std::shared_ptr<QelOrvaneAccountRequest>
QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(const QelOrvane& orvane)
{
    return accountMetadataRequestWithOrvane(orvane, MetadataParameters());
}
