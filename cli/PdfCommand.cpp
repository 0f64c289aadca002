#include "Commands.h"

#include "common/Error.h"
#include "output/SavePdf.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <optional>

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int) {
    g_interrupted = true;
}

QString tr(const char* text) {
    return QCoreApplication::translate("cli::PdfCommand", text);
}

void complain(const QString& message) {
    QTextStream(stderr) << "folionix pdf: " << message << '\n';
}

std::optional<int> intOption(const QCommandLineParser& parser, const QString& name, int low,
                             int high, int fallback) {
    if (!parser.isSet(name)) {
        return fallback;
    }
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < low || value > high) {
        complain(tr("--%1 erwartet eine ganze Zahl von %2 bis %3.").arg(name).arg(low).arg(high));
        return std::nullopt;
    }
    return value;
}

/// Reads every input as the page list would; false (with a message) when one fails.
bool loadInputs(const QStringList& inputs, pages::PageList& list) {
    for (const QString& input : inputs) {
        pages::LoadResult loaded = pages::loadImageFile(input);
        if (!loaded.error.isEmpty() || loaded.pages.empty()) {
            complain(tr("Die Datei %1 kann nicht gelesen werden: %2")
                         .arg(input, loaded.error.isEmpty() ? tr("keine Seiten") : loaded.error));
            return false;
        }
        const int first = list.appendPages(loaded.pages);
        for (int row = first; row < list.count(); ++row) {
            list.labelPage(row);
        }
    }
    return true;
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

int runPdf(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Schreibt die Bilddateien als ein PDF."));
    addOptions(parser);
    if (!parser.parse(QStringList{QStringLiteral("folionix pdf")} + args)) {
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
        complain(tr("Aufruf: folionix pdf -o OUT.pdf [Optionen] INPUT..."));
        return kExitUsage;
    }
    const auto quality = intOption(parser, QStringLiteral("quality"), 50, 100, 80);
    const auto dpi = intOption(parser, QStringLiteral("dpi"), 1, 65535, 300);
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

    pages::PageList list;
    if (!loadInputs(inputs, list)) {
        return kExitFailure;
    }
    std::signal(SIGINT, onInterrupt);
    try {
        const output::SavePdfResult result =
            output::SavePdf(out, list, false, settings, [](int) { return !g_interrupted.load(); });
        if (result.aborted) {
            complain(tr("Abgebrochen: %1 Seiten gespeichert.").arg(result.pagesWritten));
            return kExitCancelled;
        }
        QTextStream(stdout) << tr("%1: %2 Seiten gespeichert.").arg(out).arg(result.pagesWritten)
                            << '\n';
    } catch (const common::Error& e) {
        complain(tr("Das PDF konnte nicht gespeichert werden: %1")
                     .arg(QString::fromStdString(e.what())));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace cli
