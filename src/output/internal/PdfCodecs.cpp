#include "output/internal/PdfCodecs.h"

#include "common/Error.h"

namespace output::codecs {

namespace {

[[noreturn]] void unavailable(const char* what) {
    throw common::Error(std::string(what) + " encoding is not available in this build");
}

} // namespace

QByteArray faxG4(const QImage&) {
    unavailable("CCITT Group 4");
}

QByteArray faxG3TwoDim(const QImage&) {
    unavailable("CCITT Group 3");
}

QByteArray lzw(const RowSource&, int, int) {
    unavailable("LZW");
}

QByteArray runLength(const QByteArray&) {
    unavailable("Run-length");
}

} // namespace output::codecs
