#include "CommandSupport.h"
#include "Commands.h"

#include "pages/ImageFileLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace cli {

namespace {

void printInfoUsage(QTextStream& out) {
    out << "usage: folionix info FILE...\n"
           "Loads the files as \"open file\" adds them to the page list and prints one\n"
           "line per page, fields separated by tabs:\n"
           "  position label width height bits-per-sample samples-per-pixel dpi-x dpi-y file\n"
           "Exit code 1 when a file could not be read (its error goes to stderr).\n";
}

QString pageLine(int row, const pages::Page& page) {
    const pages::TIOParams& p = page.params();
    return QStringList{QString::number(row + 1),
                       page.label(),
                       QString::number(page.size().width()),
                       QString::number(page.size().height()),
                       QString::number(p.BitsPerSample),
                       QString::number(p.SamplesPerPixel),
                       QString::number(p.DpiX),
                       QString::number(p.DpiY),
                       page.sourcePath()}
        .join(QLatin1Char('\t'));
}

/// Reads `files` as "open file" adds them to the page list and prints each page's line
/// as soon as it is read (labelled by its position, as the list labels it); the pixels
/// are let go after the line, so memory does not grow with the page count. Returns true
/// when a file could not be read.
bool listPages(const QStringList& files, QTextStream& out, QTextStream& err) {
    int row = 0;
    bool failed = false;
    for (const QString& file : files) {
        const pages::LoadResult loaded =
            pages::loadImageFile(file, [&](const pages::PageRef& page) {
                page->setLabel(pages::pageLabel(row));
                out << pageLine(row++, *page) << '\n';
                out.flush();
                return true;
            });
        if (!loaded.warning.isEmpty()) {
            err << damagedFileNote(QFileInfo(file).absoluteFilePath(), loaded.warning) << '\n';
            err.flush();
        }
        if (!loaded.error.isEmpty()) {
            failed = true;
            err << QCoreApplication::translate("cli",
                                               "Die Datei %1 konnte nicht gelesen werden: %2")
                       .arg(QFileInfo(file).absoluteFilePath(), loaded.error)
                << '\n';
            err.flush();
        }
    }
    return failed;
}

} // namespace

int runInfo(const QStringList& args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty() || args.contains(QLatin1String("--help")) ||
        args.contains(QLatin1String("-h"))) {
        printInfoUsage(args.isEmpty() ? err : out);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    return listPages(args, out, err) ? kExitFailure : kExitOk;
}

} // namespace cli
