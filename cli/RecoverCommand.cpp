// folionix recover: the pages a crashed, killed or powered-off Folionix left in its cache
// folder, listed or written as one PDF, without the window.

#include "CommandSupport.h"
#include "Commands.h"

#include "common/Error.h"
#include "output/PdfWriter.h"
#include "output/SavePdf.h"
#include "pages/PageRecovery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <optional>

namespace cli {

namespace {

QString tr(const char* text) {
    // Unlike ocr and pdf, texts here are filed under the context "cli::RecoverCommand".
    return QCoreApplication::translate("cli::RecoverCommand", text);
}

void complain(const QString& message) {
    cli::complain(QStringLiteral("recover"), message);
}

// Builds one tab-separated line per folder: the path, the page count and the last change as
// yyyy-MM-dd HH:mm:ss. A folder from a newer version gets only the path and that note, without
// count or time.
QString describe(const pages::RecoverableFolder& folder) {
    const QString path = QDir::toNativeSeparators(folder.path);
    if (folder.newerVersion) {
        return tr("%1\tvon einer neueren Folionix-Version").arg(path);
    }
    return tr("%1\t%2 Seiten\t%3")
        .arg(path)
        .arg(folder.pageCount)
        .arg(folder.lastChange.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

int list() {
    // Always returns kExitOk; with no folder, stdout stays empty and the note goes to stderr.
    const std::vector<pages::RecoverableFolder> folders = pages::findRecoverableFolders();
    QTextStream out(stdout);
    for (const pages::RecoverableFolder& folder : folders) {
        out << describe(folder) << '\n';
    }
    if (folders.empty()) {
        complain(tr("Es sind keine Seiten wiederherzustellen."));
    }
    return kExitOk;
}

/// The folder to recover: the one named, else the only one there is.
std::optional<pages::RecoverableFolder> chooseFolder(const QStringList& named, int& code) {
    // code is written only when no folder comes back: kExitFailure if the named folder does not
    // open or none exists, kExitUsage if several exist and none was named, with their lines
    // listed. Only the first name is used.
    if (!named.isEmpty()) {
        QString error;
        auto folder = pages::openRecoverableFolder(named.first(), &error);
        if (!folder) {
            complain(error);
            code = kExitFailure;
        }
        return folder;
    }
    std::vector<pages::RecoverableFolder> folders = pages::findRecoverableFolders();
    if (folders.empty()) {
        complain(tr("Es sind keine Seiten wiederherzustellen."));
        code = kExitFailure;
        return std::nullopt;
    }
    if (folders.size() > 1) {
        QStringList lines;
        for (const pages::RecoverableFolder& folder : folders) {
            lines << describe(folder);
        }
        complain(tr("Es gibt mehrere Ordner mit Seiten; bitte einen nennen:\n%1")
                     .arg(lines.join(u'\n')));
        code = kExitUsage;
        return std::nullopt;
    }
    // Moved out of the local vector instead of copied.
    return std::move(folders.front());
}

int writePdf(const QString& out, const QStringList& named) {
    // The cache folder is removed only after commit; a newer-version folder, an interrupt or a
    // thrown common::Error returns first and leaves the pages where they are.
    int code = kExitOk;
    std::optional<pages::RecoverableFolder> folder = chooseFolder(named, code);
    if (!folder) {
        return code;
    }
    if (folder->newerVersion) {
        complain(tr("Die Seiten in %1 stammen von einer neueren Folionix-Version und werden "
                    "nicht gelesen; der Ordner bleibt erhalten.")
                     .arg(QDir::toNativeSeparators(folder->path)));
        return kExitFailure;
    }
    // Ctrl+C is checked between pages, so the page being added finishes before the run stops
    // without commit.
    catchInterrupt();
    int written = 0;
    try {
        // The pages read their files where they are; nothing of the folder changes
        // until the PDF is complete.
        pages::PageSequence recovered = pages::recoverPages(*folder);
        // Default PdfSaveSettings supply the page parameters, as this command has no quality or
        // resolution options.
        output::applyPdfPageParams(recovered, output::PdfSaveSettings{});
        output::PdfFileWriter writer(out);
        for (const pages::PageRef& page : recovered) {
            if (interrupted()) {
                complain(tr("Abgebrochen; die Ausgabedatei wurde nicht geschrieben."));
                return kExitCancelled;
            }
            writer.addPage(page);
        }
        written = writer.commit();
    } catch (const common::Error& e) {
        complain(tr("Das PDF konnte nicht geschrieben werden; die Seiten bleiben erhalten: %1")
                     .arg(QString::fromStdString(e.what())));
        return kExitFailure;
    }
    // Reached only once commit has returned without throwing.
    pages::removeRecoverableFolder(*folder);
    QTextStream(stdout) << tr("%1: %2 Seiten gespeichert.").arg(out).arg(written) << '\n';
    return kExitOk;
}

} // namespace

// Accepted forms are --list alone, or -o OUT.pdf with at most one FOLDER. Example: "--list X"
// skips the list branch because a folder is named, then fails the usage check because --list is
// set.
int runRecover(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Listet die Seiten, die ein abgestürztes Folionix hinterlassen hat, oder schreibt "
           "sie als ein PDF; danach wird ihr Ordner entfernt."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 tr("der Ordner der Sitzung (ohne: der einzige vorhandene)"),
                                 QStringLiteral("[FOLDER]"));
    parser.addOptions({
        {QStringLiteral("list"), tr("die Ordner mit wiederherstellbaren Seiten auflisten")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         tr("die PDF-Datei"),
         QStringLiteral("OUT.pdf")},
    });
    if (!parser.parse(QStringList{QStringLiteral("folionix recover")} + args)) {
        complain(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Plain helpText is printed here, not commandHelp as the other commands use.
        QTextStream(stdout) << parser.helpText();
        return kExitOk;
    }
    const QStringList named = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("list")) && !parser.isSet(QStringLiteral("output")) &&
        named.isEmpty()) {
        return list();
    }
    const QString out = parser.value(QStringLiteral("output"));
    if (out.isEmpty() || parser.isSet(QStringLiteral("list")) || named.size() > 1) {
        complain(tr("Aufruf: folionix recover --list | folionix recover -o OUT.pdf [FOLDER]"));
        return kExitUsage;
    }
    return writePdf(out, named);
}

} // namespace cli
