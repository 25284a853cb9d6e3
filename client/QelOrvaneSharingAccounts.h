#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "client/QelOrvaneAccount.h"
#include "client/QelOrvaneRequest.h"

// The listing of the accounts that share objects with the user: a request of the base type
// on the settings' authURL. The parsed list lives in the request's reader cache, so a retry
// copy starts without it.
class QelOrvaneSharingAccounts
{
public:
    // GET on authURL with "?format=xml", "&limit=" when the limit is not 0 and "&marker="
    // with the marker percent-encoded when given; with "X-Auth-Token".
    static std::shared_ptr<QelOrvaneRequest>
    listSharingAccountsRequestWithOrvane(const QelOrvane& orvane, quint64 limit = 0,
                                         const std::optional<QString>& marker = std::nullopt);

    // One record per "account" element in document order, with name, containerCount,
    // bytesUsed and lastModified. Parsed on the first call and kept in the request; the
    // request's replyParsedCompletely() then tells a whole page from a cut-short one.
    static const QList<QelOrvaneAccountPtr>& sharingAccounts(QelOrvaneRequest& request);
};
