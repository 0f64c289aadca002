/*
 * Checks TaskRunner, runBlocking, ThreadPool, parallelFor and orderedMap from the owner's side.
 * Each test starts work on another thread and records, through signals and posted closures, what
 * arrives, in what order and on which thread. A parameterized suite sends several kinds of thrown
 * object through each entry point. Worker code waits on Flag, semaphores or condition variables
 * with limits rather than sleeping, so a wrong result shows up as a failed expectation instead of
 * a hang.
 */
#include "common/TaskRunner.h"

#include "common/TestEnvironment.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <semaphore>

using namespace common;
using namespace std::chrono_literals;

namespace {

/// Something a worker waits for, with a time limit, instead of sleeping.
class Flag {
public:
    // Sets the flag under the mutex before notifying, so a waiter between its check and its sleep
    // cannot miss the change; notify_all wakes every waiter.
    void set() {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    // Returns true at once if set() already ran, otherwise when it runs; false only when the limit
    // passes with the flag still clear. waitFor(0ms) therefore just reads the flag.
    bool waitFor(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Never cleared again, so one Flag marks a single event.
    bool m_set = false;
};

// ---- failures come back as errors, whatever the work throws ----

struct ThrowCase {
    // Used as the instance's test name by the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::function<void()> raise;
    // The text what() of the reported failure must equal.
    const char* message;
    // The path the reported Error must carry; empty for every case that does not throw an Error.
    QString path;
};

class TaskFailureTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(TaskFailureTest, RunnerReportsTheFailureAsError) {
    TaskRunner runner;
    std::optional<TaskEnd> end;
    QObject::connect(&runner, &TaskRunner::finished, [&](const TaskEnd& e) { end = e; });
    // GetParam() is called inside the work, so the throw happens on the worker thread, not in the
    // test body.
    ASSERT_TRUE(runner.start([](TaskContext&) { GetParam().raise(); }));
    // The test expects finished to have been delivered by the time waitForFinished returns true,
    // so end is already filled.
    ASSERT_TRUE(runner.waitForFinished(20s));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, TaskStatus::Failed);
    ASSERT_TRUE(end->error);
    EXPECT_STREQ(end->error->what(), GetParam().message);
    EXPECT_EQ(end->error->path(), GetParam().path);
    EXPECT_FALSE(runner.isRunning());
}

TEST_P(TaskFailureTest, BlockingWaitThrowsTheFailureOnTheCallingThread) {
    try {
        // Whatever type the work throws, the test expects it to come back on the caller as Error,
        // with the case's message and path.
        runBlockingOrThrow([](TaskContext&) { GetParam().raise(); });
        FAIL() << "no failure reported";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
        EXPECT_EQ(e.path(), GetParam().path);
    }
}

TEST_P(TaskFailureTest, ParallelHelpersThrowTheFailureOnTheCallingThread) {
    try {
        // Only index 5 of 64 throws; the test asks only that the failure surface as Error from
        // parallelFor.
        parallelFor(64, [](int i) {
            if (i == 5) {
                GetParam().raise();
            }
        });
        FAIL() << "no failure reported";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    try {
        orderedMap<int>(
            8,
            [](int i, const std::function<bool(int)>& give) {
                // Item 3 gives a value before throwing, so the failure must still be reported
                // after output was produced.
                give(i);
                if (i == 3) {
                    GetParam().raise();
                }
            },
            [](int, int) {});
        FAIL() << "no failure reported";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Four throw kinds: the project's Error with a path, a standard exception, std::bad_alloc and a
// plain int. The int case is expected to come back as the fixed text unknown failure.
INSTANTIATE_TEST_SUITE_P(
    Throws, TaskFailureTest,
    ::testing::Values(
        ThrowCase{"OwnError", [] { throw Error("disk full", QStringLiteral("/x/a.pdf")); },
                  "disk full", QStringLiteral("/x/a.pdf")},
        ThrowCase{"StdException", [] { throw std::runtime_error("bad page"); }, "bad page", {}},
        ThrowCase{"BadAlloc", [] { throw std::bad_alloc(); }, "std::bad_alloc", {}},
        ThrowCase{"NotAnException", [] { throw 42; }, "unknown failure", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- order, progress, cancel ----

TEST(TaskRunnerTest, DeliversPostsAndProgressOnTheOwnersThreadInOrderAndTheEndLast) {
    TaskRunner runner;
    QStringList seen;
    bool offThread = false;
    const QThread* owner = QThread::currentThread();
    // Each handler also records whether it ran on a thread other than the one that created the
    // runner.
    QObject::connect(&runner, &TaskRunner::progressed, [&](int v) {
        seen << QStringLiteral("p%1").arg(v);
        offThread |= QThread::currentThread() != owner;
    });
    QObject::connect(&runner, &TaskRunner::finished, [&](const TaskEnd& end) {
        seen << (end.status == TaskStatus::Finished ? QStringLiteral("end") : QStringLiteral("?"));
    });
    // Each iteration posts a closure and then reports progress. Because the expected list holds
    // every progress value, a report that follows a post is expected to keep its own place after
    // that post.
    runner.start([&](TaskContext& context) {
        for (int i = 0; i < 200; ++i) {
            context.post([&, i] {
                seen << QStringLiteral("r%1").arg(i);
                offThread |= QThread::currentThread() != owner;
            });
            context.reportProgress(i);
        }
    });
    ASSERT_TRUE(runner.waitForFinished(20s));
    QStringList expected;
    // Builds r0 p0 r1 p1 … r199 p199 and then end: 401 entries.
    for (int i = 0; i < 200; ++i) {
        expected << QStringLiteral("r%1").arg(i) << QStringLiteral("p%1").arg(i);
    }
    expected << QStringLiteral("end");
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offThread);
}

TEST(TaskRunnerTest, ProgressReportedWhileTheOwnerIsBusyCollapsesIntoTheLastValue) {
    TaskRunner runner;
    QList<int> values;
    QObject::connect(&runner, &TaskRunner::progressed, [&](int v) { values << v; });
    std::promise<void> reported;
    runner.start([&](TaskContext& context) {
        // A post queued ahead of all the reports.
        context.post([] {});
        // Makes 10001 reports, 0 to 10000, while the owner is blocked on the future below; only
        // the last value is expected to reach progressed.
        for (int i = 0; i <= 10000; ++i) {
            context.reportProgress(i);
        }
        reported.set_value();
    });
    // The owner does not turn its event loop until every report was made.
    reported.get_future().wait();
    ASSERT_TRUE(runner.waitForFinished(20s));
    EXPECT_EQ(values, QList<int>{10000});
}

TEST(TaskRunnerTest, CancelEndsTheJobAsCancelledAndKeepsWhatItHandedOver) {
    TaskRunner runner;
    int delivered = 0;
    int deliveredAfterStop = 0;
    std::optional<TaskEnd> end;
    // Starts at 0, so the worker blocks in try_acquire_for until the owner's closure releases it;
    // at most one item is in flight at any time.
    std::counting_semaphore<> taken(0);
    QObject::connect(&runner, &TaskRunner::finished, [&](const TaskEnd& e) { end = e; });
    runner.start([&](TaskContext& context) {
        // One item at a time: the next only once the owner has taken the last.
        while (!context.stopRequested()) {
            context.post([&] {
                // On the third delivery, cancel is called from the owner's thread inside the
                // closure. The release that follows wakes the worker, which then sees
                // stopRequested.
                if (++delivered == 3) {
                    runner.cancel();
                }
                taken.release();
            });
            // If the owner never takes the item within 10 s, the work returns and the counts below
            // fail instead of hanging.
            if (!taken.try_acquire_for(10s)) {
                return;
            }
        }
        // Posted after the stop was seen; the test expects it still to be delivered before
        // finished.
        context.post([&] { ++deliveredAfterStop; });
    });
    ASSERT_TRUE(runner.waitForFinished(20s));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, TaskStatus::Cancelled);
    EXPECT_EQ(delivered, 3);          // no further item once the stop was seen
    EXPECT_EQ(deliveredAfterStop, 1); // handed over before the end: still delivered
    // The runner takes a new job after the end.
    bool second = false;
    // start returns true again once the cancelled job has ended, so the runner can be reused.
    ASSERT_TRUE(runner.start([&](TaskContext& context) { context.post([&] { second = true; }); }));
    ASSERT_TRUE(runner.waitForFinished(20s));
    EXPECT_TRUE(second);
}

TEST(TaskRunnerTest, AskWaitsForTheOwnersAnswerInOrderAndIsFalseOnceTheOwnerIsGone) {
    QStringList seen;
    QList<bool> answers;
    {
        TaskRunner runner;
        runner.start([&](TaskContext& context) {
            context.post([&] { seen << QStringLiteral("before"); });
            // ask blocks the worker until the owner runs the closure, then returns its bool. It
            // runs after the earlier post, so seen reads before, asked.
            answers << context.ask([&] {
                seen << QStringLiteral("asked");
                return true;
            });
            answers << context.ask([&] { return false; });
        });
        ASSERT_TRUE(runner.waitForFinished(20s));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("before"), QStringLiteral("asked")}));
    EXPECT_EQ(answers, (QList<bool>{true, false}));

    // Starts true, so only an ask that returned false makes the check pass.
    std::atomic<bool> answer{true};
    Flag asking;
    {
        TaskRunner runner;
        runner.start([&](TaskContext& context) {
            asking.set();
            // The runner is destroyed while the worker waits here. The test expects ask to return
            // false and the destructor to wait for the work, since answer is read right after the
            // block.
            answer = context.ask([] { return true; });
        });
        ASSERT_TRUE(asking.waitFor());
    } // destroyed without turning its event loop: the question is never answered
    EXPECT_FALSE(answer);
}

TEST(TaskRunnerTest, RefusesASecondJobWhileOneRuns) {
    TaskRunner runner;
    Flag release;
    // Keeps the runner busy until release is set.
    ASSERT_TRUE(runner.start([&](TaskContext&) { release.waitFor(); }));
    // While a job runs, start refuses the new one and leaves the running job in place.
    EXPECT_FALSE(runner.start([](TaskContext&) {}));
    EXPECT_TRUE(runner.isRunning());
    release.set();
    EXPECT_TRUE(runner.waitForFinished(20s));
}

TEST(TaskRunnerTest, DestroyingARunningRunnerStopsTheWorkAndDeliversNothingAfterwards) {
    int delivered = 0;
    bool finished = false;
    std::atomic<bool> workReturned{false};
    {
        TaskRunner runner;
        QObject::connect(&runner, &TaskRunner::finished, [&] { finished = true; });
        Flag running;
        // Posts as fast as it can until stopped, so posts are still pending when the runner is
        // destroyed.
        runner.start([&](TaskContext& context) {
            running.set();
            while (!context.stopRequested()) {
                context.post([&] { ++delivered; });
            }
            workReturned = true;
        });
        ASSERT_TRUE(running.waitFor());
    }
    // The destructor is expected to return only after the work has returned.
    EXPECT_TRUE(workReturned);
    const int atDestruction = delivered;
    // Pumps events after destruction; posts left queued by the destroyed runner must not run, so
    // delivered stays unchanged.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, atDestruction);
    // No finished signal is expected for a job ended by destruction.
    EXPECT_FALSE(finished);
}

TEST(TaskRunnerTest, WaitWithATimeLimitReturnsWhileTheJobStillRuns) {
    TaskRunner runner;
    Flag release;
    runner.start([&](TaskContext&) { release.waitFor(); });
    // Gives up after 30 ms while the work still waits on release; the job keeps running.
    EXPECT_FALSE(runner.waitForFinished(30ms));
    EXPECT_TRUE(runner.isRunning());
    release.set();
    EXPECT_TRUE(runner.waitForFinished(20s));
}

// ---- blocking wait ----

TEST(BlockingWaitTest, KeepsTheCallersEventsRunningAndDeliversEverythingBeforeReturning) {
    Flag timerFired;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerFired.set(); });
    // A 1 ms single-shot timer on the caller's thread; it can fire only while runBlocking
    // processes the caller's events.
    timer.start(1);
    QList<int> posted;
    QList<int> progress;
    const QThread* caller = QThread::currentThread();
    bool onCaller = true;
    BlockingOptions options;
    options.progress = [&](int v) { progress << v; };
    const TaskEnd end = runBlocking(
        [&](TaskContext& context) {
            // Returns only if the caller's timer fires, i.e. its events are processed.
            if (!timerFired.waitFor()) {
                throw Error("the caller's event loop did not run");
            }
            // Fifty posts, all expected to run in order on the caller before runBlocking returns.
            for (int i = 0; i < 50; ++i) {
                context.post([&, i] {
                    posted << i;
                    onCaller &= QThread::currentThread() == caller;
                });
            }
            context.reportProgress(100);
        },
        options);
    // Prints the error text when the status differs.
    EXPECT_EQ(end.status, TaskStatus::Finished) << (end.error ? end.error->what() : "");
    ASSERT_EQ(posted.size(), 50);
    EXPECT_EQ(posted.last(), 49);
    EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end()));
    EXPECT_EQ(progress, QList<int>{100});
    EXPECT_TRUE(onCaller);
}

TEST(BlockingWaitTest, TimeLimitAndCallersStopAskTheWorkToStop) {
    BlockingOptions limited;
    limited.limit = 20ms;
    // Waits on a condition that never becomes true. The condition_variable_any overload that takes
    // a stop token wakes when a stop is requested, so this returns only once the context's token
    // is triggered.
    const auto untilStopped = [](TaskContext& context) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, context.stopToken(), [] { return false; });
    };
    // The 20 ms limit runs out, so the job ends as Cancelled.
    EXPECT_EQ(runBlocking(untilStopped, limited).status, TaskStatus::Cancelled);

    std::stop_source cancel;
    BlockingOptions byCaller;
    byCaller.stop = cancel.get_token();
    // The stop comes from a timer on the caller, which fires only because runBlocking keeps the
    // caller's events running.
    QTimer::singleShot(5, [&] { cancel.request_stop(); });
    // A job ended by a stop makes runBlockingOrThrow return false rather than throw.
    EXPECT_FALSE(runBlockingOrThrow(untilStopped, byCaller));
}

TEST(BlockingWaitTest, OffTheApplicationThreadTheWorkRunsDirectly) {
    std::thread::id workThread;
    int posted = 0;
    // Called from a plain thread, not the application's. The work is expected to run on this same
    // thread, with posts running at once.
    std::thread other([&] {
        runBlocking([&](TaskContext& context) {
            workThread = std::this_thread::get_id();
            context.post([&] { ++posted; });
            EXPECT_EQ(posted, 1); // ran at once
        });
        EXPECT_EQ(workThread, std::this_thread::get_id());
    });
    other.join();
    EXPECT_EQ(posted, 1);
}

// ---- pool and page-parallel helpers ----

TEST(ThreadPoolTest, RunsHigherPriorityFirstAndSurvivesWorkThatThrows) {
    // One thread, so the order in which queued jobs run is fully observable.
    ThreadPool pool(1);
    Flag release;
    std::mutex mutex;
    std::vector<int> order;
    // Occupies the only thread, so the later starts queue up behind it.
    pool.start([&] { release.waitFor(); });
    // Priority 5, so it runs first; its throw must not stop the pool.
    pool.start([] { throw std::runtime_error("dropped"); }, 5);
    // Queued with priorities 1, 3, 2, 3 and expected to run as 3, 3, 2, 1: higher priority first.
    for (int priority : {1, 3, 2, 3}) {
        pool.start(
            [&, priority] {
                std::lock_guard lock(mutex);
                order.push_back(priority);
            },
            priority);
    }
    release.set();
    pool.waitForDone();
    EXPECT_EQ(order, (std::vector<int>{3, 3, 2, 1}));

    Flag releaseAgain;
    pool.start([&] { releaseAgain.waitFor(); });
    Flag queued;
    pool.start([&] { queued.set(); });
    // clear drops queued jobs but not the one already running, so queued is never set.
    pool.clear();
    releaseAgain.set();
    pool.waitForDone();
    EXPECT_FALSE(queued.waitFor(0ms)); // dropped before it started
}

TEST(ParallelForTest, RunsEveryIndexOnceOnSeveralThreadsAndNoneAfterAStop) {
    std::vector<std::atomic<int>> calls(500);
    std::mutex mutex;
    std::condition_variable changed;
    int insideFirstTwo = 0;
    bool together = true;
    // parallelFor returns true when every index has run.
    EXPECT_TRUE(parallelFor(int(calls.size()), [&](int i) {
        ++calls[std::size_t(i)];
        // Indices 0 and 1 wait up to 10 s for each other. On a single thread the first would wait
        // out the limit and together would become false.
        if (i < 2) {
            // Both first calls must be running at once, so on two threads.
            std::unique_lock lock(mutex);
            ++insideFirstTwo;
            changed.notify_all();
            together &= changed.wait_for(lock, 10s, [&] { return insideFirstTwo == 2; });
        }
    }));
    EXPECT_TRUE(together);
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c == 1; }));

    std::stop_source stopped;
    // A stop is requested before the call, so parallelFor runs no index and returns false.
    stopped.request_stop();
    int ran = 0;
    EXPECT_FALSE(parallelFor(
        100, [&](int) { ++ran; }, stopped.get_token()));
    EXPECT_EQ(ran, 0);
}

TEST(OrderedMapTest, ProducesInParallelAndConsumesInIndexAndEmissionOrder) {
    Flag secondStarted;
    std::vector<std::pair<int, int>> consumed;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    const bool whole = orderedMap<std::pair<int, int>>(
        12,
        [&](int i, const std::function<bool(std::pair<int, int>)>& give) {
            // Item 0 waits for item 1 to start, which can only happen if items are produced on
            // more than one thread; otherwise it throws.
            if (i == 1) {
                secondStarted.set();
            }
            if (i == 0 && !secondStarted.waitFor()) {
                throw Error("items are not produced in parallel");
            }
            // Item i gives i % 3 + 1 values; for example, item 4 gives (4,0) and (4,1).
            for (int k = 0; k < i % 3 + 1; ++k) {
                give({i, k});
            }
        },
        [&](int i, std::pair<int, int> value) {
            EXPECT_EQ(value.first, i);
            onCaller &= std::this_thread::get_id() == caller;
            consumed.push_back(value);
        });
    EXPECT_TRUE(whole);
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < i % 3 + 1; ++k) {
            expected.emplace_back(i, k);
        }
    }
    // Values are consumed by item index and then in the order each item gave them, even though
    // item 1 started before item 0 ended.
    EXPECT_EQ(consumed, expected);
    EXPECT_TRUE(onCaller);
}

TEST(OrderedMapTest, ALaterItemHoldsBackAtMostItsBufferWhileAnEarlierOneRuns) {
    Flag firstMayEnd;
    std::atomic<int> secondEmitted{0};
    std::mutex mutex;
    std::condition_variable changed;
    OrderedMapOptions options;
    // A later item may hold at most 4 values while an earlier item is unfinished.
    options.buffered = 4;
    int consumed = 0;
    orderedMap<int>(
        2,
        [&](int i, const std::function<bool(int)>& give) {
            // Item 0 stays unfinished for 300 ms, so nothing of item 1 can be consumed yet. The
            // test expects exactly four gives from item 1 to succeed, with the fifth still
            // waiting.
            if (i == 0) {
                std::unique_lock lock(mutex);
                // It must not pass its buffer; give it time to try.
                const bool overran =
                    changed.wait_for(lock, 300ms, [&] { return secondEmitted > 4; });
                EXPECT_FALSE(overran);
                EXPECT_EQ(secondEmitted, 4);
                return;
            }
            for (int k = 0; k < 100; ++k) {
                // A false from give ends the item.
                if (!give(k)) {
                    return;
                }
                std::lock_guard lock(mutex);
                ++secondEmitted;
                changed.notify_all();
            }
        },
        [&](int, int) { ++consumed; }, options);
    // Once item 0 returns, all 100 values of item 1 are consumed.
    EXPECT_EQ(consumed, 100);
}

TEST(OrderedMapTest, AStopConsumesNothingOfLaterItemsAndStartsNoFurtherItem) {
    std::stop_source stop;
    OrderedMapOptions options;
    options.stop = stop.get_token();
    std::atomic<int> producing{0};
    std::atomic<int> highestStarted{-1};
    QList<int> consumed;
    const bool whole = orderedMap<int>(
        100,
        [&](int i, const std::function<bool(int)>& give) {
            // Counts how many producers are inside at once; it must be back to 0 when orderedMap
            // returns.
            ++producing;
            highestStarted = std::max(highestStarted.load(), i);
            give(i);
            --producing;
        },
        [&](int i, int) {
            consumed << i;
            // The stop is requested while item 2 is consumed, so nothing of items 3 and later is
            // consumed, even values already given.
            if (i == 2) {
                stop.request_stop();
            }
        },
        options);
    EXPECT_FALSE(whole);
    EXPECT_EQ(consumed, (QList<int>{0, 1, 2}));
    EXPECT_EQ(producing, 0); // every producer had returned
    // Items may start at most one per shared pool thread beyond the stopped item; with 8 threads,
    // none above index 10.
    EXPECT_LE(highestStarted, 2 + ThreadPool::shared().threadCount());
}

} // namespace
