#pragma once

#include "pages/Page.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

/// Helpers for the PDF writer tests: our own reading of the byte layout, and the
/// real tools (qpdf, poppler-utils) as independent readers.
namespace pdftest {

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
/// Runs a program and waits up to 60 s; exit code -1 when it cannot start.
ToolResult runTool(const QString& program, const QStringList& args);

QByteArray readFile(const QString& path);

/// The file as our writer lays it out, read back by offsets.
struct Layout {
    QByteArray bytes;
    std::vector<qint64> xrefOffsets; ///< entry k-1 for object k
    int size = 0;                    ///< /Size of the trailer
    qint64 xrefPosition = -1;        ///< offset of "xref"
    qint64 startxref = -1;           ///< the number after "startxref"
    QByteArray trailer;              ///< from "trailer" to the end

    /// The body of object k (between "k 0 obj\n" and "\nendobj\n"), found through
    /// the cross-reference table; empty when the entry does not point at it.
    QByteArray body(int k) const;
    /// The dictionary of object k (a stream's dictionary without its data).
    QByteArray dict(int k) const;
    /// The data of stream object k.
    QByteArray streamData(int k) const;
};
Layout readLayout(const QString& path);

/// One row of `pdfimages -list`.
struct ListedImage {
    int page = 0;
    QString type; ///< image, smask
    int width = 0;
    int height = 0;
    QString color; ///< gray, rgb, ...
    int bpc = 0;
    QString enc; ///< image, jpeg, ccitt, ...
    int object = 0;
};
std::vector<ListedImage> listImages(const QString& pdf);

/// The images of a PDF as pdfimages extracts them (PNG), in file order.
std::vector<QImage> extractImages(const QString& pdf, const QString& workFolder);

/// The value pdfinfo prints for `key` (e.g. "Title"), trimmed; empty when absent.
QString pdfInfo(const QString& pdf, const QString& key);

/// True when `qpdf --check` finds nothing wrong.
bool qpdfCheck(const QString& pdf, QString* report = nullptr);

/// Test bitmaps: a page-form 1-bit image with a deterministic pattern (text-like
/// blocks and noise) and a colour image with gradients.
QImage bilevelPattern(int width, int height, unsigned seed = 1);
QImage colourPattern(int width, int height);

pages::PageRef makePage(const QImage& image, pages::TIOParams params = {});

/// Number of pixels whose colour differs (1-bit: black/white; colour: any channel
/// beyond `tolerance`).
int countDifferentPixels(const QImage& a, const QImage& b, int tolerance = 0);
/// Mean absolute difference per channel, 0..255.
double meanAbsoluteDifference(const QImage& a, const QImage& b);

} // namespace pdftest
