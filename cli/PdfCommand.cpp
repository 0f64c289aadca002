/*
 * Runs the pdf subcommand: it parses the options, range-checks --quality and --dpi, fills
 * PdfSaveSettings and checks the destination. It then passes each page of the inputs, one at a
 * time, through forEachInputPage to a page-file writer and commits that writer. Any failure before
 * commit leaves commit uncalled.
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

// lupdate files these texts under the enclosing namespace; the context matches it.
QString tr(const char* text) {
    return QCoreApplication::translate("cli", text);
}

void complain(const QString& message) {
    cli::complain(QStringLiteral("pdf"), message);
}

void addOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"), tr("Bilddateien, eine Seite je Bild"),
                                 QStringLiteral("INPUT..."));
    parser.addOptions({
        {{QStringLiteral("o"), QStringLiteral("output")},
         tr("die PDF-Datei"),
         QStringLiteral("OUT.pdf")},
        {QStringLiteral("title"), tr("Titel"), QStringLiteral("T")},
        {QStringLiteral("author"), tr("Autor"), QStringLiteral("A")},
        {QStringLiteral("subject"), tr("Subjekt"), QStringLiteral("S")},
        {QStringLiteral("keywords"), tr("Keywords, durch Kommas getrennt"),
         QStringLiteral("K1,K2,...")},
        {QStringLiteral("quality"), tr("JPEG-Qualität 50..100 (80)"), QStringLiteral("Q")},
        {QStringLiteral("dpi"), tr("Auflösung für Seiten ohne eigene (300)"), QStringLiteral("N")},
    });
}

} // namespace

// Option values are checked before acceptOutput, so a bad number is a usage error that never
// touches the output path.
int runPdf(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Schreibt die Bilddateien als ein PDF."));
    addOptions(parser);
    // The parser drops the first element as the program name, so the command name is put in front
    // of the arguments.
    if (!parser.parse(QStringList{QStringLiteral("folionix pdf")} + args)) {
        complain(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("pdf"));
        return kExitOk;
    }
    const QString out = parser.value(QStringLiteral("output"));
    const QStringList inputs = parser.positionalArguments();
    if (out.isEmpty() || inputs.isEmpty()) {
        complain(tr("Aufruf: folionix pdf -o OUT.pdf [Optionen] INPUT..."));
        return kExitUsage;
    }
    // Quality must lie in 50–100 and dpi in 1–65535; the last argument is the default, so no
    // --quality means 80 and no --dpi means 300. An empty result from either ends the run with
    // kExitUsage, and no message is printed here.
    const auto quality =
        intOption(parser, QStringLiteral("pdf"), QStringLiteral("quality"), 50, 100, 80);
    const auto dpi = intOption(parser, QStringLiteral("pdf"), QStringLiteral("dpi"), 1, 65535, 300);
    if (!quality || !dpi) {
        return kExitUsage;
    }

    output::PdfSaveSettings settings;
    settings.title = parser.value(QStringLiteral("title"));
    settings.author = parser.value(QStringLiteral("author"));
    settings.subject = parser.value(QStringLiteral("subject"));
    settings.keywords =
        parser.value(QStringLiteral("keywords")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    settings.jpegQuality = *quality;
    settings.fallbackDpi = *dpi;

    if (!acceptOutput(QStringLiteral("pdf"), out)) {
        return kExitFailure;
    }
    catchInterrupt();
    try {
        // The new file replaces an existing one only once it is complete.
        const auto writer = output::openPageFileWriter(out, output::PageFileFormat::Pdf, settings);
        // A code other than kExitOk from the input walk is returned as is, so commit is skipped;
        // writer is dropped when the try scope ends.
        const int code =
            forEachInputPage(inputs, QStringLiteral("pdf"),
                             [&](const pages::PageRef& page) { writer->addPage(page); });
        if (code != kExitOk) {
            return code;
        }
        // commit returns the number of pages, which the result line prints.
        const int written = writer->commit();
        QTextStream(stdout) << tr("%1: %2 Seiten gespeichert.").arg(out).arg(written) << '\n';
    } catch (const common::Error& e) {
        complain(tr("Das PDF konnte nicht gespeichert werden: %1").arg(failureText(e)));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace cli
