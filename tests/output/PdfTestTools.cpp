/*
 * Helpers that let the PDF writer tests read a written file in two independent ways. readLayout
 * finds objects by the offsets in the cross-reference table, and Layout::body, dict and streamData
 * cut one object out of those bytes, expecting the writer's exact spacing and returning empty when
 * it differs. runTool drives the external programs pdfimages, pdfinfo and qpdf, whose text output
 * listImages, extractImages, pdfInfo and qpdfCheck parse. The pattern generators make repeatable
 * images, and the two comparison functions convert both images to RGB888 before measuring.
 */
#include "PdfTestTools.h"

#include "pages/PageImage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdlib>

namespace pdftest {

// Waits at most 10 s for the start; a program that never starts returns the default result, exit
// code -1 and empty outputs.
ToolResult runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    process.waitForFinished(60000);
    // A crash counts as -1, so it can never pass for exit code 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// An unreadable file gives an empty array, the same as an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Object k's entry must point at "k 0 obj\n", and its slice runs up to the next object's offset,
// or up to "xref" for the last object, so objects must lie contiguously in number order; e.g.
// object 3 at 120 and object 4 at 200 means bytes 120..199 must end with "\nendobj\n".
QByteArray Layout::body(int k) const {
    if (k < 1 || k > int(xrefOffsets.size())) {
        return {};
    }
    const qint64 start = xrefOffsets[std::size_t(k - 1)];
    const QByteArray head = QByteArray::number(k) + " 0 obj\n";
    if (start < 0 || start >= bytes.size() || bytes.mid(start, head.size()) != head) {
        return {};
    }
    const qint64 end = k < int(xrefOffsets.size()) ? xrefOffsets[std::size_t(k)] : xrefPosition;
    const QByteArray tail("\nendobj\n");
    const QByteArray whole = bytes.mid(start, end - start);
    if (!whole.endsWith(tail)) {
        return {};
    }
    return whole.mid(head.size(), whole.size() - head.size() - tail.size());
}

// The whole body when the object has no stream.
QByteArray Layout::dict(int k) const {
    const QByteArray b = body(k);
    const qsizetype s = b.indexOf("\nstream\n");
    return s < 0 ? b : b.left(s);
}

// 8 is the length of "\nstream\n" and 10 of "\nendstream"; the body must end with the latter,
// which follows once body has cut off "\nendobj\n".
QByteArray Layout::streamData(int k) const {
    const QByteArray b = body(k);
    const qsizetype s = b.indexOf("\nstream\n");
    if (s < 0 || !b.endsWith("\nendstream")) {
        return {};
    }
    const qsizetype from = s + 8;
    return b.mid(from, b.size() - from - 10);
}

Layout readLayout(const QString& path) {
    Layout layout;
    layout.bytes = readFile(path);
    const QByteArray& b = layout.bytes;
    // The last startxref and the last xref table in the file are the ones read.
    const qsizetype sx = b.lastIndexOf("startxref\n");
    if (sx < 0) {
        return layout;
    }
    layout.startxref = b.mid(sx + 10, b.indexOf('\n', sx + 10) - sx - 10).toLongLong();
    // The +1 skips the leading newline so the position points at "xref"; when not found the result
    // is 0 and xrefPosition becomes -1.
    const qsizetype xref = b.lastIndexOf("\nxref\n") + 1;
    layout.xrefPosition = xref > 0 ? xref : -1;
    const qsizetype trailer = b.indexOf("trailer\n", xref);
    layout.trailer = b.mid(trailer);
    const QRegularExpression sizeRe(QStringLiteral("/Size (\\d+)"));
    // 0 when the trailer has no /Size.
    layout.size = sizeRe.match(QString::fromLatin1(layout.trailer)).captured(1).toInt();
    // Entries follow "xref\n0 N\n" and the free entry, 20 bytes each.
    const qsizetype firstLine = b.indexOf('\n', xref + 5) + 1;
    // xref + 4 is the newline after "xref", so the search from xref + 5 ends the "0 N" line and
    // firstLine is the free entry; adding 20 skips it, and the loop reads only entries that end
    // before the trailer.
    qsizetype entry = firstLine + 20;
    while (entry + 20 <= trailer) {
        // Only the first ten digits, the offset, are kept; generation and type are not checked.
        layout.xrefOffsets.push_back(b.mid(entry, 10).toLongLong());
        entry += 20;
    }
    return layout;
}

// The first two lines are the header rows of `pdfimages -list`; fields are split on runs of spaces
// and rows with fewer than 11 fields are skipped; fields 1, 6 and 9 are not kept. A tool that
// fails to start gives an empty list.
std::vector<ListedImage> listImages(const QString& pdf) {
    std::vector<ListedImage> out;
    const ToolResult r = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 11) {
            continue;
        }
        ListedImage image;
        image.page = f[0].toInt();
        image.type = f[2];
        image.width = f[3].toInt();
        image.height = f[4].toInt();
        image.color = f[5];
        image.bpc = f[7].toInt();
        image.enc = f[8];
        image.object = f[10].toInt();
        out.push_back(image);
    }
    return out;
}

// The exit code is ignored; the images are whatever img-*.png files the folder holds afterwards,
// in name order, so the folder should hold no others.
std::vector<QImage> extractImages(const QString& pdf, const QString& workFolder) {
    const QString root = workFolder + QStringLiteral("/img");
    runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, root});
    std::vector<QImage> out;
    const QStringList files =
        QDir(workFolder).entryList({QStringLiteral("img-*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        out.push_back(QImage(workFolder + QLatin1Char('/') + f));
    }
    return out;
}

// Returns the text after the first "key:" line, trimmed; a key that is only a prefix of another
// does not match because the colon must follow it.
QString pdfInfo(const QString& pdf, const QString& key) {
    const ToolResult r = runTool(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char(':'))) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

bool qpdfCheck(const QString& pdf, QString* report) {
    const ToolResult r = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    if (report != nullptr) {
        *report = QString::fromUtf8(r.out + r.err);
    }
    // A WARNING in standard output fails the check even when qpdf exits with 0.
    return r.exitCode == 0 && !r.out.contains("WARNING");
}

// Blocks are 7 x 5 cells whose index sum is divisible by 3, only in the even 40-row bands; about
// one pixel in 50 is noise, and the inequality flips it, so noise inside a block clears that
// pixel. The same seed gives the same image.
QImage bilevelPattern(int width, int height, unsigned seed) {
    QImage image = pages::newBilevelImage(width, height);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool block = (x / 7 + y / 5) % 3 == 0 && (y / 40) % 2 == 0;
            const bool noise = random.bounded(50) == 0;
            if (block != noise) {
                image.setPixel(x, y, 0);
            }
        }
    }
    return image;
}

// Red rises across the width and green down the height to 255, blue is (x + y) mod 256; the max(1,
// ...) avoids division by zero for a width or height of 1. With width 8, x = 3 gives 255 * 3 / 7 =
// 109.
QImage colourPattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            *p++ = uchar(255 * x / std::max(1, width - 1));
            *p++ = uchar(255 * y / std::max(1, height - 1));
            *p++ = uchar((x + y) % 256);
        }
    }
    return image;
}

pages::PageRef makePage(const QImage& image, pages::TIOParams params) {
    return std::make_shared<pages::Page>(image, std::move(params));
}

int countDifferentPixels(const QImage& a, const QImage& b, int tolerance) {
    // More than any count two same-sized images can give, so a test expecting few differences
    // fails on a size mismatch.
    if (a.size() != b.size()) {
        return a.width() * a.height() + 1;
    }
    const QImage ca = a.convertToFormat(QImage::Format_RGB888);
    const QImage cb = b.convertToFormat(QImage::Format_RGB888);
    int count = 0;
    for (int y = 0; y < ca.height(); ++y) {
        const uchar* pa = ca.constScanLine(y);
        const uchar* pb = cb.constScanLine(y);
        for (int x = 0; x < ca.width(); ++x, pa += 3, pb += 3) {
            if (std::abs(pa[0] - pb[0]) > tolerance || std::abs(pa[1] - pb[1]) > tolerance ||
                std::abs(pa[2] - pb[2]) > tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// A size mismatch or null image gives 255, the largest possible mean; otherwise the sum over all
// three channels is divided by 3 * width * height.
double meanAbsoluteDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return 255.0;
    }
    const QImage ca = a.convertToFormat(QImage::Format_RGB888);
    const QImage cb = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < ca.height(); ++y) {
        const uchar* pa = ca.constScanLine(y);
        const uchar* pb = cb.constScanLine(y);
        for (int x = 0; x < 3 * ca.width(); ++x) {
            sum += std::abs(pa[x] - pb[x]);
        }
    }
    return sum / (3.0 * ca.width() * ca.height());
}

} // namespace pdftest
