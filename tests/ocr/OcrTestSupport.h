#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace ocrtest {

/// Page forms the tests render.
enum class PageKind { Bilevel, Colour };

/// One test page: its words (one line each), form and size in pixels at 300 dpi.
struct TextPage {
    QStringList lines;
    PageKind kind;
    QSize size;
};

/// Three small pages of different sizes and forms with known words.
std::vector<TextPage> mixedPages();

/// Renders `page` with a DejaVu font, black (or dark blue on a light tint for
/// colour pages) at 300 dpi, as a page-form image.
QImage renderTextPage(const TextPage& page);

/// Writes a multi-page TIFF as the hand-off does: 1-bit pages with CCITT Group 4
/// (white is zero), others with LZW. Fails the current test on error.
void writeTiff(const QString& path, const std::vector<QImage>& images);

/// Output of a finished program.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs = 60000);

bool qpdfCheckPasses(const QString& pdf);
/// pdftotext -raw (the text layer's own order) of one page (1-based), or of the whole
/// file when page is 0.
QString pdfText(const QString& pdf, int page = 0);
/// pdfinfo's "Key: value" lines as a map-like list; value of one key.
QString pdfInfoValue(const QString& pdf, const QString& key);
/// The page sizes pdfinfo reports, as "W x H" in points, in page order.
QStringList pdfPageSizes(const QString& pdf);
/// The page size of a one-page PDF in points, as pdfinfo reports it; empty when the
/// file has another number of pages.
QSizeF onePageSize(const QString& pdf);
/// Expected size text of a page of `pixels` at 300 dpi, as pdfinfo prints it.
QString expectedPageSize(QSize pixels);

/// Lower case, runs of white space as one blank.
QString normalizedText(const QString& text);

/// Levenshtein distance in UTF-16 code units (every character the tests use is one).
std::size_t editDistance(const QString& a, const QString& b);

/// Character error rate of `recognised` against `truth`, in per cent, white space
/// collapsed on both sides (case kept).
double characterErrorRate(const QString& truth, const QString& recognised);

/// Process ids of the running (not zombie) processes whose parent is `parent` and
/// whose program file name is `name`.
QList<qint64> childProcesses(qint64 parent, const QString& name);

/// True once process `pid` is gone or a zombie, waiting at most `timeoutMs`.
bool waitForProcessEnd(qint64 pid, int timeoutMs);

} // namespace ocrtest
