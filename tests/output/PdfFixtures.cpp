/*
 * Builds real PDF files for the import tests and reads facts back from them with command-line
 * tools. writeQtPdf paints sheets of any size with QPdfWriter, writeOwnPdf passes pages through
 * the program's own PdfFileWriter, and minimalPdf assembles a PDF byte by byte with correct
 * cross-reference offsets. qpdf and pdfinfoPageSizes run those tools to change files or read their
 * page sizes, openHandlesTo counts this process's descriptors in /proc, and scannedBilevelPage
 * makes a large 1-bit page for the writer. Each function stands alone; no call order is needed
 * between them.
 */
#include "PdfFixtures.h"

#include "PdfTestTools.h"
#include "output/PdfSaveSettings.h"
#include "output/PdfWriter.h"
#include "output/SavePdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>

namespace pdffix {

bool writeQtPdf(const QString& path, const std::vector<Sheet>& sheets) {
    QPdfWriter writer(path);
    // At 72 units per inch painter units are points, so each Sheet's size and drawing coordinates
    // are used as given.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const QSizeF size = sheets[i].points;
        // The layout is set before begin() for the first sheet and before newPage() for each later
        // one, so every page gets its own size.
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        // begin() starts the first page; newPage() starts each later one.
        if (i == 0) {
            if (!painter.begin(&writer)) {
                return false;
            }
        } else if (!writer.newPage()) {
            return false;
        }
        if (sheets[i].draw) {
            sheets[i].draw(painter, QRectF(QPointF(0, 0), size));
        }
    }
    // With no sheets the painter was never begun, and end() on an inactive painter returns false.
    return painter.end();
}

bool writeOwnPdf(const QString& path, const pages::PageSequence& pages) {
    output::PdfSaveSettings settings;
    output::applyPdfPageParams(pages, settings);
    output::PdfFileWriter writer(path);
    for (const pages::PageRef& page : pages) {
        writer.addPage(page);
    }
    // True only when commit() reports every page as written.
    return writer.commit() == int(pages.size());
}

// Numbers objects from 1 in the order object() is called: 1 is the catalog, 2 the page tree, and 3
// onward the pages. Each offset is recorded before its "N 0 obj" line, so cross-reference entry N
// points at object N.
QByteArray minimalPdf(double width, double height, int pages) {
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Page i is object 3 + i, e.g. "3 0 R 4 0 R " for two pages.
        kids += QByteArray::number(3 + i) + " 0 R ";
    }
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " +
               QByteArray::number(height) + "] >>");
    }
    const qsizetype xref = out.size();
    // The table has one more entry than there are objects, because entry 0 is the free head. For
    // one page that makes 4 entries and /Size 4.
    out +=
        "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // Each entry is a zero-padded 10-digit offset, generation 00000 and "n", which makes 20
        // bytes per line including the newline.
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

bool qpdf(const QStringList& args) {
    const pdftest::ToolResult run = pdftest::runTool(QStringLiteral("qpdf"), args);
    // qpdf exits with 3 when it finished with warnings; that still counts as success.
    return run.exitCode == 0 || run.exitCode == 3;
}

std::vector<QSizeF> pdfinfoPageSizes(const QString& pdf) {
    // -f 1 -l 100000 makes pdfinfo print one size line for each page, up to page 100000.
    const pdftest::ToolResult run = pdftest::runTool(
        QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                    QStringLiteral("100000"), pdf});
    std::vector<QSizeF> sizes;
    static const QRegularExpression line(
        QStringLiteral(R"(Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+) pts)"));
    auto it = line.globalMatch(QString::fromUtf8(run.out));
    while (it.hasNext()) {
        const auto m = it.next();
        sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

int openHandlesTo(const QString& path) {
    // canonicalFilePath resolves links, so the path compares equal to the absolute targets of the
    // descriptor links.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            ++count;
        }
    }
    return count;
}

// 2480 × 3508 pixels at 300 dpi are about 210 × 297 mm, an A4 page.
pages::PageRef scannedBilevelPage(unsigned seed) {
    pages::TIOParams params;
    params.DpiX = params.DpiY = 300;
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    return pdftest::makePage(pdftest::bilevelPattern(2480, 3508, seed), params);
}

} // namespace pdffix
