#include "Commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>

namespace {

void printUsage() {
    QTextStream err(stderr);
    err << "usage: folionix COMMAND [ARGS...]\n"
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

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folionix"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == QLatin1String("--help") ||
        args.first() == QLatin1String("-h")) {
        printUsage();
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
    const QString name = args.takeFirst();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        QTextStream(stderr) << "folionix: unknown command '" << name << "'\n";
        printUsage();
        return cli::kExitUsage;
    }
    return it->second(args);
}
