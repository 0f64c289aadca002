#include "Commands.h"

#include "pages/ImageFileLoader.h"
#include "pages/PageList.h"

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

/// Loads `files` into a page list as "open file" does and prints each file's pages as
/// they are read; returns true when a file could not be read.
bool listPages(const QStringList& files, QTextStream& out, QTextStream& err) {
    pages::PageList list;
    bool failed = false;
    for (const QString& file : files) {
        const pages::LoadResult loaded = pages::loadImageFile(file);
        const int first = list.appendLabelledPages(loaded.pages);
        for (int row = first; row < list.count(); ++row) {
            out << pageLine(row, *list.page(row)) << '\n';
        }
        out.flush();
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
