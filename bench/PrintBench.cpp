// Helper of bench/print_bench.sh: printing and the print preview with many pages.
//
//   bench_print print N OUT.pdf
//       puts N A4 pages at 300 dpi into a page list (half 1-bit, half colour, in turn;
//       rendered letters, four variants each), then prints them into OUT.pdf through the
//       print routine (QPrinter's PDF output, A4, fitted, centred). Prints the print's
//       wall and processor seconds, the memory it added at its peak (resident memory
//       sampled every 10 ms against the memory before it) and the file's size.
//   bench_print preview N
//       puts N colour A4 pages into a page list, then times what acPrint does until the
//       preview is painted: margins read, the print dialog made and shown, the sheets in
//       sight drawn with their page images. Prints the seconds and the memory added.

#include "BenchPages.h"

#include "output/PagePrinter.h"
#include "output/PrintFlow.h"
#include "output/PrintPreviewDialog.h"
#include "output/PrintPreviewView.h"
#include "pages/PageList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

/// Resident memory of this process now, in MiB (from /proc/self/statm).
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1 << 20) : 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// The highest resident memory while it lives, sampled on a thread of its own.
class PeakSampler {
public:
    PeakSampler()
        : m_thread([this](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any period;
              std::unique_lock<std::mutex> lock(mutex);
              while (!stop.stop_requested()) {
                  const double now = residentMiB();
                  double seen = m_peak.load();
                  while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
                  }
                  // One sampling period; stopping the sampler wakes it at once.
                  period.wait_for(lock, stop, std::chrono::milliseconds(10), [] { return false; });
              }
          }) {}
    double peak() const { return m_peak.load(); }

private:
    std::atomic<double> m_peak{0};
    std::jthread m_thread;
};

pages::PageSequence makePages(int count, bool colourOnly) {
    std::vector<QImage> mono;
    std::vector<QImage> colour;
    for (int v = 0; v < 4; ++v) {
        if (!colourOnly) {
            mono.push_back(bench::textPageMono(v));
        }
        colour.push_back(bench::textPageColour(v));
    }
    pages::PageSequence pages;
    for (int i = 0; i < count; ++i) {
        pages::TIOParams params;
        params.DpiX = params.DpiY = 300;
        const bool bilevel = !colourOnly && i % 2 == 0;
        const QImage& image = bilevel ? mono[std::size_t(i / 2 % 4)] : colour[std::size_t(i % 4)];
        params.BitsPerSample = bilevel ? 1 : 8;
        params.SamplesPerPixel = bilevel ? 1 : 3;
        // A copy per page, as scanned pages have, so the page store holds each one.
        pages.push_back(std::make_shared<pages::Page>(image.copy(), params));
    }
    return pages;
}

int print(int count, const char* out) {
    pages::PageList list;
    list.appendLabelledPages(makePages(count, false));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLocal8Bit(out));
    printer.setPageSize(QPageSize(QPageSize::A4));
    output::PrintJobSettings settings;
    settings.pages = list.sequence(false);
    const double before = residentMiB();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QString error;
    double peak = 0;
    {
        PeakSampler sampler;
        error = output::printPages(printer, settings);
        peak = sampler.peak();
    }
    const double seconds = double(timer.elapsed()) / 1000;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d pages printed in %.2f s (%.2f s cpu), %.0f MiB added at the peak, %.1f MB\n",
                count, seconds, cpuSeconds() - cpuBefore, std::max(0.0, peak - before),
                double(QFileInfo(QString::fromLocal8Bit(out)).size()) / 1e6);
    return 0;
}

int preview(int count) {
    pages::PageList list;
    list.appendLabelledPages(makePages(count, true));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    qint64 painted = -1;
    double after = 0;
    output::runPrintDialog(
        printer, list.sequence(false), nullptr, [&](output::PrintPreviewDialog& dialog) {
            QObject::connect(dialog.preview(), &output::PrintPreviewView::previewComplete, &dialog,
                             [&] {
                                 if (painted < 0) {
                                     painted = timer.elapsed();
                                     after = residentMiB();
                                     dialog.reject();
                                 }
                             });
            QTimer::singleShot(30000, &dialog, &QDialog::reject);
        });
    if (painted < 0) {
        std::fprintf(stderr, "the preview was not painted within 30 s\n");
        return 1;
    }
    std::printf("%d colour pages: preview painted %.3f s after acPrint, %.0f MiB added\n", count,
                double(painted) / 1000, std::max(0.0, after - before));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "print") == 0) {
        return print(std::max(1, std::atoi(argv[2])), argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "preview") == 0) {
        return preview(std::max(1, std::atoi(argv[2])));
    }
    std::fprintf(stderr, "usage: bench_print print N OUT.pdf | bench_print preview N\n");
    return 2;
}
