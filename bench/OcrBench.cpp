// Searchable PDF from scanned text pages: `folionix ocr` against ocrmypdf on the
// same pages, in one run. Prints the median wall time of each, their ratio and the
// character error rate of each against the text the pages were rendered from.
//
//   build/out/bench_ocr [--pages N] [--runs N] [--keep DIR]

#include "BenchPages.h"
#include "BenchProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// The pixel sizes below assume this resolution: a margin of 240 pixels is 0.8 inch at 300 dpi.
constexpr int kDpi = 300;
constexpr int kMargin = 240;
// Baselines are 78 pixels apart for a 46-pixel font, so the lines never overlap.
constexpr int kLineHeight = 78;
constexpr int kFontPixels = 46; // 11 pt at 300 dpi

/// German and English office words, umlauts included.
const char* const kWords[] = {
    "Rechnung", "Betrag",    "Kunde",     "Straße",   "Größe",    "Übersicht", "Kündigung",
    "Prüfung",  "Lieferung", "Anschrift", "Datum",    "Vertrag",  "Zahlung",   "Mahnung",
    "Büro",     "Schlüssel", "Gebühr",    "Änderung", "Öffnung",  "Frist",     "Monat",
    "Quartal",  "invoice",   "payment",   "customer", "account",  "number",    "total",
    "amount",   "due",       "date",      "order",    "delivery", "address",   "service",
    "contract", "the",       "and",       "with",     "für",      "und",       "mit",
    "bei",      "nach",      "über",      "Januar",   "März",     "Seite",     "Nummer",
};

// The text is the reference that the character error rate measures each tool's output against.
struct BenchPage {
    QImage image;
    QString text; ///< the lines joined by blanks
};

// Adds words until the next one would make the line wider than `maxWidth`, then returns the line
// without that word. If the very first word is already too wide, the result is an empty line.
QString randomLine(std::mt19937& random, int maxWidth, const QFontMetrics& metrics) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> digits(10, 9999);
    QString line;
    for (;;) {
        // About one word in nine is a number from 10 to 9999. The draws happen in a fixed order,
        // so a given seed always yields the same lines, including the word that gets rejected.
        const QString word = random() % 9 == 0 ? QString::number(digits(random))
                                               : QString::fromUtf8(kWords[pick(random)]);
        const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(next) > maxWidth) {
            return line;
        }
        line = next;
    }
}

// Even page indexes give 1-bit pages: black ink on white, thresholded to mono. Odd indexes give
// colour pages: dark blue ink on a cream background. Index 0 is therefore mono and index 1 colour.
BenchPage renderPage(int index, std::mt19937& random) {
    const bool colour = index % 2 == 1;
    QImage canvas(bench::kA4Width, bench::kA4Height, QImage::Format_RGB888);
    canvas.fill(colour ? QColor(248, 244, 228) : QColor(Qt::white));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kFontPixels);
    const QFontMetrics metrics(font);
    QStringList lines;
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(colour ? QColor(25, 35, 110) : QColor(Qt::black));
        // The first baseline is at 240 + 46 = 286 pixels. Lines follow every 78 pixels while the
        // baseline stays above the bottom margin.
        for (int y = kMargin + kFontPixels; y < bench::kA4Height - kMargin; y += kLineHeight) {
            const QString line = randomLine(random, bench::kA4Width - 2 * kMargin, metrics);
            painter.drawText(kMargin, y, line);
            lines << line;
        }
    }
    QImage image =
        colour ? canvas : canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // 300 / 0.0254 = 11811.02, rounded to 11811 dots per metre. The saved PNGs therefore carry 300
    // dpi for both tools.
    const int dpm = qRound(kDpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return {image, lines.join(QLatin1Char(' '))};
}

using Run = bench::TimedRun;

/// Runs `program` as a user's shell would (without OMP_THREAD_LIMIT), its standard
/// error into `logFile`, and measures it with the processes it started.
Run timed(const QString& program, const QStringList& args, const QString& logFile) {
    return bench::runTimed(program, args, logFile, "OMP_THREAD_LIMIT=");
}

// The `-f` and `-l` options with the same page number extract just that page to standard output
// ("-"). `simplified()` turns layout spacing and line breaks into single blanks, matching how the
// reference lines are joined. If pdftotext fails, the text is empty and the page counts as wholly
// wrong.
QString pdfPageText(const QString& pdf, int page) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                   QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

// This is the Levenshtein distance, computed with two rows: O(|a|·|b|) time and O(|b|) memory. For
// example, "Kunde" against "Kunda" gives 1. An empty `a` gives the length of `b`.
std::size_t editDistance(const QString& a, const QString& b) {
    std::vector<std::size_t> previous(std::size_t(b.size()) + 1);
    std::vector<std::size_t> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = j;
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = std::size_t(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
        }
        // After the swap, `previous` holds the row just computed. The stale values left in
        // `current` are all overwritten in the next pass.
        std::swap(previous, current);
    }
    return previous.back();
}

/// Character error rate of a PDF's text against the pages' text, in per cent.
double errorRate(const QString& pdf, const std::vector<BenchPage>& pages) {
    // Edits and lengths are summed over all pages before dividing, so longer pages weigh more. For
    // example, 30 edits over 3000 characters give 1.0 %. The `max` with 1 keeps zero pages from
    // dividing by zero.
    std::size_t edits = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        edits += editDistance(pages[i].text, pdfPageText(pdf, int(i) + 1));
        length += std::size_t(pages[i].text.size());
    }
    return 100.0 * double(edits) / double(std::max<std::size_t>(length, 1));
}

struct Summary {
    double seconds = 0;    ///< median wall time
    double cpuSeconds = 0; ///< median processor time
    double peakMiB = 0;    ///< largest over the runs
};

// Wall and CPU medians are taken independently, so they may come from different runs. Peak memory
// is the maximum over all runs, not a median.
Summary summarise(const std::vector<Run>& runs) {
    std::vector<double> wall;
    std::vector<double> cpu;
    Summary summary;
    for (const Run& run : runs) {
        wall.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
        summary.peakMiB = std::max(summary.peakMiB, run.peakMiB);
    }
    summary.seconds = bench::median(wall);
    summary.cpuSeconds = bench::median(cpu);
    return summary;
}

// The columns line up with the header printed in `main`. The file size is shown in KiB.
void printRow(const char* tool, const Summary& summary, double cer, qint64 bytes) {
    std::printf("  %-14s %8.2f %8.2f %9.0f %7.2f %9.0f\n", tool, summary.seconds,
                summary.cpuSeconds, summary.peakMiB, cer, double(bytes) / 1024.0);
}

// Returns the value after `name`, or `fallback` if the name or its value is missing. A non-numeric
// value becomes 0 through `toInt`.
int intArgument(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char* argv[]) {
    // A platform the user has already set is left alone.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts only; no window
    }
    // A QGuiApplication is needed for fonts and QPainter text rendering.
    QGuiApplication app(argc, argv);
    // Exiting with 0 makes a missing peer tool a skip, not a failure.
    if (QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty()) {
        std::printf("bench_ocr: skipped (ocrmypdf is not installed; Debian package ocrmypdf)\n");
        return 0;
    }
    const QStringList args = QCoreApplication::arguments();
    const int pageCount = intArgument(args, QStringLiteral("--pages"), 10);
    const int runs = intArgument(args, QStringLiteral("--runs"), 3);
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    // The temporary folder is deleted when `main` returns. With `--keep`, all images, PDFs and
    // logs stay in the given folder instead.
    QTemporaryDir temp;
    const QString folder = keepAt >= 0 && keepAt + 1 < args.size() ? args[keepAt + 1] : temp.path();
    QDir().mkpath(folder);

    // The fixed seed renders the same pages and texts on every invocation, so results stay
    // comparable.
    std::mt19937 random(20240601);
    std::vector<BenchPage> pages;
    QStringList images;
    for (int i = 0; i < pageCount; ++i) {
        pages.push_back(renderPage(i, random));
        // Page numbers are zero-padded to two digits, so page01 to page99 sort in page order.
        images << QStringLiteral("%1/page%2.png").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0'));
        pages.back().image.save(images.back());
        QFile text(QStringLiteral("%1/page%2.txt").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0')));
        if (text.open(QIODevice::WriteOnly)) {
            text.write(pages.back().text.toUtf8() + '\n');
        }
    }
    const QString peerInput = folder + QStringLiteral("/input.pdf");
    const QString log = folder + QStringLiteral("/stderr.log");
    // ocrmypdf needs a PDF as its input, while folionix takes the PNGs directly. This conversion
    // runs once, outside the timed loop.
    if (!timed(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral("-m"), QStringLiteral("img2pdf")} + images +
                   QStringList{QStringLiteral("-o"), peerInput},
               log)
             .ok) {
        std::fprintf(stderr,
                     "img2pdf (from the ocrmypdf package) is needed for the peer's input\n");
        return 1;
    }
    const QString ours = folder + QStringLiteral("/folionix.pdf");
    const QString theirs = folder + QStringLiteral("/ocrmypdf.pdf");
    const QString folionix = QCoreApplication::applicationDirPath() + QStringLiteral("/folionix");
    std::vector<Run> ourRuns;
    std::vector<Run> theirRuns;
    // The two tools alternate within each run, so both see similar machine conditions. Each run
    // overwrites the output PDFs, so the size and error rate reflect the last run.
    for (int run = 0; run < runs; ++run) {
        const Run a = timed(
            folionix, QStringList{QStringLiteral("ocr"), QStringLiteral("-o"), ours} + images, log);
        // The peer runs with two jobs, German plus English recognition, and plain PDF output.
        const Run b = timed(QStringLiteral("ocrmypdf"),
                            {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-l"),
                             QStringLiteral("deu+eng"), QStringLiteral("--output-type"),
                             QStringLiteral("pdf"), QStringLiteral("-q"), peerInput, theirs},
                            log);
        // A single failed run aborts the whole benchmark and prints both tools' logs.
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a run failed:\n%s\n%s\n", qPrintable(a.log), qPrintable(b.log));
            return 1;
        }
        ourRuns.push_back(a);
        theirRuns.push_back(b);
        std::printf("run %d: folionix ocr %.2f s, ocrmypdf %.2f s\n", run + 1, a.seconds,
                    b.seconds);
        // Flushing shows progress at once even when output is piped.
        std::fflush(stdout);
    }
    const Summary our = summarise(ourRuns);
    const Summary their = summarise(theirRuns);
    std::printf("%d A4 pages at %d dpi (1-bit and colour in turn), median of %d runs\n", pageCount,
                kDpi, runs);
    std::printf("  %-14s %8s %8s %9s %7s %9s\n", "", "wall s", "CPU s", "peak MiB", "CER %",
                "size KiB");
    // The error rate is measured after all timing, so the pdftotext calls never count toward
    // either tool.
    printRow("folionix ocr", our, errorRate(ours, pages), QFileInfo(ours).size());
    printRow("ocrmypdf -j 2", their, errorRate(theirs, pages), QFileInfo(theirs).size());
    // A ratio above 1 means folionix took longer than ocrmypdf.
    std::printf("  ratio folionix/ocrmypdf: wall %.2f, CPU %.2f\n", our.seconds / their.seconds,
                our.cpuSeconds / their.cpuSeconds);
    return 0;
}
