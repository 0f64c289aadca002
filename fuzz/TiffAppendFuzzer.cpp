// libFuzzer target for appending a page to a TIFF file that may be damaged: the input
// (after two control bytes) is the existing file, the first byte chooses the page's form
// and compression, the second where the page is linked into the directory chain. The
// writer must refuse a file it cannot extend, with common::Error or by writing nothing
// (not a little-endian classic TIFF), and a file it extended must stay extendable, with
// one image more.

#include "common/Error.h"
#include "output/TiffWriter.h"
#include "pages/TIOParams.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QImage pageImage(std::uint8_t choice) {
    QImage image;
    switch (choice % 3) {
    case 0:
        image = QImage(13, 5, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        break;
    case 1:
        image = QImage(7, 6, QImage::Format_Grayscale8);
        break;
    default:
        image = QImage(5, 3, QImage::Format_RGB888);
        break;
    }
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x) {
            row[x] = static_cast<std::uint8_t>(x * 37 + y * 11 + choice);
        }
    }
    return image;
}

/// Appends `image` to the file in `file`; -1 when the writer refused it with an error.
int append(QByteArray& file, const QImage& image, pages::TIOParams& params) {
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadWrite);
    try {
        return output::WriteTiffImage(buffer, true, image, params);
    } catch (const common::Error&) {
        return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const QImage image = pageImage(data[0]);
    pages::TIOParams params;
    params.TIFF_Compression = data[0] & 4 ? pages::ioTIFF_G4FAX : pages::ioTIFF_LZW;
    params.TIFF_ImageIndex = data[1] % 8;
    const QByteArray original(reinterpret_cast<const char*>(data + 2),
                              static_cast<qsizetype>(size - 2));
    QByteArray file = original;
    const int images = append(file, image, params);
    if (images <= 0) {
        if (file != original) {
            std::abort(); // a refused file is left as it was
        }
        return 0;
    }
    pages::TIOParams last;
    last.TIFF_ImageIndex = 1000;
    if (append(file, image, last) != images + 1) {
        std::abort();
    }
    return 0;
}
