// Loads many colour A4 pages into the page list the way "open file" does (files read on
// a worker thread, pages appended as they arrive), then reads every page back as the
// thumbnail view does when the user scrolls through the list, and prints wall times,
// the page store's figures and the peak resident memory of the process.

#include "BenchPages.h"

#include "pages/FileLoadJob.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kVariants = 10;
constexpr int kTickMs = 5;
/// The page list must load and scroll hundreds of A4 colour pages within 1.5 GB.
constexpr double kLimitMiB = 1536;

/// Writes `count` JPEG files (ten different pages, repeated) unless they exist.
QStringList ensureFiles(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString name =
            folder + QStringLiteral("/page-%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(name)) {
            const QString source =
                folder +
                QStringLiteral("/page-%1.jpg").arg(i % kVariants + 1, 3, 10, QLatin1Char('0'));
            if (i < kVariants) {
                QImageWriter writer(name, "jpeg");
                writer.setQuality(90);
                writer.write(bench::textPageColour(i));
            } else {
                QFile::copy(source, name);
            }
        }
        files << name;
    }
    return files;
}

double seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

/// CPU time of the process so far (user + system, all threads), in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 300;
    QString folder = QStringLiteral(FOLIONIX_BENCH_DATA_DIR "/a4-colour");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pages")) {
            count = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--data")) {
            folder = args[i + 1];
        } else if (args[i] == QLatin1String("--budget-mib")) {
            pages::setPageMemoryBudget(args[i + 1].toLongLong() << 20);
        }
    }
    const QStringList files = ensureFiles(folder, count);
    const double baseline = bench::peakMemoryMiB();

    pages::PageList list;
    pages::FileLoadJob job;
    QEventLoop loop;
    QObject::connect(&job, &pages::FileLoadJob::pagesLoaded,
                     [&](const QString&, const pages::PageSequence& loaded) {
                         list.appendLabelledPages(loaded);
                     });
    QObject::connect(&job, &pages::FileLoadJob::fileLoaded,
                     [](const QString& path, const QString& error) {
                         if (!error.isEmpty()) {
                             std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
                         }
                     });
    QObject::connect(&job, &pages::FileLoadJob::finished, &loop, &QEventLoop::quit);
    // A window stays responsive when its thread keeps coming back to the event loop: a
    // timer every few milliseconds measures the longest gap while the pages arrive.
    QTimer ticker;
    ticker.setInterval(kTickMs);
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    double cpu = cpuSeconds();
    job.start(files);
    loop.exec();
    ticker.stop();
    const double loadSeconds = seconds(timer);
    const double loadCpu = cpuSeconds() - cpu;
    const double loadPeak = bench::peakMemoryMiB();

    timer.restart();
    cpu = cpuSeconds();
    for (const pages::PageRef& page : list.pages()) {
        const QImage thumb = page->image().scaled(260, 260, Qt::KeepAspectRatio);
        Q_UNUSED(thumb);
    }
    const double scrollSeconds = seconds(timer);
    const double scrollCpu = cpuSeconds() - cpu;

    qint64 raw = 0;
    for (const pages::PageRef& page : list.pages()) {
        raw += qint64(page->size().width()) * page->size().height() * 3;
    }
    std::printf("page store: %d colour A4 pages at 300 dpi (JPEG files), budget %lld MiB\n",
                list.count(), static_cast<long long>(pages::pageMemoryBudget() >> 20));
    std::printf("  raw pixels:          %8.1f MiB\n", raw / 1048576.0);
    std::printf("  load (worker):       %8.2f s wall, %.2f s CPU (%.1f ms CPU per page)\n",
                loadSeconds, loadCpu, 1000 * loadCpu / list.count());
    std::printf("  event loop:          %8lld ms longest gap while loading (timer every %d ms)\n",
                static_cast<long long>(longestGapMs), kTickMs);
    std::printf("  read all back:       %8.2f s wall, %.2f s CPU (%.1f ms CPU per page)\n",
                scrollSeconds, scrollCpu, 1000 * scrollCpu / list.count());
    std::printf("  pixels in memory:    %8.1f MiB\n", pages::residentPageBytes() / 1048576.0);
    std::printf("  spilled to cache:    %8.1f MiB (%.1f %% of raw)\n",
                pages::spilledPageBytes() / 1048576.0,
                100.0 * pages::spilledPageBytes() / static_cast<double>(raw));
    const double peak = bench::peakMemoryMiB();
    std::printf("  peak memory:         %8.1f MiB (%.1f before loading, %.1f after loading; "
                "%s the %.0f MiB limit)\n",
                peak, baseline, loadPeak, peak < kLimitMiB ? "within" : "OVER", kLimitMiB);
    return 0;
}
