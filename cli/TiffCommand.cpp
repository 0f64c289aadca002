/*
 * Implements the tiff command: QCommandLineParser reads -o and the input files, acceptOutput
 * checks the output path, then every page that forEachInputPage yields goes to a TIFF page-file
 * writer, which is committed at the end. Usage mistakes return kExitUsage, and a common::Error
 * while writing returns kExitFailure.
 */
#include "CommandSupport.h"
#include "Commands.h"

#include "common/Error.h"
#include "output/PageFileWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

namespace cli {

namespace {

// A free function has no QObject::tr, so the text is translated under the "cli" context.
QString tr(const char* text) {
    return QCoreApplication::translate("cli", text);
}

void complain(const QString& message) {
    cli::complain(QStringLiteral("tiff"), message);
}

} // namespace

int runTiff(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Schreibt die Bilddateien als ein mehrseitiges TIFF: 1-Bit-Seiten mit CCITT "
           "Gruppe 4, alle anderen mit LZW."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"), tr("Bilddateien, eine Seite je Bild"),
                                 QStringLiteral("INPUT..."));
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      tr("die TIFF-Datei"),
                      QStringLiteral("OUT.tif")});
    // QCommandLineParser takes the first list entry as the program name and skips it, so one is
    // put in front of the real arguments.
    if (!parser.parse(QStringList{QStringLiteral("folionix tiff")} + args)) {
        complain(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("tiff"));
        return kExitOk;
    }
    const QString out = parser.value(QStringLiteral("output"));
    const QStringList inputs = parser.positionalArguments();
    // The parser does not require the option or any positional argument, so a missing output or an
    // empty input list is reported here as a usage mistake.
    if (out.isEmpty() || inputs.isEmpty()) {
        complain(tr("Aufruf: folionix tiff -o OUT.tif INPUT..."));
        return kExitUsage;
    }
    if (!acceptOutput(QStringLiteral("tiff"), out)) {
        return kExitFailure;
    }
    catchInterrupt();
    try {
        // The new file replaces an existing one only once it is complete.
        const auto writer = output::openPageFileWriter(out, output::PageFileFormat::Tiff);
        const int code =
            forEachInputPage(inputs, QStringLiteral("tiff"),
                             [&](const pages::PageRef& page) { writer->addPage(page); });
        // A failed input returns here, before commit(), so the writer is never committed.
        if (code != kExitOk) {
            return code;
        }
        // The count that commit() returns is the number reported in the success message.
        const int written = writer->commit();
        QTextStream(stdout) << tr("%1: %2 Seiten gespeichert.").arg(out).arg(written) << '\n';
    } catch (const common::Error& e) {
        complain(tr("Das TIFF konnte nicht gespeichert werden: %1").arg(failureText(e)));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace cli
