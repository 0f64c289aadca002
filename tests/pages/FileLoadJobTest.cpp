#include "pages/FileLoadJob.h"
#include "common/TestEnvironment.h"

#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pages;

namespace {

using testing_env::waitFor;

} // namespace

TEST(FileLoadJobTest, DeliversEveryPageAsItIsReadInOrderOnTheOwnersThread) {
    QTemporaryDir dir;
    fixtures::TiffPage first;
    fixtures::TiffPage second;
    second.width = 24;
    const QString tiff = dir.filePath("two.tif");
    ASSERT_TRUE(fixtures::writeTiff(tiff, {first, second}));
    const QString bad = dir.filePath("bad.png");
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
                         onOwnerThread &= QThread::currentThread() == job.thread();
                         QStringList event{QStringLiteral("pages"), QFileInfo(path).fileName()};
                         for (const PageRef& page : pages) {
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
