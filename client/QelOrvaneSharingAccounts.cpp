#include "client/QelOrvaneSharingAccounts.h"

#include <QXmlStreamAttributes>

#include "client/QelOrvaneListingQuery.h"
#include "client/QelOrvaneXmlReader.h"

namespace {

// Kept in the request's reader cache under this type, so no other reader's result is taken
// for it.
struct SharingAccountsCache
{
    QList<QelOrvaneAccountPtr> accounts;
};

QList<QelOrvaneAccountPtr> parseSharingAccounts(QelOrvaneRequest& request)
{
    QList<QelOrvaneAccountPtr> accounts;
    QelOrvaneAccountPtr current;
    QelOrvaneXmlReader reader;
    reader.setStartElementHandler([&](QStringView name, const QXmlStreamAttributes&) {
        if (name == u"account") current = QelOrvaneAccount::account();
    });
    reader.setEndElementHandler([&](QStringView name, const QString& text) {
        if (!current) return;
        if (name == u"name")
            current->setName(text);
        else if (name == u"count")
            current->setContainerCount(QelOrvaneRequest::unsignedIntegerOfText(text));
        else if (name == u"bytes")
            current->setBytesUsed(QelOrvaneRequest::unsignedIntegerOfText(text));
        else if (name == u"last_modified")
            current->setLastModified(QelOrvaneRequest::dateOfListingTimestamp(text));
        else if (name == u"account") {
            accounts.append(current);
            current.reset();
        }
    });
    request.parseReplyXml(reader);
    return accounts;
}

} // namespace

std::shared_ptr<QelOrvaneRequest> QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(
    const QelOrvane& orvane, quint64 limit, const std::optional<QString>& marker)
{
    QelOrvaneListingQuery query;
    query.addLimit(limit);
    query.addValue(u"marker", marker);
    return QelOrvaneRequest::authRequestWithMethod(QStringLiteral("GET"), orvane, query.text(),
                                                   true);
}

const QList<QelOrvaneAccountPtr>&
QelOrvaneSharingAccounts::sharingAccounts(QelOrvaneRequest& request)
{
    std::any& cache = request.readerCache();
    if (auto* cached = std::any_cast<SharingAccountsCache>(&cache)) return cached->accounts;
    // Parse before storing, so a reader cache left by someone else is only replaced once.
    QList<QelOrvaneAccountPtr> accounts = parseSharingAccounts(request);
    cache = SharingAccountsCache{std::move(accounts)};
    return std::any_cast<SharingAccountsCache>(&cache)->accounts;
}
