/*
 * Prints a list of pages to a QPrinter, either directly through printPages or on a worker thread
 * through PrintJob. printPages works out the sheet sequence from the printer's range, copy and
 * collation settings, and paints each page into the rectangle from printTargetRect. It returns an
 * empty string on success or a translated message otherwise. PrintJob runs printPages on a
 * std::jthread and posts progress and the result back to its own thread as queued calls. cancel
 * and the destructor share the worker's stop flag, which the progress callback checks before each
 * sheet.
 */
#include "output/PagePrinter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <atomic>
#include <thread>
#include <vector>

namespace output {

namespace {

// User texts name their translation context ("output") literally at every call: lupdate
// files such a text under exactly that context, while texts passed through a helper land
// under whatever scope it guesses, and then never translate.

/// The 0-based page indexes to print, sheet by sheet, in order.
std::vector<int> sheetOrder(const QPrinter& printer, int pageCount) {
    int first = 1;
    int last = pageCount;
    // A fromPage of 0 means no range, and all pages print. A toPage below the first is raised to
    // it, and a range starting past the last page gives an empty order. For example, pages 2 to 3
    // with 2 copies give indexes 1, 2, 1, 2 collated and 1, 1, 2, 2 otherwise.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(pageCount, std::max(first, printer.toPage()));
    }
    // A printer that makes copies itself gets the pages once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> order;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) {
            for (int p = first; p <= last; ++p) {
                order.push_back(p - 1);
            }
        }
    } else {
        for (int p = first; p <= last; ++p) {
            order.insert(order.end(), std::size_t(copies), p - 1);
        }
    }
    return order;
}

QString cannotStart(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        // A PDF printer fails on its output file, so the message names that file's absolute path.
        return QCoreApplication::translate("output", "Die Datei %1 kann nicht geschrieben werden.")
            .arg(QFileInfo(printer.outputFileName()).absoluteFilePath());
    }
    return QCoreApplication::translate("output", "Der Drucker \"%1\" kann nicht verwendet werden.")
        .arg(printer.printerName());
}

} // namespace

QString printJobName() {
    return QStringLiteral("Drucken");
}

QString printPages(QPrinter& printer, const PrintJobSettings& settings,
                   const PrintProgress& progress) {
    printer.setDocName(printJobName());
    printer.setFullPage(true);
    const std::vector<int> order = sheetOrder(printer, int(settings.pages.size()));
    if (order.empty()) {
        return QCoreApplication::translate("output", "Es sind keine Seiten zu drucken.");
    }
    PrintPlacement placement;
    placement.margins = settings.margins;
    placement.size = settings.size;
    placement.position = settings.position;
    QPainter painter;
    if (!painter.begin(&printer)) {
        return cannotStart(printer);
    }
    placement.paper = printer.pageLayout().fullRectPoints().size();
    // Draw in points; the printer's device pixels are its resolution per inch.
    const double scale = printer.resolution() / 72.0;
    QString error;
    // scale is device pixels per point; at 600 dpi it is about 8.33.
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The callback runs before each sheet. Returning false ends printing with no error, which
        // is how a cancelled job finishes.
        if (progress && !progress(int(i) + 1, int(order.size()))) {
            break;
        }
        // The first sheet is the page that begin opened; each later sheet needs newPage.
        if (i > 0 && !printer.newPage()) {
            error =
                QCoreApplication::translate("output", "Der Drucker hat Blatt %1 nicht angenommen.")
                    .arg(i + 1);
            break;
        }
        const pages::Page& page = *settings.pages[std::size_t(order[i])];
        const QImage image = page.image();
        if (image.isNull()) {
            error = QCoreApplication::translate("output", "Seite %1 kann nicht gelesen werden.")
                        .arg(order[i] + 1);
            break;
        }
        const QRectF target =
            printTargetRect(placement, image.size(), page.params().DpiX, page.params().DpiY);
        // An empty target leaves the sheet blank without failing.
        if (!target.isEmpty()) {
            // save and restore keep one sheet's scaling from compounding on the next.
            painter.save();
            painter.scale(scale, scale);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image);
            painter.restore();
        }
    }
    // end still runs after a break, so the job is closed. Its failure is reported only when no
    // earlier error was recorded.
    if (!painter.end() && error.isEmpty()) {
        error = QCoreApplication::translate("output",
                                            "Der Druckauftrag konnte nicht abgeschlossen werden.");
    }
    if (error.isEmpty() && printer.printerState() == QPrinter::Error) {
        error = QCoreApplication::translate("output",
                                            "Der Druckauftrag konnte nicht abgeschlossen werden.");
    }
    return error;
}

struct PrintJob::Worker {
    std::atomic<bool> stop{false};
    std::jthread thread;
};

PrintJob::PrintJob(std::unique_ptr<QPrinter> printer, PrintJobSettings settings, QObject* parent)
    : QObject(parent), m_printer(std::move(printer)), m_settings(std::move(settings)) {}

// The worker stops before its next sheet; joining keeps it from touching this object after
// destruction.
PrintJob::~PrintJob() {
    if (m_worker) {
        m_worker->stop = true;
        m_worker->thread.join(); // queued deliveries die with this object
    }
}

void PrintJob::start() {
    if (m_worker) {
        return;
    }
    // m_running is set here on the owner's thread and cleared only in the queued result call, just
    // before finished is emitted.
    m_running = true;
    m_worker = std::make_unique<Worker>();
    m_worker->thread = std::jthread([this] {
        const QString error = printPages(*m_printer, m_settings, [this](int sheet, int sheets) {
            // Progress is posted rather than emitted from the worker thread, so receivers run on
            // this object's thread.
            QMetaObject::invokeMethod(
                this, [this, sheet, sheets] { emit progress(sheet, sheets); },
                Qt::QueuedConnection);
            return !m_worker->stop.load();
        });
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                m_running = false;
                emit finished(error);
            },
            Qt::QueuedConnection);
    });
}

// Takes effect when the next sheet would begin. finished is still emitted, with an empty message
// unless something else failed.
void PrintJob::cancel() {
    if (m_worker) {
        m_worker->stop = true;
    }
}

} // namespace output
