/*
 * Runs work off the owner's thread and carries its results back in order. A job's work reaches its
 * owner through a shared TaskChannel: progress, posted calls and the end are either run at once
 * (no receiver) or queued and drained on the receiver's thread in time-bounded turns. TaskRunner
 * and runBlocking each build one channel per job and run the work through runWork, which turns any
 * escaping exception into a Failed end posted once the work returns. ThreadPool keeps a
 * priority-ordered queue under one mutex and creates threads as work arrives; parallelFor and the
 * untyped core of orderedMap run pieces on it and carry failures back to their caller.
 */
#include "common/TaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>

Q_LOGGING_CATEGORY(lcTasks, "folionix.tasks")

namespace common {

namespace {

/// Longest stretch the owner's thread spends on handed-over calls before it returns
/// to its event loop (and repaints); the rest follows in the next turn.
constexpr qint64 kDeliverySliceMs = 8;

} // namespace

// Rethrows the exception being handled so it can be sorted by type; outside a catch block `throw;`
// has nothing to rethrow and calls std::terminate.
Error currentFailure() {
    try {
        throw;
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return Error(e.what());
    } catch (...) {
        return Error("unknown failure");
    }
}

namespace internal {

/// The ordered one-way queue from a job to its owner. Workers push; the owner's thread
/// drains it in turns of at most kDeliverySliceMs. Consecutive progress reports
/// collapse into one entry. Without a receiver (inline mode) entries run at once on
/// the pushing thread, which is then the owner's.
class TaskChannel : public std::enable_shared_from_this<TaskChannel> {
public:
    // m_inline is fixed here, so close() later clears m_receiver without making a queued channel
    // run entries inline.
    explicit TaskChannel(QObject* receiver) : m_receiver(receiver), m_inline(receiver == nullptr) {}

    // Shared by the owner (cancel, destructor, time limit) and the work, which sees it through
    // TaskContext::stopToken.
    std::stop_source stopSource;
    /// Handlers on the owner's thread; set before the work starts.
    std::function<void(int)> onProgress;
    std::function<void(const TaskEnd&)> onEnd;

    // An entry is an end when `end` is set, else a progress report when isProgress is set, else a
    // call; run() checks them in that order.
    void postCall(std::function<void()> call) { push(Entry{std::move(call), 0, false, {}}); }
    void postProgress(int value) { push(Entry{{}, value, true, {}}); }
    void postEnd(TaskEnd end) { push(Entry{{}, 0, false, std::move(end)}); }

    /// The owner is going: queued entries are dropped, new ones refused.
    void close() {
        // Under the mutex, so a concurrent push either scheduled before this or sees m_closed; a
        // drain already queued finds m_closed and returns.
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
        m_closed = true;
        m_entries.clear();
    }

private:
    struct Entry {
        std::function<void()> call;
        int progress = 0;
        bool isProgress = false;
        std::optional<TaskEnd> end;
    };

    void push(Entry entry) {
        if (m_inline) {
            run(entry);
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        // Only a progress report directly after another collapses: reports 10, 20, a call, 30
        // leave the entries [20, call, 30].
        if (entry.isProgress && !m_entries.empty() && m_entries.back().isProgress) {
            m_entries.back().progress = entry.progress;
            return;
        }
        m_entries.push_back(std::move(entry));
        // m_scheduled keeps at most one drain pending at a time.
        if (!m_scheduled) {
            m_scheduled = true;
            schedule();
        }
    }

    /// Needs the mutex, so the receiver cannot go between the check and the post.
    void schedule() {
        // The lambda holds the channel by shared_ptr, so it outlives its creator until the drain
        // runs; the channel must therefore be owned by a shared_ptr.
        QMetaObject::invokeMethod(
            m_receiver, [self = shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
    }

    void drain() {
        QElapsedTimer turn;
        turn.start();
        for (;;) {
            Entry entry;
            {
                std::lock_guard lock(m_mutex);
                if (m_closed || m_entries.empty()) {
                    m_scheduled = false;
                    return;
                }
                // Checked before each entry, so every turn runs at least one entry and a single
                // long entry may exceed the slice; m_scheduled stays true because a new drain is
                // now queued.
                if (turn.elapsed() >= kDeliverySliceMs) {
                    schedule(); // the rest in the next turn of the event loop
                    return;
                }
                entry = std::move(m_entries.front());
                m_entries.pop_front();
            }
            // Outside the lock, so workers can keep pushing while a handler runs on the owner's
            // thread.
            run(entry);
        }
    }

    void run(const Entry& entry) {
        if (entry.end) {
            if (onEnd) {
                onEnd(*entry.end);
            }
        } else if (entry.isProgress) {
            if (onProgress) {
                onProgress(entry.progress);
            }
        } else if (entry.call) {
            entry.call();
        }
    }

    std::mutex m_mutex;
    std::deque<Entry> m_entries;
    QObject* m_receiver;
    const bool m_inline;
    bool m_scheduled = false;
    bool m_closed = false;
};

} // namespace internal

namespace {

/// Runs the work and reports its end through the channel; nothing escapes.
void runWork(const std::shared_ptr<internal::TaskChannel>& channel, const TaskWork& work) {
    // One context per run; the work sees the channel only through it.
    TaskContext context(channel);
    TaskEnd end;
    try {
        work(context);
        // A stop requested by the time the work returns makes it Cancelled, even if the work
        // finished all its steps.
        end.status = context.stopRequested() ? TaskStatus::Cancelled : TaskStatus::Finished;
    } catch (...) {
        end.status = TaskStatus::Failed;
        end.error = currentFailure();
    }
    // Posted after the work returns, so everything the work pushed earlier from this thread is
    // queued ahead of the end.
    channel->postEnd(std::move(end));
}

// False when no application object exists.
bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

// ---- TaskContext ----

TaskContext::TaskContext(std::shared_ptr<internal::TaskChannel> channel)
    : m_channel(std::move(channel)) {}

std::stop_token TaskContext::stopToken() const {
    return m_channel->stopSource.get_token();
}

void TaskContext::reportProgress(int value) {
    m_channel->postProgress(value);
}

void TaskContext::post(std::function<void()> call) {
    m_channel->postCall(std::move(call));
}

// In inline mode the question runs at once on the worker thread.
bool TaskContext::ask(std::function<bool()> question) {
    // A question dropped unanswered (owner closed) breaks the promise: false.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> reply = answer->get_future();
    m_channel->postCall([answer, question = std::move(question)] {
        try {
            answer->set_value(question());
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    // Leaves the queued call as the promise's only owner: if the channel drops or refuses it, the
    // promise dies unfulfilled and get() throws broken_promise instead of blocking forever.
    answer.reset();
    try {
        // An exception thrown by `question` is rethrown here and leaves ask() into the work; only
        // future_error becomes false.
        return reply.get();
    } catch (const std::future_error&) {
        return false;
    }
}

// ---- TaskRunner ----

TaskRunner::TaskRunner(QObject* parent) : QObject(parent) {}

// Close first so nothing more is delivered to this object, then request the stop; joinWorker
// blocks until the work returns.
TaskRunner::~TaskRunner() {
    if (m_channel) {
        m_channel->close();
        m_channel->stopSource.request_stop();
    }
    joinWorker();
}

void TaskRunner::joinWorker() {
    if (m_worker) {
        m_worker->join();
        m_worker.reset();
    }
}

bool TaskRunner::start(TaskWork work) {
    if (m_running) {
        return false;
    }
    // m_running is false only after onEnd ran, which follows runWork's last step, so this join
    // waits at most for the thread to exit.
    joinWorker(); // the previous job has returned: its end was delivered
    m_channel = std::make_shared<internal::TaskChannel>(this);
    // The handlers capture `this`; the destructor's close() keeps them from running once the
    // runner is going.
    m_channel->onProgress = [this](int value) { emit progressed(value); };
    m_channel->onEnd = [this](const TaskEnd& end) {
        m_running = false;
        emit finished(end);
    };
    // Set before the thread starts, so a second start() is refused until onEnd clears it.
    m_running = true;
    m_worker = std::make_unique<std::jthread>(
        [channel = m_channel, work = std::move(work)] { runWork(channel, work); });
    return true;
}

void TaskRunner::cancel() {
    if (m_channel) {
        m_channel->stopSource.request_stop();
    }
}

bool TaskRunner::waitForFinished(std::optional<std::chrono::milliseconds> limit) {
    if (!m_running) {
        return true;
    }
    QEventLoop loop;
    const QMetaObject::Connection ended =
        connect(this, &TaskRunner::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    if (limit) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(*limit);
    }
    // exec() also returns when the application quits; keep waiting unless timed out.
    while (m_running && (!limit || timer.isActive())) {
        loop.exec();
    }
    disconnect(ended);
    return !m_running;
}

// ---- blocking wait ----

TaskEnd runBlocking(const TaskWork& work, const BlockingOptions& options) {
    // No receiver: posted calls, progress and the end run on this thread inside runWork, and
    // options.limit is not used.
    if (!onApplicationThread()) {
        auto channel = std::make_shared<internal::TaskChannel>(nullptr);
        channel->onProgress = options.progress;
        std::optional<TaskEnd> end;
        channel->onEnd = [&end](const TaskEnd& e) { end = e; };
        // A default stop token has no state and never fires; one already stopped runs the callback
        // at once.
        std::stop_callback forward(options.stop, [channel] { channel->stopSource.request_stop(); });
        runWork(channel, work);
        // runWork always posts an end, and inline posting runs onEnd at once, so `end` is set
        // here.
        return *end;
    }
    // Context object for the queued drains and the limit timer; it outlives the worker, which is
    // declared after it and joined first.
    QObject receiver;
    QEventLoop loop;
    auto channel = std::make_shared<internal::TaskChannel>(&receiver);
    std::optional<TaskEnd> end;
    channel->onProgress = options.progress;
    channel->onEnd = [&end, &loop](const TaskEnd& e) {
        end = e;
        loop.quit();
    };
    std::stop_callback forward(options.stop, [channel] { channel->stopSource.request_stop(); });
    QTimer limit;
    if (options.limit) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &receiver,
                         [channel] { channel->stopSource.request_stop(); });
        limit.start(*options.limit);
    }
    // Captures `work` by reference; the join below keeps it valid for the whole run.
    std::jthread worker([channel, &work] { runWork(channel, work); });
    // The end is delivered after every entry queued before it, so all posted calls and progress
    // have run when the loop leaves.
    while (!end) {
        loop.exec(); // returns early only when the application quits
    }
    worker.join();
    return *end;
}

bool runBlockingOrThrow(const TaskWork& work, const BlockingOptions& options) {
    TaskEnd end = runBlocking(work, options);
    if (end.status == TaskStatus::Failed) {
        // Failed always carries an error, set by runWork from currentFailure().
        throw *end.error;
    }
    // Cancelled gives false.
    return end.status == TaskStatus::Finished;
}

// ---- ThreadPool ----

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    /// Keyed by (-priority, order queued): the first entry runs next.
    std::map<std::pair<int, std::uint64_t>, std::function<void()>> queue;
    std::uint64_t queued = 0;
    int active = 0;
    int waiting = 0;
    bool quit = false;
    std::vector<std::jthread> threads;
};

// A count below 1 still gives one thread.
ThreadPool::ThreadPool(int threadCount)
    : m_threadCount(std::max(1, threadCount)), m_state(std::make_unique<State>()) {}

ThreadPool::~ThreadPool() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.clear();
        m_state->quit = true;
        // Threads are moved out so they are joined without holding the mutex; running pieces
        // finish, then each thread sees `quit` and returns.
        threads = std::move(m_state->threads);
    }
    m_state->wake.notify_all();
    threads.clear(); // joins
}

// Deliberately leaked.
ThreadPool& ThreadPool::shared() {
    // Never destroyed: pool threads may still be parked when static objects go.
    static ThreadPool* const pool =
        new ThreadPool(std::max(2, int(std::thread::hardware_concurrency())));
    return *pool;
}

void ThreadPool::start(std::function<void()> work, int priority) {
    std::lock_guard lock(m_state->mutex);
    if (m_state->quit) {
        return;
    }
    m_state->queue.emplace(std::make_pair(-priority, m_state->queued++), std::move(work));
    // A thread is added only while fewer threads wait than items are queued: 2 waiting, 3 queued,
    // 2 of 4 threads exist, so a third starts.
    if (m_state->waiting < int(m_state->queue.size()) &&
        int(m_state->threads.size()) < m_threadCount) {
        m_state->threads.emplace_back([this] { runThread(); });
    }
    m_state->wake.notify_one();
}

void ThreadPool::clear() {
    std::lock_guard lock(m_state->mutex);
    m_state->queue.clear();
    // Wakes waitForDone, which may now see an empty queue and nothing running.
    if (m_state->active == 0) {
        m_state->idle.notify_all();
    }
}

void ThreadPool::waitForDone() {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->queue.empty() && m_state->active == 0; });
}

void ThreadPool::runThread() {
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        ++m_state->waiting;
        m_state->wake.wait(lock, [this] { return m_state->quit || !m_state->queue.empty(); });
        --m_state->waiting;
        // Checked before taking work, so items queued after the stop never run.
        if (m_state->quit) {
            return;
        }
        auto next = m_state->queue.begin();
        std::function<void()> work = std::move(next->second);
        m_state->queue.erase(next);
        ++m_state->active;
        lock.unlock();
        try {
            work();
        } catch (...) {
            qCWarning(lcTasks) << "pool work failed:" << currentFailure().what();
        }
        work = nullptr; // its captures go before the pool counts it as done
        lock.lock();
        --m_state->active;
        // Last piece done with nothing queued: waitForDone may return.
        if (m_state->active == 0 && m_state->queue.empty()) {
            m_state->idle.notify_all();
        }
    }
}

// ---- parallelFor ----

bool parallelFor(int count, const std::function<void(int index)>& body, std::stop_token stop,
                 ThreadPool& pool) {
    // Nothing to do counts as every call ran.
    if (count <= 0) {
        return true;
    }
    // Shared ownership, because a queued helper may run after parallelFor has returned.
    struct Shared {
        std::atomic<int> next{0};
        std::atomic<int> completed{0};
        std::atomic<bool> failed{false};
        std::mutex mutex;
        std::condition_variable helpersDone;
        int helpers = 0;
        bool closed = false;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    // `body` is captured by reference and is valid only until parallelFor returns; helpers check
    // `closed` before using it.
    const auto work = [shared, &body, stop, count] {
        while (!stop.stop_requested() && !shared->failed) {
            // The atomic increment hands each index to exactly one thread.
            const int index = shared->next++;
            if (index >= count) {
                return;
            }
            try {
                body(index);
                ++shared->completed;
            } catch (...) {
                std::lock_guard lock(shared->mutex);
                if (!shared->failure) {
                    shared->failure = std::current_exception();
                }
                shared->failed = true;
            }
        }
    };
    // The calling thread is one of the workers: helpers for the other cores.
    const int helpers = std::min(count, pool.threadCount()) - 1;
    for (int i = 0; i < helpers; ++i) {
        pool.start([shared, work] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->closed) {
                    return; // the loop is over; `body` may be gone
                }
                ++shared->helpers;
            }
            work();
            std::lock_guard lock(shared->mutex);
            --shared->helpers;
            shared->helpersDone.notify_all();
        });
    }
    work();
    {
        std::unique_lock lock(shared->mutex);
        // From here a helper not yet started returns without touching `body`; the wait covers
        // those already working.
        shared->closed = true;
        shared->helpersDone.wait(lock, [&] { return shared->helpers == 0; });
    }
    if (shared->failure) {
        try {
            // Rethrown and converted so the caller always gets an Error, whatever the body threw.
            std::rethrow_exception(shared->failure);
        } catch (...) {
            throw currentFailure();
        }
    }
    // Failures throw above, so false means the stop ended the loop early.
    return shared->completed == count;
}

// ---- orderedMap ----

namespace internal {

// Negative counts give empty vectors.
OrderedMapCore::OrderedMapCore(int count, const OrderedMapOptions& options)
    : count(count), stop(options.stop), pool(options.pool ? options.pool : &ThreadPool::shared()),
      done(std::size_t(std::max(count, 0))), failures(std::size_t(std::max(count, 0))) {
    // Nonpositive ahead means the pool's thread count; buffered is at least 1.
    ahead = options.ahead > 0 ? options.ahead : pool->threadCount();
    buffered = std::max(1, options.buffered);
    // Notifies under the mutex so a waiter cannot miss the wakeup between checking its predicate
    // and blocking.
    onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([this] {
            std::lock_guard lock(mutex);
            changed.notify_all();
        }));
}

void OrderedMapCore::startItems(const std::function<void(int)>& run) {
    std::lock_guard lock(mutex);
    // Items start up to ahead past head: head 2, ahead 4 starts items up to 5.
    while (!stopping() && nextStart < count && nextStart < head + ahead) {
        const int index = nextStart++;
        // Counted when queued, so waitForProducers also waits for items that have not begun;
        // beginItem uncounts those that are aborted.
        ++running;
        pool->start([run, index] { run(index); });
    }
}

bool OrderedMapCore::beginItem() {
    std::lock_guard lock(mutex);
    // The item gives up before produce runs and counts as returned at once.
    if (aborted) {
        --running;
        changed.notify_all();
        return false;
    }
    return true;
}

void OrderedMapCore::itemDone(int index, std::exception_ptr failure) {
    std::lock_guard lock(mutex);
    // Lets the consumer move past this item once its buffer is empty.
    done[std::size_t(index)] = 1;
    failures[std::size_t(index)] = std::move(failure);
    --running;
    changed.notify_all();
}

bool OrderedMapCore::stopping() const {
    return aborted || stop.stop_requested();
}

void OrderedMapCore::abort() {
    aborted = true;
    changed.notify_all();
}

void OrderedMapCore::waitForProducers() {
    std::unique_lock lock(mutex);
    // Returns once every queued or producing item has gone through beginItem or itemDone.
    changed.wait(lock, [this] { return running == 0; });
}

} // namespace internal

} // namespace common
