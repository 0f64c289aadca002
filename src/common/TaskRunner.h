#pragma once

// Work off the user-interface thread, in one place.
//
// - `TaskRunner`: one job at a time on a worker thread of its own, owned by an object
//   on the owner's thread (the window, a controller, a test). The job reports progress,
//   hands results to the owner and watches a stop request; the owner gets everything
//   in order through queued calls and learns how the job ended (`TaskEnd`).
// - `runBlocking`: the same for callers that must have the result before they go on
//   (a save flow, a process wait): the calling thread keeps processing its events
//   meanwhile, so a window repaints, and a time limit can ask the work to stop.
// - `ThreadPool`, `parallelFor`, `orderedMap`: page-parallel work on every core, with
//   results handed back in page order.
//
// Errors: an exception that leaves the work never ends the program. It ends the job
// as `TaskStatus::Failed` with the failure as `common::Error` (the thrown Error itself,
// or a std::exception's text wrapped in one; anything else as "unknown failure").
// `runBlocking` and the parallel helpers throw that Error on the calling thread.

#include "common/Error.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace common {

namespace internal {
class TaskChannel;
}

/// How a job ended.
enum class TaskStatus {
    Finished,  ///< the work returned without a stop request
    Cancelled, ///< the work returned after a stop was requested (cancel, time limit)
    Failed,    ///< the work threw; `TaskEnd::error` holds the failure
};

struct TaskEnd {
    TaskStatus status = TaskStatus::Finished;
    std::optional<Error> error; ///< set exactly when `status` is Failed
};

/// The failure an exception stands for: an Error as it is, a std::exception's text
/// wrapped, anything else "unknown failure". Call inside a catch block.
Error currentFailure();

/// The work's side of a running job. Used on the worker thread (and on the pool
/// threads the work starts); every member is thread-safe.
class TaskContext {
public:
    explicit TaskContext(std::shared_ptr<internal::TaskChannel> channel);

    /// Becomes true when the owner cancels, the owner goes away or a time limit passes.
    /// Work checks it between steps and returns early; what it handed over stays.
    std::stop_token stopToken() const;
    bool stopRequested() const { return stopToken().stop_requested(); }

    /// Reports progress (the meaning of the number is the job's own, usually 0..100).
    /// Reports that follow each other while the owner is busy collapse into the last
    /// one, so a fast loop never floods the owner's event queue. Reports arrive in the
    /// order they were made; work that reports from several threads keeps them in
    /// order itself (a mutex around counting and reporting).
    void reportProgress(int value);

    /// Runs `call` on the owner's thread after everything handed over before it
    /// (results and progress keep their order) and before the job's end is reported.
    /// Calls still queued when the owner is destroyed are dropped.
    void post(std::function<void()> call);

    /// Runs `question` on the owner's thread, in order with everything handed over
    /// before it, and waits for its answer: for a progress report that may stop the
    /// work at once. False, without asking, when the owner is gone or goes first.
    bool ask(std::function<bool()> question);

private:
    std::shared_ptr<internal::TaskChannel> m_channel;
};

using TaskWork = std::function<void(TaskContext& context)>;

/// Runs one job at a time on a worker thread of its own.
///
/// Threading: create, use and destroy it on one thread, the owner's, which must run
/// an event loop; `progressed`, the calls the work posts and `finished` arrive there,
/// in the order the work produced them, `finished` last.
/// Ownership: the runner owns the worker thread. Destroying it requests a stop and
/// waits for the work to return (the work must watch its stop token); nothing is
/// delivered afterwards, so posted calls may capture the owner.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(QObject* parent = nullptr);
    ~TaskRunner() override;

    /// Starts `work` on a new worker thread. Returns false and does nothing while a
    /// job runs (its `finished` not yet delivered).
    bool start(TaskWork work);
    /// Asks the running job to stop; it ends as Cancelled once the work returns.
    /// What it posted before is still delivered.
    void cancel();
    /// True from `start` until `finished` has been delivered.
    bool isRunning() const { return m_running; }
    /// Keeps the calling (owner's) thread processing its events until `finished` has
    /// been delivered, or until `limit` has passed (the job keeps running then).
    /// Returns whether the job has ended.
    bool waitForFinished(std::optional<std::chrono::milliseconds> limit = std::nullopt);

signals:
    /// The latest progress value of the running job.
    void progressed(int value);
    /// The job has ended; everything it posted has been delivered before.
    void finished(const common::TaskEnd& end);

private:
    void joinWorker();

    std::shared_ptr<internal::TaskChannel> m_channel;
    std::unique_ptr<std::jthread> m_worker;
    bool m_running = false;
};

/// Options of `runBlocking`.
struct BlockingOptions {
    /// Called on the calling thread with the work's progress (coalesced as above).
    std::function<void(int value)> progress;
    /// A stop request of the caller's own (a cancel button, Ctrl+C), handed on to
    /// the work's stop token.
    std::stop_token stop;
    /// After this time the work is asked to stop; the call still waits for it to
    /// return, and the job then counts as Cancelled.
    std::optional<std::chrono::milliseconds> limit;
};

/// Runs `work` on a worker thread and waits for it while the calling thread keeps
/// processing its events; the work's posted calls and progress run on the calling
/// thread during the wait, all of them before this returns. Without an application
/// object, or when called off the application's thread, `work` runs directly on the
/// calling thread (posted calls and progress at once; no time limit then).
/// Never throws for the work's failures: they come back in the result.
TaskEnd runBlocking(const TaskWork& work, const BlockingOptions& options = {});

/// As above, but throws the work's failure as `common::Error` on the calling thread.
/// Returns whether the work ran to its end (false: it was stopped).
bool runBlockingOrThrow(const TaskWork& work, const BlockingOptions& options = {});

/// A fixed set of worker threads for short pieces of work (a page, a thumbnail).
///
/// Threads start when work arrives, up to `threadCount`. Queued work runs highest
/// priority first, equal priorities in the order queued. An exception escaping a
/// piece of work is logged and dropped; the helpers below carry failures to their
/// caller instead. Thread-safe. Never wait for pool work from inside a pool thread.
class ThreadPool {
public:
    explicit ThreadPool(int threadCount);
    /// Drops the queued work and waits for the running pieces.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// The pool for page-parallel work: one thread per core, at least two.
    static ThreadPool& shared();

    int threadCount() const { return m_threadCount; }
    void start(std::function<void()> work, int priority = 0);
    /// Drops the work that has not started yet.
    void clear();
    /// Blocks until nothing is queued or running.
    void waitForDone();

private:
    struct State;
    void runThread();

    const int m_threadCount;
    std::unique_ptr<State> m_state;
};

/// Calls `body(i)` for every i in [0, count) on the pool's threads and the calling
/// thread together, and returns when every call has returned. Once `stop` is
/// requested or a call has thrown, no further call starts; the first failure is then
/// thrown here as `common::Error`. Returns whether every call ran.
bool parallelFor(int count, const std::function<void(int index)>& body, std::stop_token stop = {},
                 ThreadPool& pool = ThreadPool::shared());

/// Options of `orderedMap`.
struct OrderedMapOptions {
    /// Items produced at once (0: the pool's thread count).
    int ahead = 0;
    /// Values an item may hold back while earlier items are still being consumed;
    /// its producer waits beyond that, so memory stays bounded.
    int buffered = 4;
    std::stop_token stop;
    ThreadPool* pool = nullptr; ///< null: ThreadPool::shared()
};

/// Produces the items 0..count-1 on the pool, `ahead` at a time, and hands every
/// value they hand over to `consume` on the calling thread: item by item in index order,
/// and within an item in the order emitted. The first item's values are consumed as
/// they come, so a long item (a multi-page file) streams.
///
/// `produce(index, give)` runs on a pool thread; `give` returns false once the map
/// is stopping (the producer should return then). After a stop request the values
/// the current item has already emitted are consumed and the map returns; nothing of
/// later items is consumed and no further item starts. A producer that throws ends
/// the map after the values it emitted: the failure is thrown here as
/// `common::Error`, as is one thrown by `consume`. Every producer has returned
/// before this returns. Returns whether every item was consumed whole.
template <typename T>
bool orderedMap(int count,
                const std::function<void(int index, const std::function<bool(T)>& give)>& produce,
                const std::function<void(int index, T value)>& consume,
                const OrderedMapOptions& options = {});

// ---- implementation of orderedMap ----

namespace internal {

/// The part of `orderedMap` that does not depend on the value type: which items run,
/// stop and failure, and waiting. Values are kept by the typed part.
class OrderedMapCore {
public:
    OrderedMapCore(int count, const OrderedMapOptions& options);
    OrderedMapCore(const OrderedMapCore&) = delete;
    OrderedMapCore& operator=(const OrderedMapCore&) = delete;

    std::mutex mutex;
    std::condition_variable changed;
    /// Queues the items that may run now (the next ones up to `ahead` past the item
    /// being consumed); `run(index)` produces one on a pool thread.
    void startItems(const std::function<void(int)>& run);
    /// Called by an item's pool thread before it produces: false (and the item counts
    /// as returned) when the map has been aborted meanwhile.
    bool beginItem();
    /// Marks an item's producer as returned (with its failure, if any).
    void itemDone(int index, std::exception_ptr failure);
    bool stopping() const; ///< needs `mutex`
    void abort();          ///< stops everything; needs `mutex`
    /// Waits until every started producer has returned.
    void waitForProducers();

    int count;
    int head = 0;      ///< the item being consumed
    int nextStart = 0; ///< the next item to start
    int running = 0;
    int ahead;
    int buffered;
    bool aborted = false;
    std::stop_token stop;
    ThreadPool* pool;
    std::vector<char> done;
    std::vector<std::exception_ptr> failures;
    /// Wakes the waits when the caller's stop is requested.
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
};

} // namespace internal

template <typename T>
bool orderedMap(int count,
                const std::function<void(int index, const std::function<bool(T)>& give)>& produce,
                const std::function<void(int index, T value)>& consume,
                const OrderedMapOptions& options) {
    using internal::OrderedMapCore;
    auto core = std::make_shared<OrderedMapCore>(count, options);
    auto buffers = std::make_shared<std::vector<std::deque<T>>>(std::size_t(std::max(count, 0)));
    const auto run = [core, buffers, &produce](int index) {
        if (!core->beginItem()) {
            return; // `produce` may be gone: the map has returned or is returning
        }
        const std::function<bool(T)> give = [&core, &buffers, index](T value) {
            std::unique_lock lock(core->mutex);
            auto& slot = (*buffers)[std::size_t(index)];
            core->changed.wait(
                lock, [&] { return core->stopping() || int(slot.size()) < core->buffered; });
            if (core->stopping()) {
                return false;
            }
            slot.push_back(std::move(value));
            core->changed.notify_all();
            return true;
        };
        std::exception_ptr failure;
        try {
            produce(index, give);
        } catch (...) {
            failure = std::current_exception();
        }
        core->itemDone(index, failure);
    };
    bool whole = true;
    try {
        std::unique_lock lock(core->mutex);
        while (core->head < count) {
            lock.unlock();
            core->startItems(run);
            lock.lock();
            auto& slot = (*buffers)[std::size_t(core->head)];
            core->changed.wait(lock, [&] {
                return !slot.empty() || core->done[std::size_t(core->head)] || core->stopping();
            });
            if (!slot.empty()) {
                T value = std::move(slot.front());
                slot.pop_front();
                core->changed.notify_all();
                const int index = core->head;
                lock.unlock();
                consume(index, std::move(value));
                lock.lock();
                continue;
            }
            if (core->stopping()) {
                whole = false;
                break;
            }
            if (core->failures[std::size_t(core->head)]) {
                std::rethrow_exception(core->failures[std::size_t(core->head)]);
            }
            ++core->head;
        }
    } catch (...) {
        const Error failure = currentFailure();
        {
            std::lock_guard lock(core->mutex);
            core->abort();
        }
        core->waitForProducers();
        throw failure;
    }
    {
        std::lock_guard lock(core->mutex);
        core->abort();
    }
    core->waitForProducers();
    return whole;
}

} // namespace common

Q_DECLARE_METATYPE(common::TaskEnd)
