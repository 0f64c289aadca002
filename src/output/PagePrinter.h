#pragma once

// Printing the page list: one page image per sheet into a QPrinter, one page in memory
// at a time. Part of LFolionix (Qt Print Support); the placement on the sheet is the
// core's printTargetRect, which the print preview uses as well.

#include "output/PrintLayout.h"
#include "pages/Page.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;

namespace output {

/// The print job's name, shown in the printer's queue and as the title of a PDF.
QString printJobName();

/// What to print and where on the sheet; the paper, the printer, copies and the page
/// range come from the printer as the print dialog left it.
struct PrintJobSettings {
    pages::PageSequence pages; ///< in list order
    PrintMargins margins;
    PrintSize size = PrintSize::FitToPage;
    PrintPosition position = PrintPosition::Centered;
};

/// Reports sheet `sheet` (1-based) of `sheets` before it is printed; false stops after
/// the sheets printed so far (the document is still completed).
using PrintProgress = std::function<bool(int sheet, int sheets)>;

/// Prints the pages (those in the printer's page range, each copy when the printer does
/// not make copies itself) with margins counted from the paper's edge (full page) under
/// the job name. May run on any thread (QPainter on a QPrinter is allowed off the
/// user-interface thread), but the printer belongs to this call until it returns.
/// Returns an empty text on success, else the reason (German, for "Drucken
/// fehlgeschlagen: ").
QString printPages(QPrinter& printer, const PrintJobSettings& settings,
                   const PrintProgress& progress = {});

/// Runs printPages on a worker thread; `progress` and `finished` arrive on the thread
/// that owns the job. Destroying the job stops it after the sheet being printed and
/// waits for it.
class PrintJob : public QObject {
    Q_OBJECT
public:
    PrintJob(std::unique_ptr<QPrinter> printer, PrintJobSettings settings,
             QObject* parent = nullptr);
    ~PrintJob() override;

    /// Starts printing; a job runs once.
    void start();
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progress(int sheet, int sheets);
    /// `error` is empty on success.
    void finished(const QString& error);

private:
    struct Worker;
    std::unique_ptr<QPrinter> m_printer;
    PrintJobSettings m_settings;
    std::unique_ptr<Worker> m_worker;
    bool m_running = false;
};

} // namespace output
