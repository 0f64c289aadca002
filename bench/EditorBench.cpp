// The image editor against its peers (see README.md, "Image editor"):
//
//   bench_editor [rotate|curves|memory|crosscheck] [--runs N]
//
// Without a part, all four run. The A4 colour page (letters, a photo block, scanner
// noise) is written once as PPM into build/bench-data/. Whole jobs run as processes
// ("bench_editor job-…" for ours) so wall time, processor time and peak memory are
// measured alike; each tool runs beside its own plain copy (read and write, no step) so
// the step's share shows.

#include "BenchArguments.h"
#include "BenchPages.h"
#include "BenchProcess.h"

#include "common/TaskRunner.h"
#include "pages/AcvFormat.h"
#include "pages/ImageEditor.h"
#include "pages/ImageEditorView.h"
#include "pages/PageMemory.h"
#include "pages/internal/PageBuffer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The generated page PPM and each run's temporary folder are placed under this folder.
const QString kDataDir = QStringLiteral(FOLIONIX_BENCH_DATA_DIR);
// Angle in degrees for our rotate job, the memory job (alternating in sign) and the vips and
// convert command lines.
constexpr double kAngle = 2.5;
// Number of in-process curve changes timed. An odd count gives a single middle value for the
// median.
constexpr int kChangeRuns = 21;

// ---- PPM (binary, maxval 255) ---------------------------------------------------------

QImage readPpm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Header: "P6", width, height, maxval, one white-space byte.
    QList<QByteArray> fields;
    QByteArray field;
    char c = 0;
    // Reads one byte at a time until four fields are collected. A '#' skips the rest of its line
    // as a comment. The single white-space byte after maxval closes the fourth field, so the pixel
    // data begins straight after it.
    while (fields.size() < 4 && file.getChar(&c)) {
        if (c == '#') {
            file.readLine();
        } else if (QChar::isSpace(uchar(c))) {
            if (!field.isEmpty()) {
                fields << std::exchange(field, QByteArray());
            }
        } else {
            field += c;
        }
    }
    // Only binary 8-bit RGB is accepted. Any other magic or maxval gives a null image.
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255") {
        return {};
    }
    QImage image =
        pages::internal::newPageImage(fields[1].toInt(), fields[2].toInt(), QImage::Format_RGB888);
    // PPM rows are width * 3 bytes with no padding, so each one is read straight into its scan
    // line. A short read anywhere gives a null image.
    const qint64 row = qint64(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) {
        if (file.read(reinterpret_cast<char*>(image.scanLine(y)), row) != row) {
            return {};
        }
    }
    return image;
}

bool writePpm(const QImage& image, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Header in the minimal form readPpm expects: magic, size, maxval, each ended by a newline.
    file.write(
        QStringLiteral("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1());
    // Only width * 3 bytes of each scan line are written, leaving out Qt's row padding. Callers
    // pass RGB888 images.
    const qint64 row = qint64(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) {
        if (file.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) != row) {
            return false;
        }
    }
    // The result depends on flush, so bytes still buffered and failing to reach the file fail the
    // write.
    return file.flush();
}

/// Both cores through the task runner's pool, in pieces of 64 rows: what the editor
/// controller passes to the editor's long steps.
void twoCores(int rows, const pages::RowWork& work) {
    // One piece per 64 rows, kept between 1 and 64 pieces: 3508 rows give 54 pieces, and 30 rows
    // give 1.
    const int pieces = std::clamp(rows / 64, 1, 64);
    common::parallelFor(pieces, [&](int i) {
        // Bounds are computed in 64 bits so rows * i cannot overflow. For 3508 rows in 54 pieces,
        // piece 0 covers rows 0 to 64, and the last piece ends exactly at 3508.
        work(int(qint64(rows) * i / pieces), int(qint64(rows) * (i + 1) / pieces));
    });
}

QString pagePath() {
    return kDataDir + QStringLiteral("/editor-a4-colour.ppm");
}

QString ensurePage() {
    // The page is built once and then reused by later runs and parts. A failed write is only
    // reported, and the path is returned anyway.
    if (!QFile::exists(pagePath())) {
        QDir().mkpath(kDataDir);
        QImage page = bench::textPageColour(0);
        if (!writePpm(page, pagePath())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pagePath()));
        }
    }
    return pagePath();
}

/// The curves of the benchmark: an S-curve on the composite and a warmer red.
pages::ToneCurves benchCurves() {
    pages::ToneCurves curves;
    // Two inner composite points make the S shape, pulling 64 down to 48 and lifting 192 to 210.
    // The red point raises mid-grey 128 to 150.
    curves.addPoint(pages::ToneCurves::Rgb, {64, 48});
    curves.addPoint(pages::ToneCurves::Rgb, {192, 210});
    curves.addPoint(pages::ToneCurves::Red, {128, 150});
    return curves;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Succeeds only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// ---- Jobs, run as child processes ---------------------------------------------------

int jobCopy(const QString& in, const QString& out) {
    // Read and write with no step: the baseline that each step is set against.
    return writePpm(readPpm(in), out) ? 0 : 1;
}

int jobRotate(const QString& in, const QString& out) {
    const QImage image = readPpm(in);
    // Rotates by kAngle with the two-core row splitter. The exit code is 0 only when the result is
    // written.
    return writePpm(pages::ImageEditor::freeRotationResult(image, kAngle, true, twoCores), out) ? 0
                                                                                                : 1;
}

int jobCurves(const QString& in, const QString& acv, const QString& out) {
    QFile file(acv);
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const pages::AcvReadResult read = pages::readAcv(file.readAll());
    QImage image = readPpm(in);
    // The tables are applied in place, with the same image as source and target.
    pages::applyToneTables(image, image, read.curves.channelTables(), twoCores);
    // The exit code also fails when the preset did not read as Ok, even though the pixels were
    // already mapped.
    return read.status == pages::AcvStatus::Ok && writePpm(image, out) ? 0 : 1;
}

int jobMemory(const QString& in, bool keepWholeImage) {
    pages::ImageEditor editor;
    editor.open(pages::EditorEntry{nullptr, readPpm(in), pages::EditDepth::Colour24});
    // Twenty-one rotations alternate between +kAngle and -kAngle inside one editor. The printed
    // line reports the step count, the spilled page bytes and the peak.
    for (int i = 0; i < 21; ++i) {
        editor.rotateFreely(i % 2 == 0 ? kAngle : -kAngle, keepWholeImage, twoCores);
    }
    // This goes to standard output, which runTimed sends to /dev/null. partMemory uses only the
    // exit code, the wall time and the peak.
    std::printf("%d x %d, %d steps, %.0f MiB spilled, peak %.0f MiB\n", editor.image().width(),
                editor.image().height(), editor.stepCount(),
                double(pages::spilledPageBytes()) / 1048576.0, bench::peakMemoryMiB());
    return 0;
}

// ---- Measuring ------------------------------------------------------------------------

struct Tool {
    QString name;
    QString program;
    QStringList args;
};

struct Figures {
    double wall = 0;
    double cpu = 0;
    double peak = 0;
};

/// Runs the tools in turn, `runs` times, and gives their medians.
std::vector<Figures> measure(const std::vector<Tool>& tools, int runs, const QString& log) {
    std::vector<std::vector<double>> walls(tools.size());
    std::vector<std::vector<double>> cpus(tools.size());
    std::vector<Figures> figures(tools.size());
    // Within each run the tools take turns instead of one tool running all its runs in a row, so
    // slow drift of the machine touches every tool alike. A failed run is reported, but its
    // figures are still counted.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t t = 0; t < tools.size(); ++t) {
            const bench::TimedRun r = bench::runTimed(tools[t].program, tools[t].args, log);
            if (!r.ok) {
                std::fprintf(stderr, "%s failed: %s\n", qPrintable(tools[t].name),
                             qPrintable(r.log));
            }
            walls[t].push_back(r.seconds);
            cpus[t].push_back(r.cpuSeconds);
            // Peak memory is the largest over all runs, not a median.
            figures[t].peak = std::max(figures[t].peak, r.peakMiB);
        }
    }
    for (std::size_t t = 0; t < tools.size(); ++t) {
        figures[t].wall = bench::median(walls[t]);
        figures[t].cpu = bench::median(cpus[t]);
    }
    return figures;
}

void printTable(const std::vector<Tool>& tools, const std::vector<Figures>& figures) {
    std::printf("  %-26s %8s %8s %9s %9s %9s\n", "tool", "wall s", "cpu s", "peak MiB", "wall/ours",
                "cpu/ours");
    for (std::size_t t = 0; t < tools.size(); ++t) {
        std::printf("  %-26s %8.3f %8.3f %9.0f %9.2f %9.2f\n", qPrintable(tools[t].name),
                    figures[t].wall, figures[t].cpu, figures[t].peak,
                    figures[t].wall / figures[0].wall, figures[t].cpu / figures[0].cpu);
    }
}

QString self() {
    // Jobs rerun this same executable with a job- argument.
    return QCoreApplication::applicationFilePath();
}

int partRotate(int runs, const QString& out) {
    const QString in = ensurePage();
    // The order is fixed as pairs of step and copy: 0/1 ours, 2/3 vips, 4/5 convert. The
    // differences and goals printed below index into it.
    const std::vector<Tool> tools{
        {"ours rotate", self(), {"job-rotate", in, out + "/ours.ppm"}},
        {"ours copy", self(), {"job-copy", in, out + "/ours-copy.ppm"}},
        {"vips rotate",
         "vips",
         {"rotate", in, out + "/vips.ppm", QString::number(kAngle), "--interpolate", "bicubic",
          "--background", "255 255 255"}},
        {"vips copy", "vips", {"copy", in, out + "/vips-copy.ppm"}},
        {"convert rotate",
         "/usr/bin/convert",
         {in, "-background", "white", "-rotate", QString::number(kAngle), out + "/im.ppm"}},
        {"convert copy", "/usr/bin/convert", {in, out + "/im-copy.ppm"}},
    };
    std::printf("Free rotation by %.1f degrees, white corners, A4 300 dpi colour, PPM in and "
                "out; medians of %d runs\n",
                kAngle, runs);
    const std::vector<Figures> f = measure(tools, runs, out + "/log.txt");
    printTable(tools, f);
    // Subtracting the copy run leaves the cost of the step alone: for example, 0.40 s rotate minus
    // 0.15 s copy gives 0.25 s.
    std::printf("  step alone (job - copy): ours %.3f s wall, %.3f s cpu; vips %.3f / %.3f; "
                "convert %.3f / %.3f\n",
                f[0].wall - f[1].wall, f[0].cpu - f[1].cpu, f[2].wall - f[3].wall,
                f[2].cpu - f[3].cpu, f[4].wall - f[5].wall, f[4].cpu - f[5].cpu);
    // vips must take at least as long as ours in wall and processor time. convert must take at
    // least three times our wall time.
    std::printf("  goals: vips/ours >= 1.0 in wall and cpu: %s %s; convert/ours >= 3: %s\n",
                f[2].wall >= f[0].wall ? "met" : "MISSED", f[2].cpu >= f[0].cpu ? "met" : "MISSED",
                f[4].wall >= 3 * f[0].wall ? "met" : "MISSED");
    return 0;
}

/// Largest difference per byte of two PPM files of the same size; -1 when they differ
/// in size or cannot be read.
int maxDifference(const QString& a, const QString& b) {
    const QImage x = readPpm(a);
    const QImage y = readPpm(b);
    // If both images are unreadable, x is null. If only the second is unreadable, its size differs
    // from the first. Either way the result is -1.
    if (x.isNull() || x.size() != y.size()) {
        return -1;
    }
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        // Compares every byte of the three channels, so bytes 120 and 117 give 3.
        for (int i = 0; i < x.width() * 3; ++i) {
            most = std::max(most, std::abs(int(p[i]) - int(q[i])));
        }
    }
    return most;
}

/// Processor time of this process so far (all threads), in milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds are multiplied by 1e3 and microseconds divided by 1e3, both landing in milliseconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// One curve change on the full page and its showing in the editor view, in process.
void curveChangeTimes() {
    pages::ImageEditor editor;
    editor.open(pages::EditorEntry{nullptr, readPpm(ensurePage()), pages::EditDepth::Colour24});
    pages::ImageEditorView view;
    view.resize(900, 1100);
    // The view splits its row work with the same two-core splitter as the editor's steps.
    view.setRowBands(twoCores);
    view.show();
    view.setImage(editor.image(), 300, 300);
    // Curves are begun once before the loop and cancelled after it. Each pass only previews.
    editor.beginCurves();
    pages::ToneCurves curves = benchCurves();
    std::vector<double> recompute;
    std::vector<double> shown;
    std::vector<double> recomputeCpu;
    std::vector<double> shownCpu;
    for (int i = 0; i < kChangeRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        // Each pass gives point 1 of the composite a new output between 40 and 55, so no two
        // consecutive changes are equal: i = 0 gives 40, i = 15 gives 55, and i = 16 comes back to
        // 40.
        curves.movePoint(pages::ToneCurves::Rgb, 1, {64, 40 + i % 16});
        editor.previewCurves(curves.channelTables(), twoCores);
        // The recompute time is taken before the view is touched. The shown time is read on the
        // same timer after the repaint, so it includes the recompute.
        recompute.push_back(double(timer.nsecsElapsed()) / 1e6);
        recomputeCpu.push_back(cpuMs() - cpu);
        view.updateImage(editor.image());
        // repaint paints immediately instead of queuing an update, so the timer sees the painting
        // finish.
        view.viewport()->repaint();
        shown.push_back(double(timer.nsecsElapsed()) / 1e6);
        shownCpu.push_back(cpuMs() - cpu);
    }
    editor.cancelCurves();
    const double r = bench::median(recompute);
    const double s = bench::median(shown);
    std::printf("  one curve change on the full page, medians of %d:\n"
                "    recompute and preview  %6.1f ms wall, %6.1f ms cpu (goal <= 25 ms: %s)\n"
                "    shown in the editor    %6.1f ms wall, %6.1f ms cpu (goal <= 50 ms: %s)\n",
                kChangeRuns, r, bench::median(recomputeCpu), r <= 25 ? "met" : "MISSED", s,
                bench::median(shownCpu), s <= 50 ? "met" : "MISSED");
}

int partCurves(int runs, const QString& out) {
    const QString in = ensurePage();
    const QString acv = out + "/bench.acv";
    const QString lut = out + "/lut.ppm";
    const pages::ChannelTables tables = benchCurves().channelTables();
    QImage lutImage(256, 1, QImage::Format_RGB888);
    // Builds a 256 x 1 image whose pixel i holds the red, green and blue table values at input i.
    // This is the lookup form vips maplut takes, so vips applies exactly our tables.
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            lutImage.scanLine(0)[i * 3 + c] = tables.channel[std::size_t(c)][std::size_t(i)];
        }
    }
    // The preset is written as an .acv file that both our job and ffmpeg read.
    if (!writeBytes(acv, pages::writeAcv(benchCurves())) || !writePpm(lutImage, lut)) {
        return 1;
    }
    const std::vector<Tool> tools{
        {"ours curves", self(), {"job-curves", in, acv, out + "/ours.ppm"}},
        {"ours copy", self(), {"job-copy", in, out + "/ours-copy.ppm"}},
        {"vips maplut", "vips", {"maplut", in, out + "/vips.ppm", lut}},
        {"vips copy", "vips", {"copy", in, out + "/vips-copy.ppm"}},
        {"ffmpeg curves",
         "ffmpeg",
         {"-y", "-loglevel", "error", "-i", in, "-vf", "curves=psfile=" + acv, out + "/ff.ppm"}},
        {"ffmpeg copy", "ffmpeg", {"-y", "-loglevel", "error", "-i", in, out + "/ff-copy.ppm"}},
    };
    std::printf("Curves from one preset, A4 300 dpi colour, PPM in and out; medians of %d runs\n",
                runs);
    const std::vector<Figures> f = measure(tools, runs, out + "/log.txt");
    printTable(tools, f);
    // vips maps through our own tables and is expected to match byte for byte. ffmpeg reads the
    // preset itself and may round its curves differently, hence the allowance of 3 levels.
    const int vips = maxDifference(out + "/ours.ppm", out + "/vips.ppm");
    const int ffmpeg = maxDifference(out + "/ours.ppm", out + "/ff.ppm");
    std::printf("  output against vips: %s; against ffmpeg: largest difference %d levels (goal "
                "<= 3: %s)\n",
                vips == 0 ? "equal byte for byte" : "DIFFERENT", ffmpeg,
                ffmpeg >= 0 && ffmpeg <= 3 ? "met" : "MISSED");
    // The goal allows our whole job up to 10 % more than vips: for example, 1.0 s for vips allows
    // 1.1 s for ours.
    std::printf("  goal: whole job <= 1.1 x vips: %s (wall), %s (cpu)\n",
                f[0].wall <= 1.1 * f[2].wall ? "met" : "MISSED",
                f[0].cpu <= 1.1 * f[2].cpu ? "met" : "MISSED");
    curveChangeTimes();
    return 0;
}

int partMemory(const QString& out) {
    const QString in = ensurePage();
    std::printf("Memory: 21 free rotations by +-%.1f degrees without leaving the editor; page "
                "budget %.0f MiB, goal: peak under budget + 256 = %.0f MiB\n",
                kAngle, double(pages::pageMemoryBudget()) / 1048576.0,
                double(pages::pageMemoryBudget()) / 1048576.0 + 256);
    // The job runs twice: "keep" passes keepWholeImage false, and "grow" passes true. The limit is
    // the page budget plus 256 MiB, and a failed job also counts as missed.
    for (const bool whole : {false, true}) {
        const bench::TimedRun r =
            bench::runTimed(self(), {"job-memory", in, whole ? "grow" : "keep"}, out + "/log.txt");
        std::printf("  %-34s peak %.0f MiB, %.1f s wall (%s)\n",
                    whole ? "\"Bildgröße erhalten\" checked:" : "\"Bildgröße erhalten\" unchecked:",
                    r.peakMiB, r.seconds,
                    r.ok && r.peakMiB < double(pages::pageMemoryBudget()) / 1048576.0 + 256
                        ? "met"
                        : "MISSED");
    }
    return 0;
}

/// ffmpeg's curves filter as an independent reader of our preset files: a 256-step grey
/// ramp through each preset, against our own tables.
int partCrossCheck(const QString& out) {
    // Two equal rows in which pixel x is grey level x in all three channels, so row 0 of ffmpeg's
    // output at x reads directly as each channel's value for input x.
    QImage ramp(256, 2, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::memset(ramp.scanLine(y) + x * 3, x, 3);
        }
    }
    writePpm(ramp, out + "/ramp.ppm");
    struct Preset {
        const char* name;
        std::vector<std::pair<int, pages::CurvePoint>> points;
    };
    const std::vector<Preset> presets{
        {"composite only", {{0, {64, 40}}, {0, {192, 220}}}},
        {"red alone", {{1, {128, 90}}}},
        {"green alone", {{2, {60, 120}}, {2, {200, 210}}}},
        {"blue alone", {{3, {0, 255}}, {3, {255, 0}}}},
        {"composite with red", {{0, {128, 160}}, {1, {64, 100}}, {1, {200, 180}}}},
    };
    std::printf("Preset files read by ffmpeg's curves filter (grey ramp of 256 steps)\n");
    bool all = true;
    for (const Preset& preset : presets) {
        pages::ToneCurves curves;
        for (const auto& [channel, point] : preset.points) {
            // Points at input 0 or 255 move end point 0 or 1 instead of adding a new point. "blue
            // alone" uses this to send 0 to 255 and 255 to 0.
            if (point.input == 0 || point.input == 255) {
                curves.movePoint(channel, point.input == 0 ? 0 : 1, point);
            } else {
                curves.addPoint(channel, point);
            }
        }
        const QString acv = out + "/cross.acv";
        // The same preset file and the same ffmpeg output are overwritten for each preset.
        writeBytes(acv, pages::writeAcv(curves));
        const bench::TimedRun r =
            bench::runTimed("ffmpeg",
                            {"-y", "-loglevel", "error", "-i", out + "/ramp.ppm", "-vf",
                             "curves=psfile=" + acv, out + "/ramp-ff.ppm"},
                            out + "/log.txt");
        const QImage theirs = readPpm(out + "/ramp-ff.ppm");
        const pages::ChannelTables tables = curves.channelTables();
        // 999 marks a failed ffmpeg run or unreadable output. The loop guard then skips the
        // comparison, because real differences never exceed 255.
        int most = r.ok && !theirs.isNull() ? 0 : 999;
        for (int x = 0; x < 256 && most < 999; ++x) {
            for (int c = 0; c < 3; ++c) {
                most =
                    std::max(most, std::abs(int(theirs.constScanLine(0)[x * 3 + c]) -
                                            int(tables.channel[std::size_t(c)][std::size_t(x)])));
            }
        }
        // Every preset must stay within 3 levels in every channel for the check to pass.
        all = all && most <= 3;
        std::printf("  %-20s largest difference %3d levels: %s\n", preset.name, most,
                    most <= 3 ? "within 3" : "OFF");
    }
    std::printf("  cross-check %s\n", all ? "passed" : "FAILED");
    return all ? 0 : 1;
}

} // namespace

/// The jobs run without an application object: its start-up is not the step's cost.
int runJob(int argc, char** argv) {
    // argv[1] exists because main only comes here when argc > 1. Later arguments that are missing
    // become empty strings.
    const QString part = QString::fromLocal8Bit(argv[1]);
    const auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };
    if (part == "job-copy") {
        return jobCopy(arg(2), arg(3));
    }
    if (part == "job-rotate") {
        return jobRotate(arg(2), arg(3));
    }
    if (part == "job-curves") {
        return jobCurves(arg(2), arg(3), arg(4));
    }
    if (part == "job-memory") {
        QCoreApplication app(argc, argv); // the page store spills into the cache folder
        return jobMemory(arg(2), arg(3) == "grow");
    }
    // Unknown job names exit with 2.
    return 2;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "job-", 4) == 0) {
        return runJob(argc, argv);
    }
    // Keeps a platform the caller has set. Otherwise it renders offscreen, so the view and the
    // fonts work without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString part = args.value(0);
    // --runs is read from the raw argv, defaults to 3, and values below 1 become 1.
    const int runs = bench::argument(argc, argv, "--runs", 3);
    // Every output of this invocation goes to a fresh temporary folder under the data folder.
    // QTemporaryDir removes it when out is destroyed.
    QTemporaryDir out(kDataDir + QStringLiteral("/editor-XXXXXX"));
    // A first argument starting with --, as in --runs 5, runs all four parts.
    const bool all = part.isEmpty() || part.startsWith("--");
    // Exit codes are ORed together, so a 1 from any part makes the program's result 1.
    int failed = 0;
    if (all || part == "rotate") {
        failed |= partRotate(runs, out.path());
    }
    if (all || part == "curves") {
        failed |= partCurves(runs, out.path());
    }
    if (all || part == "memory") {
        failed |= partMemory(out.path());
    }
    if (all || part == "crosscheck") {
        failed |= partCrossCheck(out.path());
    }
    return failed;
}
