// Searchable PDF from scanned text pages: `folionix ocr` against ocrmypdf on the
// same pages, in one run. Prints the median wall time of each, their ratio and the
// character error rate of each against the text the pages were rendered from.
//
//   build/out/bench_ocr [--pages N] [--runs N] [--keep DIR]

#include "BenchPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kDpi = 300;
constexpr int kMargin = 240;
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

struct BenchPage {
    QImage image;
    QString text; ///< the lines joined by blanks
};

QString randomLine(std::mt19937& random, int maxWidth, const QFontMetrics& metrics) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> digits(10, 9999);
    QString line;
    for (;;) {
        const QString word = random() % 9 == 0 ? QString::number(digits(random))
                                               : QString::fromUtf8(kWords[pick(random)]);
        const QString next = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(next) > maxWidth) {
            return line;
        }
        line = next;
    }
}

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
        for (int y = kMargin + kFontPixels; y < bench::kA4Height - kMargin; y += kLineHeight) {
            const QString line = randomLine(random, bench::kA4Width - 2 * kMargin, metrics);
            painter.drawText(kMargin, y, line);
            lines << line;
        }
    }
    QImage image =
        colour ? canvas : canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const int dpm = qRound(kDpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return {image, lines.join(QLatin1Char(' '))};
}

struct Run {
    double seconds = 0;
    bool ok = false;
    QString log;
};

Run timed(const QString& program, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("OMP_THREAD_LIMIT")); // as in a user's shell
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    const bool finished = process.waitForFinished(-1);
    Run run;
    run.seconds = clock.elapsed() / 1000.0;
    run.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.log = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString pdfPageText(const QString& pdf, int page) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                   QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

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
        std::swap(previous, current);
    }
    return previous.back();
}

/// Character error rate of a PDF's text against the pages' text, in per cent.
double errorRate(const QString& pdf, const std::vector<BenchPage>& pages) {
    std::size_t edits = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        edits += editDistance(pages[i].text, pdfPageText(pdf, int(i) + 1));
        length += std::size_t(pages[i].text.size());
    }
    return 100.0 * double(edits) / double(std::max<std::size_t>(length, 1));
}

int intArgument(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts only; no window
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int pageCount = intArgument(args, QStringLiteral("--pages"), 10);
    const int runs = intArgument(args, QStringLiteral("--runs"), 3);
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    QTemporaryDir temp;
    const QString folder = keepAt >= 0 && keepAt + 1 < args.size() ? args[keepAt + 1] : temp.path();
    QDir().mkpath(folder);

    std::mt19937 random(20240601);
    std::vector<BenchPage> pages;
    QStringList images;
    for (int i = 0; i < pageCount; ++i) {
        pages.push_back(renderPage(i, random));
        images << QStringLiteral("%1/page%2.png").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0'));
        pages.back().image.save(images.back());
        QFile text(QStringLiteral("%1/page%2.txt").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0')));
        if (text.open(QIODevice::WriteOnly)) {
            text.write(pages.back().text.toUtf8() + '\n');
        }
    }
    const QString peerInput = folder + QStringLiteral("/input.pdf");
    if (!timed(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral("-m"), QStringLiteral("img2pdf")} + images +
                   QStringList{QStringLiteral("-o"), peerInput})
             .ok) {
        std::fprintf(stderr,
                     "img2pdf (from the ocrmypdf package) is needed for the peer's input\n");
        return 1;
    }
    const QString ours = folder + QStringLiteral("/folionix.pdf");
    const QString theirs = folder + QStringLiteral("/ocrmypdf.pdf");
    const QString folionix = QCoreApplication::applicationDirPath() + QStringLiteral("/folionix");
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    for (int run = 0; run < runs; ++run) {
        const Run a = timed(
            folionix, QStringList{QStringLiteral("ocr"), QStringLiteral("-o"), ours} + images);
        const Run b = timed(QStringLiteral("ocrmypdf"),
                            {QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-l"),
                             QStringLiteral("deu+eng"), QStringLiteral("--output-type"),
                             QStringLiteral("pdf"), QStringLiteral("-q"), peerInput, theirs});
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a run failed:\n%s\n%s\n", qPrintable(a.log), qPrintable(b.log));
            return 1;
        }
        ourTimes.push_back(a.seconds);
        theirTimes.push_back(b.seconds);
        std::printf("run %d: folionix ocr %.2f s, ocrmypdf %.2f s\n", run + 1, a.seconds,
                    b.seconds);
    }
    const double ourMedian = bench::median(ourTimes);
    const double theirMedian = bench::median(theirTimes);
    std::printf("%d A4 pages at %d dpi (1-bit and colour in turn), median of %d runs\n", pageCount,
                kDpi, runs);
    std::printf("  folionix ocr: %6.2f s  CER %5.2f %%  %8.0f KiB\n", ourMedian,
                errorRate(ours, pages), QFileInfo(ours).size() / 1024.0);
    std::printf("  ocrmypdf -j 2: %5.2f s  CER %5.2f %%  %8.0f KiB\n", theirMedian,
                errorRate(theirs, pages), QFileInfo(theirs).size() / 1024.0);
    std::printf("  time ratio folionix/ocrmypdf: %.2f\n", ourMedian / theirMedian);
    return 0;
}
