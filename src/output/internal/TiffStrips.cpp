/*
 * Writes an image's rows as TIFF strips: rowsPerStrip picks the strip height, and writeStrips
 * pulls rows from a RowProducer and stores each strip uncompressed, through a CCITT fax row coder,
 * or LZW, recording every strip's start offset and byte count in a StripLayout. Each compressed
 * strip is closed by calling its coder with a null row. LZW images of more than one strip coded
 * Parallel go instead to writeLzwStrips, which codes strips concurrently into separate buffers and
 * appends them to the stream in strip order through common::orderedMap.
 */
#include "output/internal/TiffStrips.h"

#include "common/TaskRunner.h"
#include "output/FaxEncoder.h"
#include "output/LzwEncoder.h"

#include <algorithm>
#include <functional>

namespace output::tiff {

namespace {

// Aimed-for raw bytes per strip, 512 KiB.
constexpr std::int64_t kStripTarget = 524288;

using FaxRowCoder = void (*)(const std::uint8_t*, int, ByteSink&, FaxEncoderState&);

// Only called for CCITT forms; kCcittT6 falls to the default, G4. Bit 0 of T4Options is the TIFF
// flag for two-dimensional Group 3 coding.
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
        // Zero or a negative request means automatic. Example: 3000 rows of 1000 bytes are
        // 3,000,000 bytes, divided by 524288 and truncated that gives 5 strips, so 600 rows each.
        strips = std::max<std::int64_t>(1, std::int64_t{height} * rowBytes / kStripTarget);
    }
    // Rounding down can yield one strip more than asked: 10 rows in 3 strips gives 3 rows per
    // strip, hence 4 strips. A request above the height gives 0, raised to 1.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, height / strips));
}

namespace {

/// LZW strips are independent code streams: each is coded on the shared pool into its
/// own buffer, and the buffers go into the file in strip order, so the bytes are those of
/// coding the strips one after another. A strip holds about 512 KiB of rows, and only
/// the strips coding and the few waiting for their turn are in memory.
StripLayout writeLzwStrips(TiffStream& stream, const QImage& bitmap, const OutputForm& form,
                           std::uint32_t rowsPerStrip) {
    StripLayout layout;
    layout.rowsPerStrip = rowsPerStrip;
    const int height = bitmap.height();
    // Ceiling division, so a last short strip is counted: 10 rows at 3 per strip give 4 strips.
    const int strips = static_cast<int>((std::int64_t{height} + rowsPerStrip - 1) / rowsPerStrip);
    common::orderedMap<std::vector<std::uint8_t>>(
        strips,
        [&](int strip, const std::function<bool(std::vector<std::uint8_t>)>& give) {
            // Each task has its own RowProducer, since row() returns bytes that the next call on
            // the same producer may overwrite.
            RowProducer rows(bitmap, form);
            const std::int64_t first = std::int64_t{strip} * rowsPerStrip;
            const std::int64_t end = std::min<std::int64_t>(height, first + rowsPerStrip);
            std::vector<std::uint8_t> coded;
            coded.reserve(rows.rowBytes() * static_cast<std::size_t>(end - first) / 2);
            VectorSink sink(coded);
            // A fresh LZW state per strip makes each buffer a code stream of its own.
            LzwEncoderStatePtr state;
            for (std::int64_t y = first; y < end; ++y) {
                EncodeLzw(rows.row(static_cast<int>(y)), rows.rowBytes(), sink, state);
            }
            // A null row of size zero ends the strip's code stream, writing its remaining codes
            // into `coded`.
            EncodeLzw(nullptr, 0, sink, state);
            give(std::move(coded));
        },
        [&](int, std::vector<std::uint8_t> coded) {
            // This callback receives the buffers in strip order, so each offset is taken right
            // where the previous strip ended.
            layout.offsets.push_back(stream.offset());
            stream.write(coded.data(), coded.size());
            // The cast cannot truncate: stream.write above throws before the file passes 4 GiB.
            layout.byteCounts.push_back(static_cast<std::uint32_t>(coded.size()));
        });
    return layout;
}

} // namespace

StripLayout writeStrips(TiffStream& stream, const QImage& bitmap, const OutputForm& form,
                        std::uint32_t rowsPerStrip, StripCoding coding) {
    // A single-strip image, with height not above rowsPerStrip, is coded on the calling thread
    // below.
    if (form.compression == kLzw && coding == StripCoding::Parallel &&
        std::int64_t{bitmap.height()} > rowsPerStrip) {
        return writeLzwStrips(stream, bitmap, form, rowsPerStrip);
    }
    StripLayout layout;
    layout.rowsPerStrip = rowsPerStrip;
    RowProducer rows(bitmap, form);
    const int width = bitmap.width();
    const int height = bitmap.height();
    // Null marks a non-CCITT form, which is then LZW or uncompressed.
    const FaxRowCoder fax = form.ccitt() ? faxCoder(form) : nullptr;
    // One state of each kind serves every strip; each strip ends with a null-row call to its
    // coder.
    FaxEncoderState faxState(form.fillOrder);
    LzwEncoderStatePtr lzwState;
    for (int first = 0; first < height; first += static_cast<int>(rowsPerStrip)) {
        // Taken before the strip's first row, so the byte count below also covers the bytes
        // written by the closing null-row call.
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
        // Uncompressed strips need no closing call.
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
