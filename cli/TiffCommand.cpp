#include "CommandSupport.h"
#include "Commands.h"

#include "common/Error.h"
#include "output/TiffWriter.h"
#include "pages/ImageFileLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

namespace cli {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("cli::TiffCommand", text);
}

void complain(const QString& message) {
    cli::complain(QStringLiteral("tiff"), message);
}

/// Compression as the OCR hand-off chooses it: Group 4 for 1 bit per sample, LZW else.
void setHandOffCompression(pages::TIOParams& params) {
    params.TIFF_Compression = params.BitsPerSample == 1 ? pages::ioTIFF_G4FAX : pages::ioTIFF_LZW;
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
    if (!parser.parse(QStringList{QStringLiteral("folionix tiff")} + args)) {
        complain(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return kExitOk;
    }
    const QString out = parser.value(QStringLiteral("output"));
    const QStringList inputs = parser.positionalArguments();
    if (out.isEmpty() || inputs.isEmpty()) {
        complain(tr("Aufruf: folionix tiff -o OUT.tif INPUT..."));
        return kExitUsage;
    }
    catchInterrupt();
    try {
        // The new file replaces an existing one only once it is complete.
        output::TiffFileWriter writer(out);
        const int code =
            forEachInputPage(inputs, QStringLiteral("tiff"), [&](const pages::PageRef& page) {
                setHandOffCompression(page->params());
                writer.addPage(page->image(), page->params());
            });
        if (code != kExitOk) {
            return code;
        }
        writer.commit();
        QTextStream(stdout) << tr("%1: %2 Seiten gespeichert.").arg(out).arg(writer.pageCount())
                            << '\n';
    } catch (const common::Error& e) {
        complain(tr("Das TIFF konnte nicht gespeichert werden: %1")
                     .arg(QString::fromStdString(e.what())));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace cli
