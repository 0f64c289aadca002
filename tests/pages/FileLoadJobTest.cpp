#include "pages/FileLoadJob.h"

#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pages;

namespace {

struct Delivery {
    QString path;
    size_t pages;
    bool failed;
};

/// Runs the owner's event loop until `done` or 20 s have passed.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

} // namespace

TEST(FileLoadJobTest, DeliversEveryFileInOrderOnTheOwnersThread) {
    QTemporaryDir dir;
    fixtures::TiffPage page;
    const QString tiff = dir.filePath("two.tif");
    ASSERT_TRUE(fixtures::writeTiff(tiff, {page, page}));
    const QString bad = dir.filePath("bad.png");
    ASSERT_TRUE(fixtures::writeFile(bad, "garbage"));
    const QString jpeg = dir.filePath("one.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes({})));

    FileLoadJob job;
    std::vector<Delivery> deliveries;
    int finished = 0;
    bool onOwnerThread = true;
    QObject::connect(&job, &FileLoadJob::fileLoaded,
                     [&](const QString& path, const PageSequence& pages, const QString& error) {
                         onOwnerThread &= QThread::currentThread() == job.thread();
                         deliveries.push_back({path, pages.size(), !error.isEmpty()});
                     });
    QObject::connect(&job, &FileLoadJob::finished, [&] { ++finished; });
    job.start({tiff, bad, jpeg});
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(job.isRunning());
    EXPECT_TRUE(onOwnerThread);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].path, tiff);
    EXPECT_EQ(deliveries[0].pages, 2u);
    EXPECT_EQ(deliveries[1].path, bad);
    EXPECT_EQ(deliveries[1].pages, 0u);
    EXPECT_TRUE(deliveries[1].failed);
    EXPECT_EQ(deliveries[2].pages, 1u);
    EXPECT_FALSE(deliveries[2].failed);
}

TEST(FileLoadJobTest, CancelStopsEarlyAndDestroyingARunningJobIsSafe) {
    QTemporaryDir dir;
    fixtures::JpegSpec spec;
    spec.width = 600;
    spec.height = 600;
    const QString jpeg = dir.filePath("p.jpg");
    ASSERT_TRUE(fixtures::writeFile(jpeg, fixtures::jpegBytes(spec)));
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

    auto running = std::make_unique<FileLoadJob>();
    running->start(files);
    running.reset();
    QCoreApplication::processEvents();
}
