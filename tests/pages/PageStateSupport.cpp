/*
 * Turns pages into plain value records that gtest can compare and print, and builds the inputs for
 * such comparisons. stateOf copies each page's label, path, record fields, saved mark and image.
 * patterned and newPage make reproducible pages, and copyAsEndedInstance turns a live instance
 * folder into what a crashed instance would leave.
 */
#include "PageStateSupport.h"

#include "common/ClientRoutines.h"
#include "pages/PageList.h"

#include <QDir>
#include <QFile>

namespace page_state {

bool PageState::operator==(const PageState& other) const {
    // The images are compared with QImage's own equality, so a difference in pixels or format
    // makes two states unequal.
    return label == other.label && sourcePath == other.sourcePath && dpiX == other.dpiX &&
           dpiY == other.dpiY && bitsPerSample == other.bitsPerSample &&
           pdfTitle == other.pdfTitle && saved == other.saved && image == other.image;
}

std::vector<PageState> stateOf(const pages::PageSequence& pages) {
    std::vector<PageState> out;
    for (const pages::PageRef& p : pages) {
        // Reads params() three times per page; the record is copied field by field into the
        // snapshot.
        out.push_back({p->label(), p->sourcePath(), p->params().DpiX, p->params().DpiY,
                       p->params().BitsPerSample, p->params().PDF_Title, p->isSaved(), p->image()});
    }
    return out;
}

std::vector<PageState> stateOf(const pages::PageList& list) {
    return stateOf(list.pages());
}

std::ostream& operator<<(std::ostream& out, const PageState& page) {
    // Prints only size, format number, resolution and the saved mark, not pixels, path or title,
    // so failure output stays short.
    return out << '{' << page.label.toStdString() << ' ' << page.image.width() << 'x'
               << page.image.height() << " f" << int(page.image.format()) << " dpi " << page.dpiX
               << '/' << page.dpiY << (page.saved ? " saved" : "") << '}';
}

QImage patterned(QImage::Format format, int width, int height, int seed) {
    QImage image(width, height, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) {
            // The palette depends on `seed`, so two Indexed8 images with different seeds differ in
            // their tables too.
            table << qRgb(i, 255 - i, (i * 7 + seed) % 256);
        }
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            // % 251 keeps every value below 256, so the cast loses nothing. Example: i = 2, y = 1,
            // seed = 0 gives 62 + 17 = 79.
            row[i] = static_cast<uchar>((i * 31 + y * 17 + seed * 101) % 251);
        }
    }
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(7874);  // 200 dpi
    return image;
}

pages::PageRef newPage(QImage::Format format, int seed, int width, int height) {
    pages::TIOParams params;
    params.DpiX = 300;
    params.DpiY = 200;
    params.BitsPerSample = format == QImage::Format_Mono ? 1 : 8;
    return std::make_shared<pages::Page>(patterned(format, width, height, seed), params,
                                         QStringLiteral("/scans/page-%1.tif").arg(seed));
}

QString copyAsEndedInstance(const QString& from) {
    // Each call in one process takes the next number, so repeated calls never reuse a folder.
    static int counter = 0;
    const QString to =
        common::CacheFolder() + QStringLiteral("/instance-999999-ENDED%1").arg(++counter);
    QDir().mkpath(to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Copies only the top-level files; subfolders of `from` are not carried over.
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files)) {
        QFile::copy(file.absoluteFilePath(), to + u'/' + file.fileName());
    }
    return to;
}

} // namespace page_state
