// The page store and the page journal under load. In fresh child processes, in turn:
//
// - loads many colour A4 pages into the page list the way "open file" does (files read
//   on a worker thread, pages appended as they arrive), without and with the page
//   journal, then reads every page back as the thumbnail view does when the user
//   scrolls; prints wall and CPU times, the longest gap of the event loop, the page
//   store's figures and the peak resident memory of the process;
// - leaves a journal of those pages behind as a crash would, starts the window (its own
//   start-up, offscreen) and measures the time from the process start to the recovery
//   question, to all pages restored in the list and to all their pixels read back;
// - loads the same pages from PNG files, the yardstick for the restore.
//
//   bench_page_memory [--pages N] [--runs N] [--budget-mib N] [--data DIR]
//   bench_page_memory --child load|load-journal|load-png|crash|recover ...  (internal)

#include "BenchPages.h"

#include "common/UiServices.h"
#include "pages/FileLoadJob.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"
#include "pages/RecoveryController.h"
#include "shell/FolionixApplication.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int kVariants = 10;
constexpr int kTickMs = 5;
/// The page list must load and scroll hundreds of A4 colour pages within 1.5 GB.
constexpr double kLimitMiB = 1536;

struct Options {
    int pages = 300;
    int runs = 3;
    qint64 budgetMiB = 0; ///< 0: the store's default
    QString data = QStringLiteral(FOLIONIX_BENCH_DATA_DIR "/a4-colour");
};

Options parse(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages")) {
            o.pages = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--runs")) {
            o.runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--data")) {
            o.data = args[i + 1];
        } else if (args[i] == QLatin1String("--budget-mib")) {
            o.budgetMiB = args[i + 1].toLongLong();
        }
    }
    return o;
}

/// Monotonic time in nanoseconds, the same clock in every process of the machine.
qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/// Milliseconds since the parent started this process (FOLIONIX_BENCH_T0).
double msSinceStart() {
    return (monotonicNs() - qEnvironmentVariable("FOLIONIX_BENCH_T0").toLongLong()) / 1e6;
}

/// Writes `count` files (ten different pages, repeated) in `format` unless they exist.
QStringList ensureFiles(const QString& folder, int count, const char* format) {
    QDir().mkpath(folder);
    QStringList files;
    const QString suffix = QString::fromLatin1(format);
    for (int i = 0; i < count; ++i) {
        const auto name = [&](int n) {
            return folder + QStringLiteral("/page-%1.").arg(n + 1, 3, 10, QLatin1Char('0')) +
                   suffix;
        };
        if (!QFile::exists(name(i))) {
            if (i < kVariants) {
                QImageWriter writer(name(i), format);
                writer.setQuality(90);
                writer.write(bench::textPageColour(i));
            } else {
                QFile::copy(name(i % kVariants), name(i));
            }
        }
        files << name(i);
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

/// Loads `files` into `list` as "open file" does; returns the wall time and the longest
/// gap of the event loop in milliseconds.
std::pair<double, qint64> load(pages::PageList& list, const QStringList& files) {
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
    const pages::PageList::Batch batch(list); // one load, one batch, as the window does
    job.start(files);
    loop.exec();
    return {seconds(timer), longestGapMs};
}

/// One load in this process: "load", "load-journal" (with the page journal),
/// "load-png" (the PNG files), "crash" (with the journal, then ended without any
/// clean-up). Prints one line of figures.
int runLoad(const QString& mode, const Options& o) {
    const bool png = mode == QLatin1String("load-png");
    const bool journaled = mode == QLatin1String("load-journal") || mode == QLatin1String("crash");
    const QStringList files =
        ensureFiles(png ? o.data + QStringLiteral("-png") : o.data, o.pages, png ? "png" : "jpg");
    const double baseline = bench::peakMemoryMiB();
    pages::PageList list;
    std::unique_ptr<pages::PageJournal> journal;
    if (journaled) {
        journal = std::make_unique<pages::PageJournal>(list);
    }
    double cpu = cpuSeconds();
    const auto [loadSeconds, gapMs] = load(list, files);
    const double loadCpu = cpuSeconds() - cpu;
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    if (journal && !journal->waitWritten(600000)) {
        std::fprintf(stderr, "the journal failed\n");
        return 1;
    }
    const double journalTail = seconds(sinceLoad);
    const double loadPeak = bench::peakMemoryMiB();
    if (mode == QLatin1String("crash")) {
        std::printf("crash %d\n", list.count());
        std::fflush(stdout);
        _exit(0); // as a kill would: no destructor, no clean-up; the lock goes with us
    }
    QElapsedTimer timer;
    timer.start();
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
    std::printf("result pages %d load %.3f cpu %.3f gap %lld journal %.3f scroll %.3f scrollcpu "
                "%.3f resident %.1f spilled %.1f raw %.1f peak %.1f base %.1f loadpeak %.1f\n",
                list.count(), loadSeconds, loadCpu, static_cast<long long>(gapMs), journalTail,
                scrollSeconds, scrollCpu, pages::residentPageBytes() / 1048576.0,
                pages::spilledPageBytes() / 1048576.0, raw / 1048576.0, bench::peakMemoryMiB(),
                baseline, loadPeak);
    return 0;
}

/// Answers the recovery question and notes when it came.
class TimedUi : public common::RecordingUiServices {
public:
    double questionMs = -1;
    int askChoice(const QString& text, const QStringList& buttons) override {
        if (questionMs < 0) {
            questionMs = msSinceStart();
        }
        return RecordingUiServices::askChoice(text, buttons);
    }
};

/// The window's start with a journal left behind: times to the question, to the pages
/// in the list and to their pixels read back.
int runRecover(int argc, char** argv, const Options& o) {
    shell::FolionixApplication app(argc, argv);
    shell::PrepareApplication();
    const auto window = shell::CreateMainWindow();
    TimedUi ui;
    ui.choices = {0, 0}; // "Wiederherstellen", later "Beenden"
    window->SetUiServices(&ui);
    double restoredMs = -1;
    double answeredMs = -1;
    QObject::connect(window->Pages, &pages::PageList::countChanged, [&](int count) {
        if (answeredMs < 0) {
            answeredMs = ui.questionMs;
        }
        if (count == o.pages && restoredMs < 0) {
            restoredMs = msSinceStart();
        }
    });
    window->show();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (restoredMs >= 0 && window->RecoveryCtl().pendingRestores() == 0) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
    QElapsedTimer timer;
    timer.start();
    for (const pages::PageRef& page : window->Pages->pages()) {
        const QImage thumb = page->image().scaled(260, 260, Qt::KeepAspectRatio);
        Q_UNUSED(thumb);
    }
    const double pixelsSeconds = seconds(timer);
    std::printf("recover pages %d question %.1f restored %.1f inlist %.1f pixels %.3f peak %.1f\n",
                window->Pages->count(), ui.questionMs, restoredMs, restoredMs - ui.questionMs,
                pixelsSeconds, bench::peakMemoryMiB());
    window->close();
    return 0;
}

/// Runs this program as a child; returns the numbers of its "result"/"recover" line.
std::map<QString, double> child(const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment timed = env;
    timed.insert(QStringLiteral("FOLIONIX_BENCH_T0"), QString::number(monotonicNs()));
    process.setProcessEnvironment(timed);
    process.start(QCoreApplication::applicationFilePath(), args);
    process.waitForFinished(-1);
    std::map<QString, double> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
        for (int i = 1; i + 1 < words.size(); i += 2) {
            values[words[i]] = words[i + 1].toDouble();
        }
    }
    if (process.exitCode() != 0 && args.value(1) != QLatin1String("crash")) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(args.join(u' ')));
    }
    return values;
}

double medianOf(const std::vector<std::map<QString, double>>& runs, const QString& key) {
    std::vector<double> values;
    for (const auto& run : runs) {
        values.push_back(run.count(key) ? run.at(key) : 0.0);
    }
    return bench::median(values);
}

int runParent(const Options& o, const QStringList& passOn) {
    // The children get their own cache, settings and runtime folders: the journal and
    // the pages a "crash" leaves never touch the user's.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QLatin1String(var));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QLatin1String(var), path);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ensureFiles(o.data, o.pages, "jpg");
    ensureFiles(o.data + QStringLiteral("-png"), o.pages, "png");

    std::vector<std::map<QString, double>> plain;
    std::vector<std::map<QString, double>> journaled;
    for (int run = 0; run < o.runs; ++run) {
        plain.push_back(
            child(QStringList{QStringLiteral("--child"), QStringLiteral("load")} + passOn, env));
        journaled.push_back(child(
            QStringList{QStringLiteral("--child"), QStringLiteral("load-journal")} + passOn, env));
    }
    std::vector<std::map<QString, double>> recovered;
    std::vector<std::map<QString, double>> png;
    for (int run = 0; run < o.runs; ++run) {
        child(QStringList{QStringLiteral("--child"), QStringLiteral("crash")} + passOn, env);
        recovered.push_back(
            child(QStringList{QStringLiteral("--child"), QStringLiteral("recover")} + passOn, env));
        png.push_back(child(
            QStringList{QStringLiteral("--child"), QStringLiteral("load-png")} + passOn, env));
    }

    const auto row = [](const char* what, double off, double on, const char* unit) {
        std::printf("  %-34s %9.2f %9.2f %s   %+6.1f %%\n", what, off, on, unit,
                    off > 0 ? 100.0 * (on - off) / off : 0.0);
    };
    std::printf("page store and journal: %d colour A4 pages at 300 dpi (JPEG files), %d runs "
                "each, medians\n",
                o.pages, o.runs);
    std::printf("  %-34s %9s %9s\n", "", "journal off", "on");
    row("load (wall)", medianOf(plain, QStringLiteral("load")),
        medianOf(journaled, QStringLiteral("load")), "s");
    row("load (CPU)", medianOf(plain, QStringLiteral("cpu")),
        medianOf(journaled, QStringLiteral("cpu")), "s");
    row("event loop, longest gap", medianOf(plain, QStringLiteral("gap")),
        medianOf(journaled, QStringLiteral("gap")), "ms");
    std::printf("  %-34s %9s %9.2f s  (journal synced after the last page)\n", "journal tail", "",
                medianOf(journaled, QStringLiteral("journal")));
    row("read all back (wall)", medianOf(plain, QStringLiteral("scroll")),
        medianOf(journaled, QStringLiteral("scroll")), "s");
    row("pixels in memory", medianOf(plain, QStringLiteral("resident")),
        medianOf(journaled, QStringLiteral("resident")), "MiB");
    row("files in the cache folder", medianOf(plain, QStringLiteral("spilled")),
        medianOf(journaled, QStringLiteral("spilled")), "MiB");
    row("peak memory", medianOf(plain, QStringLiteral("peak")),
        medianOf(journaled, QStringLiteral("peak")), "MiB");
    std::printf("  raw pixels %.1f MiB; peak memory limit %.0f MiB\n",
                medianOf(plain, QStringLiteral("raw")), kLimitMiB);
    const double question = medianOf(recovered, QStringLiteral("question"));
    const double inList = medianOf(recovered, QStringLiteral("inlist"));
    const double pngLoad = medianOf(png, QStringLiteral("load")) * 1000;
    std::printf("recovery of a %d-page journal (window started offscreen), medians\n", o.pages);
    std::printf("  start to the question:            %9.1f ms (goal < 1000)\n", question);
    std::printf("  answer to all pages in the list:  %9.1f ms\n", inList);
    std::printf("  start to all pages in the list:   %9.1f ms\n",
                medianOf(recovered, QStringLiteral("restored")));
    std::printf("  all pixels read back afterwards:  %9.2f s\n",
                medianOf(recovered, QStringLiteral("pixels")));
    std::printf("  loading the same pages from PNG:  %9.1f ms; restore / PNG load = %.3f "
                "(goal < 1.5)\n",
                pngLoad, pngLoad > 0 ? inList / pngLoad : 0.0);
    std::printf("  restore + reading every pixel / PNG load = %.3f\n",
                pngLoad > 0
                    ? (inList + 1000 * medianOf(recovered, QStringLiteral("pixels"))) / pngLoad
                    : 0.0);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const Options o = parse(args);
    const int childAt = static_cast<int>(args.indexOf(QStringLiteral("--child")));
    const QString mode = childAt >= 0 ? args.value(childAt + 1) : QString();
    if (mode == QLatin1String("recover")) {
        return runRecover(argc, argv, o);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (o.budgetMiB > 0) {
        pages::setPageMemoryBudget(o.budgetMiB << 20);
    }
    if (!mode.isEmpty()) {
        return runLoad(mode, o);
    }
    QStringList passOn;
    for (int i = 1; i < args.size(); ++i) {
        passOn << args[i];
    }
    return runParent(o, passOn);
}
