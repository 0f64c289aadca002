// libFuzzer target for the PDF page loop of PDF import over mutated PDFs: the input is
// written as a .pdf file and read through the plug-in and the real rasterizer library
// (libpdfhelper64.so beside this program): the count with its page checks, the first
// pages in the default way (a scanned page extracted, others rendered at 300 dpi), then
// the pages fitted into a small pixel box, every row read as a writer would.

#include "output/TIEWPCubedPDF.h"
#include "pages/ImageFileLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

/// Reads every row of the page and stops the loop after `limit` pages.
pages::PageSink touchPages(int limit) {
    return [limit, seen = 0](const pages::PageRef& page) mutable {
        const QImage image = page->image();
        volatile std::uint8_t sink = 0;
        for (int y = 0; y < image.height(); ++y) {
            sink = sink ^ image.constScanLine(y)[0];
        }
        return ++seen < limit;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "pdf_page_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static const bool bound = [] {
        if (!output::setUpPdfImport()) {
            std::abort(); // without the library nothing of the loop would run
        }
        return true;
    }();
    (void)bound;
    const QString path = dir.filePath(QStringLiteral("input.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    pages::loadImageFile(path, touchPages(2));
    output::TIEWPCubedPDF::LoadFromFilePDF(path, 200, 200, {}, touchPages(8));
    return 0;
}
