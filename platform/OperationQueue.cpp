#include "platform/OperationQueue.h"

#include <list>

#include <pthread.h>

#include "platform/GrowingThreadPool.h"

namespace {

// One lock for the bookkeeping of every operation and queue: dependencies cross queues, and
// no block or completion ever runs while it is held. Never destroyed, like the thread pool:
// at exit a pool thread may still wait on s_ended, and destroying it then hangs the exit.
std::mutex& s_mutex = *new std::mutex;
std::condition_variable& s_ended = *new std::condition_variable; // waited on with s_mutex

enum class Phase
{
    Idle,      // not in a queue
    Queued,    // in a queue, not started
    Executing, // handed to the pool
    Ending,    // cancelled before it started; its completion is running
    Finished,
};

using OperationList = std::list<std::shared_ptr<Operation>>;

// Names the pool thread after the queue whose block it runs, for debuggers and crash
// reports, and gives the thread its old name back afterwards (pool threads are shared).
class ThreadNameScope
{
public:
    explicit ThreadNameScope(const QString& queueName)
    {
        if (queueName.isEmpty()) return;
        m_named = pthread_getname_np(pthread_self(), m_previous, sizeof m_previous) == 0;
        if (!m_named) return;
        // The kernel keeps 15 bytes: the last dotted part says the most.
        const QByteArray name = queueName.section(QLatin1Char('.'), -1).toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
    }
    ~ThreadNameScope()
    {
        if (m_named) pthread_setname_np(pthread_self(), m_previous);
    }
    ThreadNameScope(const ThreadNameScope&) = delete;
    ThreadNameScope& operator=(const ThreadNameScope&) = delete;

private:
    char m_previous[16] = {};
    bool m_named = false;
};

} // namespace

struct Operation::State
{
    // Fields guarded by s_mutex, except cancelled which is read without it.
    Block block;
    std::function<void()> completion;
    int priority = 0;
    Phase phase = Phase::Idle;
    std::atomic<bool> cancelled = false;
    int pendingDependencies = 0;
    std::vector<std::weak_ptr<Operation>> dependents;
    std::shared_ptr<OperationQueue::State> queue; // set while in a queue
    OperationList::iterator waitingPosition;      // valid while Queued
    OperationList::iterator queuedPosition;       // valid while in a queue
};

struct OperationQueue::State
{
    // Every field guarded by s_mutex.
    OperationList waiting; // queued and not started, in the order added
    OperationList all;     // added and not ended
    int running = 0;
    int maxConcurrent = -1;
    bool suspended = false;
    QString name;
};

struct OperationScheduler
{
    using QueueState = OperationQueue::State;

    static Operation::State& state(Operation& operation) { return *operation.m_state; }
    static QueueState& state(OperationQueue& queue) { return *queue.m_state; }

    // Cancels every operation of one of the queue's lists. Ending one cancelled operation may
    // free another of the same batch; flagging the whole batch first keeps the freed one from
    // running its block before its own cancel().
    static void cancelBatch(QueueState& queue, OperationList QueueState::*list)
    {
        std::vector<std::shared_ptr<Operation>> operations;
        {
            std::lock_guard lock(s_mutex);
            const OperationList& batch = queue.*list;
            operations.assign(batch.begin(), batch.end());
            for (const auto& operation : operations)
                state(*operation).cancelled = true;
        }
        for (const auto& operation : operations)
            operation->cancel();
    }

    // Picks what may start now; call with s_mutex held, then start() the result unlocked.
    static std::vector<std::shared_ptr<Operation>> takeStartable(QueueState& queue)
    {
        std::vector<std::shared_ptr<Operation>> startable;
        if (queue.suspended) return startable;
        while (queue.maxConcurrent < 0 || queue.running < queue.maxConcurrent) {
            auto best = queue.waiting.end();
            for (auto it = queue.waiting.begin(); it != queue.waiting.end(); ++it) {
                const Operation::State& candidate = state(**it);
                if (candidate.pendingDependencies > 0) continue;
                if (best == queue.waiting.end() || candidate.priority > state(**best).priority)
                    best = it;
            }
            if (best == queue.waiting.end()) break;
            auto operation = *best;
            queue.waiting.erase(best);
            state(*operation).phase = Phase::Executing;
            ++queue.running;
            startable.push_back(std::move(operation));
        }
        return startable;
    }

    static void start(std::vector<std::shared_ptr<Operation>> operations)
    {
        for (auto& operation : operations) {
            QString queueName;
            {
                std::lock_guard lock(s_mutex);
                if (state(*operation).queue) queueName = state(*operation).queue->name;
            }
            GrowingThreadPool::global().start([operation, queueName] {
                const ThreadNameScope threadName(queueName);
                Operation::State& s = state(*operation);
                // Cancelled between being picked and getting a thread: skip the block, still
                // end it.
                if (!s.cancelled && s.block) s.block(*operation);
                end(operation);
            });
        }
    }

    static void schedule(const std::shared_ptr<QueueState>& queue)
    {
        std::vector<std::shared_ptr<Operation>> startable;
        {
            std::lock_guard lock(s_mutex);
            startable = takeStartable(*queue);
        }
        start(std::move(startable));
    }

    // The single way out of an operation: its completion, then Finished, then whatever
    // waited on it may start.
    static void end(const std::shared_ptr<Operation>& operation)
    {
        Operation::State& s = state(*operation);
        std::function<void()> completion;
        Operation::Block block;
        {
            std::lock_guard lock(s_mutex);
            completion = std::move(s.completion);
            block = std::move(s.block);
            s.completion = nullptr;
            s.block = nullptr;
        }
        block = nullptr; // release the block's captures before the completion runs
        if (completion) completion();
        completion = nullptr;

        std::vector<std::shared_ptr<QueueState>> toSchedule;
        std::vector<std::shared_ptr<Operation>> startable;
        {
            std::lock_guard lock(s_mutex);
            const bool wasExecuting = s.phase == Phase::Executing;
            s.phase = Phase::Finished;
            if (auto queue = std::move(s.queue)) {
                queue->all.erase(s.queuedPosition);
                if (wasExecuting) --queue->running;
                toSchedule.push_back(queue);
            }
            for (const auto& weakDependent : s.dependents) {
                auto dependent = weakDependent.lock();
                if (!dependent) continue;
                Operation::State& d = state(*dependent);
                --d.pendingDependencies;
                if (d.pendingDependencies == 0 && d.phase == Phase::Queued && d.queue)
                    toSchedule.push_back(d.queue);
            }
            s.dependents.clear();
            for (const auto& queue : toSchedule) {
                auto more = takeStartable(*queue);
                startable.insert(startable.end(), more.begin(), more.end());
            }
            s_ended.notify_all();
        }
        start(std::move(startable));
    }
};

std::shared_ptr<Operation> Operation::create(Block block)
{
    std::shared_ptr<Operation> operation(new Operation());
    operation->m_state = std::make_shared<State>();
    operation->m_state->block = std::move(block);
    return operation;
}

std::shared_ptr<Operation> Operation::create(std::function<void()> block)
{
    if (!block) return create(Block());
    return create(Block([block = std::move(block)](Operation&) { block(); }));
}

void Operation::setCompletion(std::function<void()> completion)
{
    std::lock_guard lock(s_mutex);
    if (m_state->phase != Phase::Finished) m_state->completion = std::move(completion);
}

void Operation::addDependency(const std::shared_ptr<Operation>& dependency)
{
    if (!dependency || dependency.get() == this) return;
    std::lock_guard lock(s_mutex);
    // Once started, an operation no longer waits for anything.
    if (m_state->phase != Phase::Idle && m_state->phase != Phase::Queued) return;
    if (dependency->m_state->phase == Phase::Finished) return;
    dependency->m_state->dependents.push_back(weak_from_this());
    ++m_state->pendingDependencies;
}

void Operation::setQueuePriority(int priority)
{
    std::lock_guard lock(s_mutex);
    m_state->priority = priority;
}

int Operation::queuePriority() const
{
    std::lock_guard lock(s_mutex);
    return m_state->priority;
}

void Operation::cancel()
{
    bool endNow = false;
    {
        std::lock_guard lock(s_mutex);
        m_state->cancelled = true;
        if (m_state->phase == Phase::Idle || m_state->phase == Phase::Queued) {
            if (m_state->phase == Phase::Queued)
                m_state->queue->waiting.erase(m_state->waitingPosition);
            m_state->phase = Phase::Ending;
            endNow = true;
        }
    }
    if (endNow) OperationScheduler::end(shared_from_this());
}

bool Operation::isCancelled() const
{
    return m_state->cancelled;
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(s_mutex);
    return m_state->phase == Phase::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(s_mutex);
    return m_state->phase == Phase::Finished;
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(s_mutex);
    s_ended.wait(lock, [this] { return m_state->phase == Phase::Finished; });
}

OperationQueue::OperationQueue() : m_state(std::make_shared<State>()) {}

OperationQueue::~OperationQueue()
{
    OperationScheduler::cancelBatch(*m_state, &State::waiting);
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation) return;
    {
        std::lock_guard lock(s_mutex);
        Operation::State& s = *operation->m_state;
        // An operation runs in one queue, once.
        if (s.phase != Phase::Idle) return;
        s.phase = Phase::Queued;
        s.queue = m_state;
        s.queuedPosition = m_state->all.insert(m_state->all.end(), operation);
        s.waitingPosition = m_state->waiting.insert(m_state->waiting.end(), operation);
    }
    OperationScheduler::schedule(m_state);
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block)
{
    auto operation = Operation::create(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(s_mutex);
        m_state->maxConcurrent = count < 0 ? -1 : count;
    }
    OperationScheduler::schedule(m_state);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(s_mutex);
    return m_state->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(s_mutex);
        m_state->suspended = suspended;
    }
    OperationScheduler::schedule(m_state);
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(s_mutex);
    m_state->name = name;
}

QString OperationQueue::name() const
{
    std::lock_guard lock(s_mutex);
    return m_state->name;
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(s_mutex);
    return m_state->suspended;
}

void OperationQueue::cancelAllOperations()
{
    OperationScheduler::cancelBatch(*m_state, &State::all);
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(s_mutex);
    return static_cast<int>(m_state->all.size());
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(s_mutex);
    s_ended.wait(lock, [this] { return m_state->all.empty(); });
}
