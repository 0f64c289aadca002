#include "CommandSupport.h"
#include "Commands.h"

#include "common/ClientRoutines.h"
#include "output/SaveErrorText.h"
#include "output/TIEWPCubedPDF.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

namespace {

/// The usage text: on standard output when asked for (--help), on standard error after a
/// usage mistake.
void printUsage(FILE* stream) {
    QTextStream(stream)
        << "usage: folionix COMMAND [ARGS...]\n"
           "  info FILE...                      list the pages the files give\n"
           "  pdf -o OUT.pdf [options] INPUT... write the inputs as one PDF\n"
           "  tiff -o OUT.tif INPUT...          write the inputs as one multi-page TIFF\n"
           "  ocr -o OUT.pdf [options] INPUT... write a searchable PDF\n"
           "  devices                           list the scanners\n"
           "  scan -d DEVICE [options] -o OUT   scan to a PDF or TIFF file\n"
           "  scan-request                      ask a running Folionix to start a scan\n"
           "  recover --list | -o OUT.pdf [FOLDER]\n"
           "                                    pages a crashed Folionix left behind\n"
           "Run 'folionix COMMAND --help' for a command's options.\n";
}

/// Every run leaves the cache as it found it: the folders of instances that are gone
/// are removed at the start, and this run's own folder (pages beyond the memory
/// budget, hand-off files the helper did not take) at the end, however it ends.
class InstanceFolderScope {
public:
    InstanceFolderScope() { common::RemoveEndedInstanceFolders(); }
    ~InstanceFolderScope() { common::RemoveInstanceCacheFolder(); }
    InstanceFolderScope(const InstanceFolderScope&) = delete;
    InstanceFolderScope& operator=(const InstanceFolderScope&) = delete;
};

/// Runs a command; a failure no command caught ends the run with a message and exit
/// code 1 instead of an abort.
int runCommand(const std::function<int(const QStringList&)>& command, const QString& name,
               const QStringList& args) {
    const InstanceFolderScope cache;
    QString reason;
    try {
        return command(args);
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown failure");
    }
    QTextStream(stderr) << "folionix " << name << ": "
                        << QCoreApplication::translate("cli", "Unerwarteter Fehler: %1").arg(reason)
                        << '\n';
    return cli::kExitFailure;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folionix"));
    // Qt 6 keeps arguments as text: a name with bytes that are not UTF-8 would reach the
    // commands changed, so an input would be missing and an output written elsewhere.
    if (const auto invalid = cli::invalidNameArgument(argc, argv)) {
        QTextStream(stderr) << "folionix: "
                            << QCoreApplication::translate(
                                   "output", "Der Dateiname ist kein gültiges UTF-8: %1")
                                   .arg(output::displayFileName(*invalid))
                            << '\n';
        return cli::kExitUsage;
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? cli::kExitUsage : cli::kExitOk;
    }
    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {QStringLiteral("info"), cli::runInfo},
        {QStringLiteral("pdf"), cli::runPdf},
        {QStringLiteral("tiff"), cli::runTiff},
        {QStringLiteral("ocr"), cli::runOcr},
        {QStringLiteral("devices"), cli::runDevices},
        {QStringLiteral("scan"), cli::runScan},
        {QStringLiteral("scan-request"), cli::runScanRequest},
        {QStringLiteral("recover"), cli::runRecover},
    };
    // PDF inputs are read through the rasterizer library beside the program, when it is
    // there; without it the commands still read every image format.
    output::setUpPdfImport();
    const QString name = args.takeFirst();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        QTextStream(stderr) << "folionix: unknown command '" << name << "'\n";
        printUsage(stderr);
        return cli::kExitUsage;
    }
    return runCommand(it->second, name, args);
}
