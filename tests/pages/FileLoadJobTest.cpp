/*
 * Tests the background loader: start takes a list of paths, pagesLoaded reports pages as they are
 * read, fileLoaded ends each file with an empty error on success, and finished fires at the end.
 * Each test connects lambdas that turn the signals into strings, then waits with waitFor until
 * finished has arrived and compares the whole sequence. The tests cover the order across
 * multi-page and broken files, delivery on the job's own thread, cancelling and destroying a
 * running job, a reader exception becoming the file's error, and reading in parallel while still
 * delivering in list order. A reader function can be passed as the second constructor argument.
 */
#include "pages/FileLoadJob.h"
#include "common/TestEnvironment.h"

#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace pages;

namespace {

using testing_env::waitFor;

} // namespace

TEST(FileLoadJobTest, DeliversEveryPageAsItIsReadInOrderOnTheOwnersThread) {
    QTemporaryDir dir;
    // Only the second TIFF page's width is set. The expected events take the first, default page
    // as 16 wide.
    fixtures::TiffPage first;
    fixtures::TiffPage second;
    second.width = 24;
    const QString tiff = dir.filePath("two.tif");
    ASSERT_TRUE(fixtures::writeTiff(tiff, {first, second}));
    const QString bad = dir.filePath("bad.png");
    // A .png that holds only text: the expected events give it a failed fileLoaded and no pages
    // event.
    ASSERT_TRUE(fixtures::writeFile(bad, "garbage"));
    const QString jpeg = dir.filePath("one.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes({})));

    FileLoadJob job;
    // What arrives, in order: "pages NAME WIDTH..." and "file NAME ok|failed".
    QStringList events;
    int finished = 0;
    bool onOwnerThread = true;
    QObject::connect(&job, &FileLoadJob::pagesLoaded,
                     [&](const QString& path, const PageSequence& pages) {
                         // With &=, a single delivery on another thread keeps the flag false for
                         // the rest of the test.
                         onOwnerThread &= QThread::currentThread() == job.thread();
                         QStringList event{QStringLiteral("pages"), QFileInfo(path).fileName()};
                         for (const PageRef& page : pages) {
                             // The event lists the width of every page in the signal; the expected
                             // list shows one page per pagesLoaded here.
                             event << QString::number(page->size().width());
                         }
                         events << event.join(u' ');
                     });
    QObject::connect(
        &job, &FileLoadJob::fileLoaded, [&](const QString& path, const QString& error) {
            onOwnerThread &= QThread::currentThread() == job.thread();
            events << QStringLiteral("file %1 %2")
                          .arg(QFileInfo(path).fileName(), error.isEmpty() ? "ok" : "failed");
        });
    QObject::connect(&job, &FileLoadJob::finished, [&] { ++finished; });
    job.start({tiff, bad, jpeg});
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(job.isRunning());
    EXPECT_TRUE(onOwnerThread);
    // A multi-page file arrives page by page, each before its file is reported done.
    EXPECT_EQ(events, QStringList({"pages two.tif 16", "pages two.tif 24", "file two.tif ok",
                                   "file bad.png failed", "pages one.jpg 32", "file one.jpg ok"}));
}

TEST(FileLoadJobTest, CancelStopsEarlyAndDestroyingARunningJobIsSafe) {
    QTemporaryDir dir;
    fixtures::JpegRecipe recipe;
    recipe.width = 600;
    recipe.height = 600;
    const QString jpeg = dir.filePath("p.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes(recipe)));
    // Three hundred copies of one 600 x 600 JPEG give the job enough work that a cancel right
    // after start ends it before every file is delivered.
    const QStringList files(300, jpeg);

    FileLoadJob job;
    int delivered = 0;
    bool finished = false;
    QObject::connect(&job, &FileLoadJob::fileLoaded, [&] { ++delivered; });
    QObject::connect(&job, &FileLoadJob::finished, [&] { finished = true; });
    job.start(files);
    job.cancel();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_LT(delivered, 300);

    // A second job is destroyed while running, then queued events are handled. The test requires
    // only that this completes.
    auto running = std::make_unique<FileLoadJob>();
    running->start(files);
    running.reset();
    QCoreApplication::processEvents();
}

namespace {

/// Pages of a stand-in reader: "NAME:N" gives N pages of width 10, 11, ...; "NAME:N!"
/// throws after them.
LoadResult standInRead(const QString& path, const PageSink& sink) {
    const QString name = QFileInfo(path).fileName();
    // For "b:1!", section gives "1!", removing '!' gives "1", so one page; "a:2" gives two pages,
    // 10 and 11 wide.
    const int count = name.section(u':', 1).remove(u'!').toInt();
    for (int i = 0; i < count; ++i) {
        QImage image(10 + i, 5, QImage::Format_Grayscale8);
        image.fill(0);
        // A false return from the sink ends reading with an empty result and no exception.
        if (!sink(std::make_shared<Page>(image))) {
            return {};
        }
    }
    // The throw comes after the pages are handed over, so they still arrive; the expected events
    // keep "pages b:1! 10" before the error.
    if (name.endsWith(u'!')) {
        throw std::runtime_error("decoder ran out of memory");
    }
    return {};
}

// Records every signal of one run into a list. fileLoaded shows the error text itself instead of
// "failed", so an exception's message can be compared. front() assumes each pagesLoaded carries at
// least one page.
QStringList loadEvents(FileLoadJob& job, const QStringList& files) {
    QStringList events;
    bool finished = false;
    QObject::connect(&job, &FileLoadJob::pagesLoaded,
                     [&](const QString& path, const PageSequence& pages) {
                         events << QStringLiteral("pages %1 %2")
                                       .arg(QFileInfo(path).fileName())
                                       .arg(pages.front()->size().width());
                     });
    QObject::connect(&job, &FileLoadJob::fileLoaded,
                     [&](const QString& path, const QString& error) {
                         events << QStringLiteral("file %1 %2")
                                       .arg(QFileInfo(path).fileName(),
                                            error.isEmpty() ? QStringLiteral("ok") : error);
                     });
    QObject::connect(&job, &FileLoadJob::failed,
                     [&](const QString& error) { events << QStringLiteral("failed ") + error; });
    QObject::connect(&job, &FileLoadJob::finished, [&] { finished = true; });
    job.start(files);
    EXPECT_TRUE(waitFor([&] { return finished; }));
    return events;
}

} // namespace

TEST(FileLoadJobTest, AnExceptionWhileReadingEndsThatFileWithItsReasonAndLosesNoPage) {
    // Built with standInRead as its reader, so file names alone decide the pages and the throw.
    FileLoadJob job(nullptr, standInRead);
    const QStringList events = loadEvents(job, {"a:2", "b:1!", "c:1"});
    // b's error arrives as its fileLoaded, and c is still read afterwards.
    EXPECT_EQ(events,
              QStringList({"pages a:2 10", "pages a:2 11", "file a:2 ok", "pages b:1! 10",
                           "file b:1! decoder ran out of memory", "pages c:1 10", "file c:1 ok"}));
}

TEST(FileLoadJobTest, DecodesFilesOnSeveralThreadsAndStillDeliversThemInListOrder) {
    std::mutex mutex;
    std::condition_variable changed;
    bool secondStarted = false;
    bool together = true;
    // The reader blocks file 'a' for up to ten seconds until file 'b' has begun. If the job read
    // files one after another, 'b' could not start while 'a' waits, so the wait would time out and
    // together would become false.
    FileLoadJob job(nullptr, [&](const QString& path, const PageSink& sink) {
        const QString name = QFileInfo(path).fileName();
        std::unique_lock lock(mutex);
        if (name.startsWith(u'b')) {
            secondStarted = true;
            changed.notify_all();
        } else if (name.startsWith(u'a')) {
            // The first file ends only once the second one is being read.
            together =
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondStarted; });
        }
        // Released before reading, so the pages are produced without the mutex held.
        lock.unlock();
        return standInRead(path, sink);
    });
    const QStringList events = loadEvents(job, {"a:3", "b:1", "c:2"});
    EXPECT_TRUE(together) << "the files were read one after the other";
    // Although 'a' can finish only after 'b' has started, all of a's events come before b's.
    EXPECT_EQ(events, QStringList({"pages a:3 10", "pages a:3 11", "pages a:3 12", "file a:3 ok",
                                   "pages b:1 10", "file b:1 ok", "pages c:2 10", "pages c:2 11",
                                   "file c:2 ok"}));
}
