// libFuzzer target for the image readers: every input is written to a file and loaded
// exactly as "open file" loads it (TIFF through libtiff, JPEG through libjpeg, the
// header probes and Qt's readers for the rest).

#include "pages/ImageFileLoader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "image_file_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    const pages::LoadResult result = pages::loadImageFile(path);
    for (const pages::PageRef& page : result.pages) {
        // Touch every pixel row the way a writer would.
        const QImage image = page->image();
        volatile std::uint8_t sink = 0;
        for (int y = 0; y < image.height(); ++y) {
            sink = sink ^ image.constScanLine(y)[0];
        }
    }
    return 0;
}
