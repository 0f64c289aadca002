#include "output/internal/TiffStrips.h"

#include "output/FaxEncoder.h"
#include "output/LzwEncoder.h"

#include <algorithm>

namespace output::tiff {

namespace {

constexpr std::int64_t kStripTarget = 524288;

using FaxRowCoder = void (*)(const std::uint8_t*, int, ByteSink&, FaxEncoderState&);

FaxRowCoder faxCoder(const OutputForm& form) {
    switch (form.compression) {
    case kCcittRle:
        return EncodeModifiedHuffmanRow;
    case kCcittT4:
        return (form.t4Options & 1) != 0 ? EncodeG3TwoDimRow : EncodeG3OneDimRow;
    default:
        return EncodeG4Row;
    }
}

} // namespace

std::uint32_t rowsPerStrip(int height, int rowBytes, int requestedStrips) {
    std::int64_t strips = requestedStrips;
    if (strips <= 0) {
        strips = std::max<std::int64_t>(1, std::int64_t{height} * rowBytes / kStripTarget);
    }
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, height / strips));
}

StripLayout writeStrips(TiffStream& stream, const QImage& bitmap, const OutputForm& form,
                        std::uint32_t rowsPerStrip) {
    StripLayout layout;
    layout.rowsPerStrip = rowsPerStrip;
    RowProducer rows(bitmap, form);
    const int width = bitmap.width();
    const int height = bitmap.height();
    const FaxRowCoder fax = form.ccitt() ? faxCoder(form) : nullptr;
    FaxEncoderState faxState(form.fillOrder);
    LzwEncoderStatePtr lzwState;
    for (int first = 0; first < height; first += static_cast<int>(rowsPerStrip)) {
        const std::uint32_t start = stream.offset();
        const int end =
            static_cast<int>(std::min<std::int64_t>(height, std::int64_t{first} + rowsPerStrip));
        for (int y = first; y < end; ++y) {
            const std::uint8_t* row = rows.row(y);
            if (fax != nullptr) {
                fax(row, width, stream, faxState);
            } else if (form.compression == kLzw) {
                EncodeLzw(row, rows.rowBytes(), stream, lzwState);
            } else {
                stream.write(row, rows.rowBytes());
            }
        }
        if (fax != nullptr) {
            fax(nullptr, width, stream, faxState);
        } else if (form.compression == kLzw) {
            EncodeLzw(nullptr, 0, stream, lzwState);
        }
        layout.offsets.push_back(start);
        layout.byteCounts.push_back(stream.offset() - start);
    }
    return layout;
}

} // namespace output::tiff
