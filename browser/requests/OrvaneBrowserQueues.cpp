/*
 * Builds the per-kind queues, finds a kind's index from its operation text and cancels all work.
 * One index from 0 to kKindCount - 1 addresses the name tables and the three queue arrays alike,
 * so their order has to stay the same. The queues start suspended, and a caller has to lift that
 * before work runs.
 */
#include "browser/requests/OrvaneBrowserQueues.h"

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "browser/requests/OrvanePendingNames.h"

namespace {

const char* const kKindNames[OrvaneBrowserQueues::kKindCount] = {"Move", "Copy", "Delete",
                                                                 "Upload", "Download"};
const char* const kOperationTypes[OrvaneBrowserQueues::kKindCount] = {"move", "copy", "delete",
                                                                      "upload", "download"};

} // namespace

// OrvanePendingNames must be owned by a shared_ptr, because its reservations reach it through
// weak_from_this.
OrvaneBrowserQueues::OrvaneBrowserQueues(const QString& applicationIdentifier)
    : pendingNames(std::make_shared<OrvanePendingNames>())
{
    for (int i = 0; i < kKindCount; ++i) {
        network[i] = HttpRequestQueue::create();
        network[i]->setMaxConcurrentOperationCount(kNetworkWidth);
        network[i]->setSuspended(true);
        const QString name =
            QStringLiteral("%1.%2").arg(applicationIdentifier, QLatin1String(kKindNames[i]));
        preparation[i] = std::make_shared<OperationQueue>();
        preparation[i]->setName(name + QStringLiteral("Queue"));
        callback[i] = std::make_shared<OperationQueue>();
        callback[i]->setName(name + QStringLiteral("CallbackQueue"));
        for (auto* queue : {preparation[i].get(), callback[i].get()}) {
            queue->setSuspended(true);
            queue->setMaxConcurrentOperationCount(-1);
        }
    }
}

std::optional<int> OrvaneBrowserQueues::kindOfOperationType(const QString& operationType)
{
    // The match is exact: "delete" gives 2, "Delete" gives none.
    for (int i = 0; i < kKindCount; ++i)
        if (operationType == QLatin1String(kOperationTypes[i])) return i;
    return std::nullopt;
}

void OrvaneBrowserQueues::cancelAll(bool suspend)
{
    for (auto& queue : network)
        queue->reset();
    for (auto* queues : {&preparation, &callback})
        for (auto& queue : *queues) {
            queue->cancelAllOperations();
            // A false suspend leaves the suspension state as it was; it does not resume the
            // queues.
            if (suspend) queue->setSuspended(true);
        }
}
