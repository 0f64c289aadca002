#pragma once

// Real PDF files for the PDF import tests: drawn with Qt's QPdfWriter, written with our
// own writer, changed with qpdf, or a few bytes written by hand.

#include "pages/Page.h"

#include <QByteArray>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pdffix {

/// One sheet drawn with QPdfWriter: its size in points and what is drawn on it, in
/// points from the top left corner.
struct Sheet {
    QSizeF points{595, 842};
    std::function<void(QPainter&, const QRectF& page)> draw = [](QPainter&, const QRectF&) {};
};

/// Writes the sheets as one PDF with QPdfWriter (no margins, 72 units per inch).
bool writeQtPdf(const QString& path, const std::vector<Sheet>& sheets);

/// Writes the pages with our own PDF writer, as folionix pdf does (Group 4 for 1-bit
/// pages, JPEG otherwise; page size from pixels and DpiX).
bool writeOwnPdf(const QString& path, const pages::PageSequence& pages);

/// A hand-made PDF with `pages` empty pages of the given MediaBox (points) and a correct
/// cross-reference table.
QByteArray minimalPdf(double width, double height, int pages = 1);

/// Runs qpdf with `args`; true on exit code 0 (or 3, "warnings").
bool qpdf(const QStringList& args);

/// Page sizes in points as pdfinfo prints them ("Page N size: W x H pts").
std::vector<QSizeF> pdfinfoPageSizes(const QString& pdf);

/// How many of this process's open file descriptors refer to `path`.
int openHandlesTo(const QString& path);

/// A page-form 1-bit A4 scan at 300 dpi (2480 x 3508) with text-like blocks.
pages::PageRef scannedBilevelPage(unsigned seed = 1);

} // namespace pdffix
