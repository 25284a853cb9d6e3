#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QString>

class HttpRequestQueue;
class OperationQueue;
class OrvanePendingNames;

// The browser's fifteen queues: per kind of transfer (move, copy, delete, upload, download,
// in that order) a request queue and a preparation and a callback operation queue. Shared
// with the blocks and handlers that use them, so the last reference may go on a worker
// thread and no destructor waits on the GUI thread. The arrays never change after creation.
struct OrvaneBrowserQueues
{
    static constexpr int kKindCount = 5;
    static constexpr int kNetworkWidth = 4;

    // Everything made suspended; the operation queues unlimited and named
    // "<applicationIdentifier>.MoveQueue", "<applicationIdentifier>.MoveCallbackQueue" ...
    explicit OrvaneBrowserQueues(const QString& applicationIdentifier);

    // The kind of an "operationType" text ("move" ... "download"), none for anything else.
    static std::optional<int> kindOfOperationType(const QString& operationType);

    // Resets the request queues (their requests fail as cancelled) and cancels every
    // operation; suspend also stops the operation queues.
    void cancelAll(bool suspend);

    std::array<std::shared_ptr<HttpRequestQueue>, kKindCount> network;
    std::array<std::shared_ptr<OperationQueue>, kKindCount> preparation;
    std::array<std::shared_ptr<OperationQueue>, kKindCount> callback;
    // The free names the browser's transfers under way have chosen.
    std::shared_ptr<OrvanePendingNames> pendingNames;
};
