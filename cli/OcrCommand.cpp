/*
 * Runs the ocr subcommand: it parses the options, checks the destination and the recognition
 * languages, loads every input image into a PageList and passes that list to SaveOcrPdf. It passes
 * the list together with an OcrHandoffHost that holds the languages, a console UI and a stop
 * token. The checks run cheapest first, so a refused destination or missing language data ends the
 * run before any image is decoded. A QTimer turns a Ctrl+C seen by interrupted() into a stop
 * request on that token, and the save result picks the message and the exit code.
 */
#include "CommandSupport.h"
#include "Commands.h"

#include "common/Error.h"
#include "common/UiServices.h"
#include "ocr/OcrLanguages.h"
#include "ocr/handoff/OcrHandoff.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <stop_token>

namespace cli {

namespace {

/// How often the wait looks for Ctrl+C.
constexpr int kInterruptCheckMs = 50;

QString tr(const char* text) {
    // Free functions have no QObject::tr, so texts are looked up by hand under the fixed context
    // "cli".
    return QCoreApplication::translate("cli", text);
}

void complain(const QString& message) {
    // The qualified call is needed because this local overload hides cli::complain; every message
    // of the file is tagged with "ocr".
    cli::complain(QStringLiteral("ocr"), message);
}

/// Messages of the hand-off go to stderr.
class ConsoleUi : public common::UiServices {
public:
    // A console run cannot wait for an answer, so each question is printed to stderr and declined.
    bool askYesNo(const QString& text) override {
        complain(text);
        return false;
    }
    void showMessage(const QString& text) override { complain(text); }
    void showError(const QString& text) override { complain(text); }
    void showStatus(const QString& text) override { complain(text); }
};

// Stops at the first file that fails or yields no pages and returns false; pages of earlier files
// stay in the list. A warning alone is only reported. appendPages gives the first new row, so only
// this file's rows are labelled: with 2 rows already there and 3 new pages, rows 2 to 4.
bool loadInputs(const QStringList& inputs, pages::PageList& list) {
    for (const QString& input : inputs) {
        pages::LoadResult loaded = pages::loadImageFile(input);
        if (!loaded.warning.isEmpty()) {
            complain(damagedFileNote(input, loaded.warning));
        }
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
         tr("die durchsuchbare PDF-Datei"),
         QStringLiteral("OUT.pdf")},
        {QStringLiteral("title"), tr("Titel"), QStringLiteral("T")},
        {QStringLiteral("author"), tr("Autor"), QStringLiteral("A")},
        {QStringLiteral("subject"), tr("Subjekt"), QStringLiteral("S")},
        {QStringLiteral("keywords"), tr("Keywords, durch Kommas getrennt"),
         QStringLiteral("K1,K2,...")},
        {QStringLiteral("lang"),
         tr("Sprachen der Texterkennung für diesen Lauf, durch + verbunden (statt der "
            "Einstellung)"),
         QStringLiteral("deu+eng")},
        {QStringLiteral("list-langs"), tr("die installierten Sprachen zeigen")},
    });
}

} // namespace

// Exit codes: kExitUsage for a parse error or a missing -o or input; kExitOk for --help or
// --list-langs, which are handled before those checks; kExitFailure for a refused destination,
// missing languages, an unreadable input or a thrown common::Error; kExitCancelled for a failed
// save after Ctrl+C or with a cancellation reported.
int runOcr(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Erkennt den Text der Bilddateien und schreibt ein durchsuchbares PDF."));
    addOptions(parser);
    // The parser takes the first element as the program name, so the command name goes in front of
    // the arguments.
    if (!parser.parse(QStringList{QStringLiteral("folionix ocr")} + args)) {
        complain(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("ocr"));
        return kExitOk;
    }
    if (parser.isSet(QStringLiteral("list-langs"))) {
        QTextStream out(stdout);
        for (const QString& language : ocr::installedLanguages()) {
            out << language << '\n';
        }
        return kExitOk;
    }
    const QString out = parser.value(QStringLiteral("output"));
    const QStringList inputs = parser.positionalArguments();
    if (out.isEmpty() || inputs.isEmpty()) {
        complain(tr("Aufruf: folionix ocr -o OUT.pdf [Optionen] INPUT..."));
        return kExitUsage;
    }
    // Before the inputs are read and the helper is started: a destination that cannot
    // take the file would waste the whole recognition.
    if (!acceptOutput(QStringLiteral("ocr"), out)) {
        return kExitFailure;
    }
    output::PdfSaveSettings settings;
    settings.ocr = true;
    settings.title = parser.value(QStringLiteral("title"));
    settings.author = parser.value(QStringLiteral("author"));
    settings.subject = parser.value(QStringLiteral("subject"));
    // SkipEmptyParts drops empty pieces: "a,,b," gives two keywords, and an unset option gives
    // none.
    settings.keywords =
        parser.value(QStringLiteral("keywords")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    // Missing language data ends the run before any input is read.
    ocr::OcrHandoffHost host;
    host.languages = parser.value(QStringLiteral("lang"));
    // host.languages holds --lang, empty when it is not given; a non-empty message means language
    // data is missing.
    if (const QString missing = ocr::missingLanguagesMessage(ocr::ocrLanguages(host));
        !missing.isEmpty()) {
        complain(missing);
        return kExitFailure;
    }
    pages::PageList list;
    if (!loadInputs(inputs, list)) {
        return kExitFailure;
    }
    // Ctrl+C stops writing the page file; during recognition it reaches the helper
    // too, which cancels its job and cleans up, and this process waits for that and
    // reports the cancellation.
    catchInterrupt();
    std::stop_source cancel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&cancel] {
        if (interrupted()) {
            cancel.request_stop();
        }
    });
    // The timer only fires while this thread processes Qt events.
    watch.start(kInterruptCheckMs);
    ConsoleUi ui;
    host.ui = &ui;
    host.stop = cancel.get_token();
    int code = kExitOk;
    try {
        const ocr::OcrSaveResult result = ocr::SaveOcrPdf(out, list, false, settings, host);
        if (result.cancelled && result.pagesHandedOff == 0) {
            complain(QCoreApplication::translate(
                "cli", "Abgebrochen; die Ausgabedatei wurde nicht geschrieben."));
        }
        if (!result.succeeded) {
            // A Ctrl+C that was seen counts as a cancel even when the result does not report one.
            code = interrupted() || result.cancelled ? kExitCancelled : kExitFailure;
        } else {
            QTextStream(stdout)
                << tr("%1: %2 Seiten erkannt und gespeichert.").arg(out).arg(result.pagesHandedOff)
                << '\n';
        }
    } catch (const common::Error& e) {
        complain(tr("Das durchsuchbare PDF konnte nicht erstellt werden: %1").arg(failureText(e)));
        code = kExitFailure;
    }
    return code; // hand-off files the helper did not take go with the run's cache folder
}

} // namespace cli
