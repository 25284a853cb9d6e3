#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

class OperationQueue;

// One block of work with an optional completion action and dependencies. An operation
// ends exactly once: it runs its block (unless cancelled first) and then its completion.
class Operation : public std::enable_shared_from_this<Operation>
{
public:
    using Block = std::function<void(Operation&)>;

    static std::shared_ptr<Operation> create(Block block);
    static std::shared_ptr<Operation> create(std::function<void()> block);

    // Runs after the block, or at once when the operation is cancelled before it started.
    void setCompletion(std::function<void()> completion);
    // This operation starts only after every dependency ended, whatever its outcome.
    void addDependency(const std::shared_ptr<Operation>& dependency);
    void setQueuePriority(int priority);
    int queuePriority() const;

    // A block that runs long checks isCancelled() and returns early.
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

    // Blocks the caller until the operation ended.
    void waitUntilFinished();

private:
    friend class OperationQueue;
    friend struct OperationScheduler;
    Operation() = default;
    // Implementation details live in the .cpp; the queue drives them.
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs operations on a growing thread pool, unlimited width by default.
class OperationQueue
{
public:
    OperationQueue();
    // Cancels what has not started and waits for what runs (so it must not be destroyed on
    // the GUI thread while running blocks wait for the GUI thread).
    ~OperationQueue();

    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // -1 (the default) means no limit.
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void setSuspended(bool suspended);
    bool isSuspended() const;

    // Shown as the name of the threads while they run this queue's blocks (its last dotted
    // part, cut to the 15 bytes a thread name holds).
    void setName(const QString& name);
    QString name() const;

    void cancelAllOperations();
    // Operations added and not yet ended (waiting, running or cancelled but not completed).
    int operationCount() const;
    void waitUntilAllOperationsAreFinished();

private:
    friend class Operation;
    friend struct OperationScheduler;
    struct State;
    std::shared_ptr<State> m_state;
};
