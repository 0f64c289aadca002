// libFuzzer target for our reader of the PDF rasterizer library's BMP output: the input
// is fed to the decoder in pieces (their size taken from the first byte, as the library's
// write callback may cut its output anywhere), then every row of the image is read.

#include "output/BmpDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 64 * 97;
    ++data;
    --size;
    output::BmpDecoder decoder;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = piece < size - at ? piece : size - at;
        if (!decoder.feed(reinterpret_cast<const char*>(data + at), qint64(n))) {
            break;
        }
    }
    const QImage image = decoder.finish();
    volatile std::uint8_t sink = 0;
    for (int y = 0; y < image.height(); ++y) {
        sink = sink ^ image.constScanLine(y)[image.bytesPerLine() - 1];
    }
    return 0;
}
