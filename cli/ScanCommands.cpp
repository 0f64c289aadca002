/*
 * Runs the scan and devices subcommands on scan::ScanJob. runScan checks the options and the
 * output extension, readSettings turns the options into ScanSettings, and runScanJob finds the
 * scanner, opens a PDF or TIFF writer, runs the job and saves. CliScanHost serves the job as both
 * host and UiServices: it prints each page as it arrives and, when streaming, writes it and drops
 * it from the shared PageList. With --remove-blank the pages stay in the list, and finishOutput
 * writes them after the scan. A timer maps the interrupt count to the job's stop levels.
 */
#include "ScanCommands.h"

#include "CommandSupport.h"
#include "Commands.h"

#include "common/Error.h"
#include "output/PageFileWriter.h"
#include "pages/PageList.h"
#include "scan/ScanJob.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace cli {

namespace {

/// The scan job's side of the command line: messages on stderr, one line per page on
/// stdout as it arrives, and the page into the output file when it streams.
class CliScanHost : public scan::ScanHost, public common::UiServices {
public:
    // The list is held by reference and must outlive the host; in both callers the two are locals
    // of one scope.
    explicit CliScanHost(pages::PageList& list) : m_list(list) {}

    /// Pages go into this file as they arrive (null: written after the scan). A page in
    /// the file leaves the list at once: its pixels are not needed any more, so memory
    /// does not grow with the batch.
    output::PageFileWriter* stream = nullptr;
    /// The pages that have arrived.
    int arrived = 0;

    common::UiServices& ui() override { return *this; }
    // No scan button exists on the console, so the call is ignored.
    void EnableScanAction(bool) override {}
    // The job enabling saving is taken as success; runScanJob reads succeeded after ScanPages
    // returns.
    void setSaveEnabled(bool enabled) override { succeeded = enabled; }
    void pageArrived(int index) override {
        // index is the page's row in the list, while arrived counts every page so far. While
        // streaming, pages leave the list as they come, so the two need not match, and the label
        // uses arrived. Bits per pixel is BitsPerSample times SamplesPerPixel, e.g. 8 × 3 = 24.
        const pages::PageRef page = m_list.page(index);
        // Qt::endl flushes, so each line shows up as its page arrives, even through a pipe.
        QTextStream(stdout) << QCoreApplication::translate("cli::ScanCommands",
                                                           "%1: %2 x %3 Pixel, %4 dpi, %5 Bit")
                                   .arg(pages::pageLabel(arrived))
                                   .arg(page->size().width())
                                   .arg(page->size().height())
                                   .arg(page->params().DpiX)
                                   .arg(page->params().BitsPerSample *
                                        page->params().SamplesPerPixel)
                            << Qt::endl;
        ++arrived;
        if (stream) {
            stream->addPage(page);
            // Removal follows addPage, so a page leaves the list only once the writer has it.
            m_list.removePages({index});
        }
    }

    // Questions are declined without being printed.
    bool askYesNo(const QString&) override { return false; }
    void showMessage(const QString& text) override { complain(QStringLiteral("scan"), text); }
    void showError(const QString& text) override { complain(QStringLiteral("scan"), text); }
    void showStatus(const QString& text) override { complain(QStringLiteral("scan"), text); }

    // Starts false, so a job that never enables saving counts as failed unless it was interrupted.
    bool succeeded = false;

private:
    pages::PageList& m_list;
};

void addScanOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    // The --paper help lists the paperSizeNames joined with |, the same names readSettings matches
    // against.
    parser.addOptions({
        {{QStringLiteral("d"), QStringLiteral("device")},
         QCoreApplication::translate(
             "cli::ScanCommands",
             "der Scanner: sein Name, seine Quellenangabe (folionix devices) oder sein SANE-Name"),
         QStringLiteral("NAME")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         QCoreApplication::translate("cli::ScanCommands",
                                     "die Ausgabedatei, PDF (.pdf) oder TIFF (.tif, .tiff)"),
         QStringLiteral("OUT")},
        {QStringLiteral("mode"),
         QCoreApplication::translate("cli::ScanCommands", "bw, gray oder color (color)"),
         QStringLiteral("MODE")},
        {QStringLiteral("dpi"),
         QCoreApplication::translate("cli::ScanCommands", "Auflösung in dpi (300)"),
         QStringLiteral("N")},
        {QStringLiteral("paper"),
         QCoreApplication::translate("cli::ScanCommands", "Papiergröße: %1 (Auto)")
             .arg(scan::paperSizeNames().join('|')),
         QStringLiteral("SIZE")},
        {QStringLiteral("feeder"),
         QCoreApplication::translate("cli::ScanCommands", "automatischer Einzug: alle Blätter")},
        {QStringLiteral("duplex"),
         QCoreApplication::translate("cli::ScanCommands", "Duplex: beide Seiten jedes Blatts")},
        {QStringLiteral("contrast"),
         QCoreApplication::translate("cli::ScanCommands", "Kontrast -10..10 (0)"),
         QStringLiteral("N")},
        {QStringLiteral("frame"),
         QCoreApplication::translate(
             "cli::ScanCommands",
             "Bereich in mm: links, oben und die Abstände vom rechten und unteren Rand "
             "(TWAIN-Quellen: linker, oberer, rechter und unterer Rand von links oben)"),
         QStringLiteral("L,O,R,U")},
        {QStringLiteral("remove-blank"),
         QCoreApplication::translate("cli::ScanCommands", "leere Seiten entfernen")},
    });
}

/// Reads the panel's values from the options; false (with a message) on a bad value.
bool readSettings(const QCommandLineParser& parser, scan::ScanSettings& s) {
    // Unset options keep defaults: color, dpi 300, contrast 0, paper index 0 and no frame. Mode is
    // matched lowercased, so "Gray" gives 1. With no --mode, indexOf on the empty value gives -1,
    // which is why the isSet test comes first and sets 2.
    const QStringList modes{QStringLiteral("bw"), QStringLiteral("gray"), QStringLiteral("color")};
    s.colorIndex = int(modes.indexOf(parser.value(QStringLiteral("mode")).toLower()));
    if (!parser.isSet(QStringLiteral("mode"))) {
        s.colorIndex = 2;
    } else if (s.colorIndex < 0) {
        complain(QStringLiteral("scan"),
                 QCoreApplication::translate("cli::ScanCommands",
                                             "--mode erwartet bw, gray oder color."));
        return false;
    }
    // dpi must lie in 1–9600 and contrast in -10–10; an empty result from either means failure.
    const auto dpi = intOption(parser, QStringLiteral("scan"), QStringLiteral("dpi"), 1, 9600, 300);
    const auto contrast =
        intOption(parser, QStringLiteral("scan"), QStringLiteral("contrast"), -10, 10, 0);
    if (!dpi || !contrast) {
        return false;
    }
    s.resolution = *dpi;
    s.contrast = *contrast;
    s.paperIndex = 0;
    if (parser.isSet(QStringLiteral("paper"))) {
        const QStringList names = scan::paperSizeNames();
        const QString wanted = parser.value(QStringLiteral("paper"));
        // The index is the distance to the first case-insensitive match. With no match, find_if
        // gives end, the index equals names.size() and the check below rejects it. With three
        // names, a match on the second gives 1 and no match gives 3.
        s.paperIndex = int(std::find_if(names.begin(), names.end(),
                                        [&](const QString& n) {
                                            return n.compare(wanted, Qt::CaseInsensitive) == 0;
                                        }) -
                           names.begin());
        if (s.paperIndex >= names.size()) {
            complain(QStringLiteral("scan"),
                     QCoreApplication::translate("cli::ScanCommands", "Unbekannte Papiergröße: %1")
                         .arg(wanted));
            return false;
        }
    }
    s.feeder = parser.isSet(QStringLiteral("feeder"));
    s.duplex = parser.isSet(QStringLiteral("duplex"));
    s.removeBlankPages = parser.isSet(QStringLiteral("remove-blank"));
    if (parser.isSet(QStringLiteral("frame"))) {
        const QStringList parts = parser.value(QStringLiteral("frame")).split(QLatin1Char(','));
        // --frame needs exactly four comma-separated integers, each trimmed. The loop stops at the
        // first part toInt rejects, so "10,x,5,5" fails at the second part and "10,20,30" never
        // enters the loop. Negative values pass.
        bool ok = parts.size() == 4;
        int values[4] = {};
        for (int i = 0; ok && i < 4; ++i) {
            values[i] = parts[i].trimmed().toInt(&ok);
        }
        if (!ok) {
            complain(QStringLiteral("scan"),
                     QCoreApplication::translate("cli::ScanCommands",
                                                 "--frame erwartet vier ganze Zahlen: L,O,R,U."));
            return false;
        }
        s.frameChecked = true;
        s.frameL = values[0];
        s.frameO = values[1];
        s.frameR = values[2];
        s.frameU = values[3];
    }
    return true;
}

/// Puts the pages into the file (those not streamed already) and the file in place.
int finishOutput(output::PageFileWriter& file, const QString& out, const pages::PageList& list,
                 bool streamed) {
    // When streamed is set, pageArrived has already added the pages and the list no longer holds
    // them, so only commit remains; otherwise every page left in the list goes in now. The printed
    // count is file.pageCount(), which covers streamed pages too.
    try {
        if (!streamed) {
            for (const pages::PageRef& page : list.pages()) {
                file.addPage(page);
            }
        }
        file.commit();
    } catch (const common::Error& e) {
        complain(QStringLiteral("scan"),
                 QCoreApplication::translate("cli::ScanCommands",
                                             "%1 konnte nicht gespeichert werden: %2")
                     .arg(out, failureText(e)));
        return kExitFailure;
    }
    QTextStream(stdout) << QCoreApplication::translate("cli::ScanCommands",
                                                       "%1: %2 Seiten gespeichert.")
                               .arg(out)
                               .arg(file.pageCount())
                        << '\n';
    return kExitOk;
}

} // namespace

int runScanJob(const QString& device, const QString& out, scan::ScanSettings& settings,
               const scan::AcquisitionFactory& factory) {
    pages::PageList list;
    CliScanHost host(list);
    scan::ScanJob job(list, host, factory);
    job.FillScannerList();
    const int index = job.indexOfScanner(device);
    // runDevices reads scannerItems() from i + 1, so item 0 is not a scanner and an index below 1
    // means no device matched.
    if (index < 1) {
        complain(QStringLiteral("scan"),
                 QCoreApplication::translate("cli::ScanCommands",
                                             "Scanner nicht gefunden: %1 (siehe folionix devices)")
                     .arg(device));
        return kExitFailure;
    }
    std::unique_ptr<output::PageFileWriter> file;
    // The writer is opened before the scan, so an output that cannot be created fails before any
    // sheet is fed.
    try {
        // The same writers and page records as "Speichern" and `folionix tiff`; pages go
        // in one by one as they arrive, so the encoding keeps pace with the scanner. One
        // page encodes while the scanner reads the next: the scanner sets the pace, and
        // memory holds two sheets, not one more per core.
        output::PdfSaveSettings pdfSettings;
        // Pages without their own resolution are written at the scan resolution.
        pdfSettings.fallbackDpi = settings.resolution;
        // runScan has already checked the extension; value_or(Tiff) only matters for direct
        // callers of runScanJob.
        file = output::openPageFileWriter(
            out, output::pageFileFormatOf(out).value_or(output::PageFileFormat::Tiff), pdfSettings,
            1);
    } catch (const common::Error& e) {
        complain(QStringLiteral("scan"),
                 QCoreApplication::translate("cli::ScanCommands",
                                             "%1 konnte nicht gespeichert werden: %2")
                     .arg(out, failureText(e)));
        return kExitFailure;
    }
    // Blank pages are known only after the scan: then the file is written afterwards.
    const bool streamed = !settings.removeBlankPages;
    // Without streaming, pageArrived only prints, so every page stays in the list for
    // finishOutput.
    host.stream = streamed ? file.get() : nullptr;
    job.setScannerIndex(index);
    catchInterrupt(SecondInterrupt::Hurries);
    // Ctrl+C stops the sheet being scanned (a driver that does not answer within its
    // time limit is ended); a second one ends the scan at once without waiting for the
    // driver. Either way the sheets so far are saved.
    QTimer watch;
    int handled = 0;
    // handled keeps the count from the previous tick, so the first Ctrl+C sends Now and its
    // message once, and from the second Ctrl+C on every tick sends Abandon. Counts 0, 1, 1, 2 over
    // four ticks give nothing, Now, nothing, Abandon; a jump from 0 to 2 between ticks skips Now.
    QObject::connect(&watch, &QTimer::timeout, [&job, &handled] {
        const int count = interruptCount();
        if (count >= 2) {
            job.cancelScan(scan::StopLevel::Abandon);
        } else if (count == 1 && handled == 0) {
            job.cancelScan(scan::StopLevel::Now);
            complain(QStringLiteral("scan"),
                     QCoreApplication::translate(
                         "cli::ScanCommands",
                         "Der Scan wird abgebrochen; ein zweites Strg+C beendet ihn sofort."));
        }
        handled = count;
    });
    // A tick fires only while this thread processes Qt events.
    watch.start(50);
    try {
        // An exception ends the command with kExitFailure before anything is committed, even pages
        // already streamed.
        job.ScanPages(settings);
    } catch (const std::exception& e) {
        complain(QStringLiteral("scan"), QString::fromLocal8Bit(e.what()));
        return kExitFailure;
    }
    // The timer is stopped before saving, so a late Ctrl+C no longer calls cancelScan on the
    // finished job.
    watch.stop();
    // A device failure (a jam in the middle of a batch) ends the job as failed, but the
    // sheets scanned before it are saved, as they stay in the window's page list.
    const bool failed = !host.succeeded && !interrupted();
    // Nothing is committed when no page arrived or when --remove-blank left an empty list; the
    // note is left out for a failed job.
    if (host.arrived == 0 || (!streamed && list.isEmpty())) {
        if (!failed) {
            complain(
                QStringLiteral("scan"),
                QCoreApplication::translate(
                    "cli::ScanCommands", "Keine Seiten zu speichern; %1 wurde nicht geschrieben.")
                    .arg(out));
        }
        return interrupted() ? kExitCancelled : kExitFailure;
    }
    // Pages are saved even after a device failure; the failure then decides the exit code.
    const int code = finishOutput(*file, out, list, streamed);
    if (failed) {
        return kExitFailure;
    }
    // A successful save after Ctrl+C yields kExitCancelled; a save error yields kExitFailure
    // either way.
    return code == kExitOk && interrupted() ? kExitCancelled : code;
}

int runDevices(const QStringList& args) {
    // Each line pairs scannerItems() at i + 1 with aScannerSource() at i, and --details adds the
    // source's details below it. When no scanner is found, this is only noted on stderr, and the
    // command still exits with kExitOk.
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "cli::ScanCommands",
        "Listet die Scanner, je Zeile der Name, ein Tabulator und die Quellenangabe."));
    parser.addHelpOption();
    const QCommandLineOption details(
        QStringLiteral("details"),
        QCoreApplication::translate("cli::ScanCommands",
                                    "zu jedem Scanner alle Angaben und Einstellungen, etwa für "
                                    "eine Fehlermeldung"));
    parser.addOption(details);
    if (!parser.parse(QStringList{QStringLiteral("folionix devices")} + args)) {
        complain(QStringLiteral("devices"), parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("devices"));
        return kExitOk;
    }
    pages::PageList list;
    CliScanHost host(list);
    scan::ScanJob job(list, host);
    job.FillScannerList();
    QTextStream out(stdout);
    for (int i = 0; i < job.aScannerSource().size(); ++i) {
        out << job.scannerItems().value(i + 1) << '\t' << job.aScannerSource()[i] << '\n';
        if (parser.isSet(details)) {
            out << job.AcquireParams().SourceDetails(job.aScannerSource()[i]) << '\n';
        }
    }
    if (job.aScannerSource().isEmpty()) {
        complain(QStringLiteral("devices"),
                 QCoreApplication::translate("cli::ScanCommands", "Kein Scanner gefunden."));
    }
    return kExitOk;
}

int runScan(const QStringList& args) {
    // Each step fails with kExitUsage before any device is opened. The steps check, in order, for
    // parse errors, a missing -d or -o, positional arguments, an extension other than .pdf, .tif
    // or .tiff, and bad option values.
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "cli::ScanCommands",
        "Scannt mit den Einstellungen des Scan-Bereichs und speichert als PDF oder TIFF. "
        "Strg+C bricht das laufende Blatt ab, ein zweites Strg+C beendet sofort; die Seiten "
        "bis dahin werden gespeichert."));
    addScanOptions(parser);
    if (!parser.parse(QStringList{QStringLiteral("folionix scan")} + args)) {
        complain(QStringLiteral("scan"), parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("scan"));
        return kExitOk;
    }
    const QString device = parser.value(QStringLiteral("device"));
    const QString out = parser.value(QStringLiteral("output"));
    if (device.isEmpty() || out.isEmpty() || !parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("scan"),
                 QCoreApplication::translate(
                     "cli::ScanCommands",
                     "Aufruf: folionix scan -d SCANNER [Optionen] -o OUT.pdf|OUT.tif"));
        return kExitUsage;
    }
    if (!output::pageFileFormatOf(out)) {
        complain(
            QStringLiteral("scan"),
            QCoreApplication::translate("cli::ScanCommands",
                                        "Die Ausgabedatei muss auf .pdf, .tif oder .tiff enden."));
        return kExitUsage;
    }
    scan::ScanSettings settings;
    if (!readSettings(parser, settings)) {
        return kExitUsage;
    }
    return runScanJob(device, out, settings);
}

} // namespace cli
