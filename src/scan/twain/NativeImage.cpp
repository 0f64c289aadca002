/*
 * Measures and decodes TWAIN native images. nativeImageExtent looks at the first bytes. A TIFF
 * goes to tiffExtent, which walks the first IFD and its strip or tile arrays to find the furthest
 * byte they reference. A bitmap, with or without its file header, goes to bitmapExtent, which adds
 * the headers, the colour table and the rows. Every offset is checked against `limit` before
 * anything at it is read. decodeNativeImage hands the bytes to the TIFF page reader or to the
 * bitmap decoder.
 */
#include "scan/twain/NativeImage.h"

#include "pages/internal/TiffPageReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace scan::twainnative {

namespace {

constexpr std::uint32_t kBitmapFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

std::uint32_t le32(const std::uint8_t* p) {
    return qFromLittleEndian<std::uint32_t>(p);
}

/// Extent of a bitmap whose info header starts at `info` (`offset` bytes from the
/// start of the image).
std::optional<std::size_t> bitmapExtent(const std::uint8_t* info, std::size_t offset,
                                        std::size_t limit) {
    const std::uint32_t headerSize = le32(info);
    // A header shorter than 40 bytes lacks the fields read below. Anything over 1024 bytes is not
    // taken as a bitmap.
    if (headerSize < kInfoHeaderSize || headerSize > 1024) {
        return std::nullopt;
    }
    const auto width = std::int64_t(qFromLittleEndian<std::int32_t>(info + 4));
    const auto height = std::int64_t(qFromLittleEndian<std::int32_t>(info + 8));
    const int bitCount = qFromLittleEndian<std::uint16_t>(info + 14);
    const std::uint32_t compression = le32(info + 16);
    const std::uint32_t colorsUsed = le32(info + 32);
    // Only uncompressed layouts of these bit counts are measured. A negative height is accepted,
    // and its absolute value counts the rows.
    if (width <= 0 || height == 0 || compression != 0 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)) {
        return std::nullopt;
    }
    // Sets the number of colour table entries. There are none above 8 bits. Otherwise colorsUsed
    // is used, capped at 256, or 2^bitCount when it is 0. For example, 8 bits with colorsUsed 0
    // gives 256 entries of 4 bytes.
    const std::int64_t entries =
        bitCount > 8 ? 0
                     : (colorsUsed > 0 ? std::min<std::int64_t>(colorsUsed, 256) : 1 << bitCount);
    const std::int64_t rowBytes = (width * bitCount + 31) / 32 * 4;
    // For a 100x10 bitmap of 8 bits with a file header: 14+40+1024+100*10 = 2078 bytes.
    const std::int64_t extent =
        std::int64_t(offset) + headerSize + 4 * entries + rowBytes * std::abs(height);
    if (extent <= 0 || std::size_t(extent) > limit) {
        return std::nullopt;
    }
    return std::size_t(extent);
}

/// Reads a classic TIFF's numbers in its byte order.
struct TiffBytes {
    const std::uint8_t* data;
    std::size_t limit;
    bool little;
    // Written as a subtraction so that offset + length cannot wrap around.
    bool fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= limit && length <= limit - offset;
    }
    // u16 and u32 read without bounds checks, so callers check with fits() first.
    std::uint16_t u16(std::uint64_t at) const {
        return little ? qFromLittleEndian<std::uint16_t>(data + at)
                      : qFromBigEndian<std::uint16_t>(data + at);
    }
    std::uint32_t u32(std::uint64_t at) const {
        return little ? qFromLittleEndian<std::uint32_t>(data + at)
                      : qFromBigEndian<std::uint32_t>(data + at);
    }
};

// Gives the byte size of one value of each TIFF field type. An unknown type gives 0, so its value
// is treated as fitting inside the entry.
std::uint32_t tiffTypeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

/// The end of the data an array tag (strip or tile offsets with their byte counts)
/// points at.
std::optional<std::uint64_t> dataEnd(const TiffBytes& tiff, std::uint16_t type, std::uint32_t count,
                                     std::uint64_t offsetsAt, std::uint16_t countType,
                                     std::uint64_t countsAt) {
    // Keeps the furthest end over all strips rather than the last one, because strips need not be
    // stored in order.
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset =
            type == 3 ? tiff.u16(offsetsAt + 2 * i) : tiff.u32(offsetsAt + 4 * i);
        const std::uint64_t length =
            countType == 3 ? tiff.u16(countsAt + 2 * i) : tiff.u32(countsAt + 4 * i);
        // One strip outside `limit` rejects the whole image.
        if (!tiff.fits(offset, length)) {
            return std::nullopt;
        }
        end = std::max(end, offset + length);
    }
    return end;
}

std::optional<std::size_t> tiffExtent(const std::uint8_t* data, std::size_t limit) {
    // The byte order comes from the header. nativeImageExtent has already checked the magic and
    // that 8 bytes exist.
    TiffBytes tiff{data, limit, data[0] == 'I'};
    const std::uint32_t ifd = tiff.u32(4);
    if (!tiff.fits(ifd, 2)) {
        return std::nullopt;
    }
    const std::uint16_t entries = tiff.u16(ifd);
    // An IFD is a 2-byte count, 12 bytes per entry and a 4-byte next offset. For example, 10
    // entries span 126 bytes.
    if (entries == 0 || !tiff.fits(ifd, 2 + 12 * std::uint64_t(entries) + 4)) {
        return std::nullopt;
    }
    std::uint64_t end = ifd + 2 + 12 * std::uint64_t(entries) + 4;
    struct Array {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::uint64_t at = 0;
    } offsets, counts;
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
        const std::uint16_t tag = tiff.u16(entry);
        const std::uint16_t type = tiff.u16(entry + 2);
        const std::uint32_t count = tiff.u32(entry + 4);
        const std::uint64_t bytes = std::uint64_t(tiffTypeSize(type)) * count;
        std::uint64_t at = entry + 8;
        // Values of up to 4 bytes sit in the entry itself. For larger ones the entry holds an
        // offset, and the data there extends the extent.
        if (bytes > 4) {
            at = tiff.u32(entry + 8);
            if (!tiff.fits(at, bytes)) {
                return std::nullopt;
            }
            end = std::max(end, at + bytes);
        }
        // A repeated tag overwrites the earlier one.
        if (tag == 273 || tag == 324) { // StripOffsets, TileOffsets
            offsets = {type, count, at};
        } else if (tag == 279 || tag == 325) { // StripByteCounts, TileByteCounts
            counts = {type, count, at};
        }
    }
    const auto shortOrLong = [](std::uint16_t type) { return type == 3 || type == 4; };
    // Both arrays must exist, have equal counts and use 2- or 4-byte values. Otherwise there is no
    // pixel data to bound.
    if (offsets.count == 0 || offsets.count != counts.count || !shortOrLong(offsets.type) ||
        !shortOrLong(counts.type)) {
        return std::nullopt;
    }
    const auto pixels =
        dataEnd(tiff, offsets.type, offsets.count, offsets.at, counts.type, counts.at);
    if (!pixels) {
        return std::nullopt;
    }
    // The extent is whichever ends further: the IFD and its out-of-line values, or the pixel data.
    return std::size_t(std::max(end, *pixels));
}

} // namespace

std::optional<std::size_t> nativeImageExtent(const std::uint8_t* data, std::size_t limit) {
    if (!data || limit < 8) {
        return std::nullopt;
    }
    if ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
        (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)) {
        return tiffExtent(data, limit);
    }
    // A 'BM' image with room for both headers has its info header 14 bytes in.
    if (data[0] == 'B' && data[1] == 'M' && limit >= kBitmapFileHeaderSize + kInfoHeaderSize) {
        return bitmapExtent(data + kBitmapFileHeaderSize, kBitmapFileHeaderSize, limit);
    }
    // Any other data is tried as a bare info header, and bitmapExtent's checks reject what does
    // not fit.
    if (limit >= kInfoHeaderSize) {
        return bitmapExtent(data, 0, limit);
    }
    return std::nullopt;
}

DecodedPage decodeNativeImage(const QByteArray& data) {
    if (pages::internal::looksLikeTiff(data.left(4))) {
        DecodedPage out;
        // Returning false stops after the first image. If no page is read, `out` stays default.
        pages::internal::readTiffData(data, [&out](const pages::PageRef& page) {
            out.image = page->image();
            out.dpiX = page->params().DpiX;
            out.dpiY = page->params().DpiY;
            return false; // the first image is the page
        });
        return out;
    }
    // The flag tells the decoder whether a file header comes before the info header.
    return decodeMemoryBitmap(data, data.startsWith("BM"));
}

} // namespace scan::twainnative
