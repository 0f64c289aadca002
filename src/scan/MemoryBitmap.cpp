/*
 * Decodes one page band by band through the phase held in State. append() gathers bytes in `head`
 * until readHeader() has the info header and colour table. takeRows() then cuts the rest into rows
 * of rowBytes, carrying a split row over to the next band, and putRow() writes each row into an
 * image allocated at full height. A height of 0 makes every byte wait in `carry` until finish(),
 * which then builds a top-down image. finish() crops to the rows received, sets the resolution,
 * normalizes the image and starts a fresh State.
 */
#include "scan/MemoryBitmap.h"

#include "pages/ImageFileLoader.h"
#include "pages/PageImage.h"
#include "scan/WiaTypes.h"
#include "scan/internal/LargeImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace scan {

namespace {

constexpr std::int64_t kMaxSide = 1 << 18; // far beyond any scanner, small enough to be safe

// Header waits for the header and colour table; Rows streams into the allocated image; Buffered
// (height 0) keeps bytes until finish(); Broken ignores all further data, and finish() then gives
// a null page.
enum class Phase { Header, Rows, Buffered, Broken };

// Only uncompressed data at 1, 8, 24 or 32 bits passes; a negative height (top-down rows) and a
// zero height (unknown length) are both accepted here.
bool validHeader(const wia::BitmapInfoHeader& h) {
    return h.size >= wia::BitmapInfoHeader::kSize && h.size < (1 << 16) && h.width > 0 &&
           h.width <= kMaxSide && std::abs(std::int64_t(h.height)) <= kMaxSide &&
           h.compression == 0 &&
           (h.bitCount == 1 || h.bitCount == 8 || h.bitCount == 24 || h.bitCount == 32);
}

// Colour table length: none above 8 bits, otherwise colorsUsed when it lies in 1..2^bitCount, else
// the full 2^bitCount; e.g. 8 bits with colorsUsed 0 or 300 gives 256, with 2 gives 2.
int tableEntriesOf(const wia::BitmapInfoHeader& h) {
    if (h.bitCount > 8) {
        return 0;
    }
    const int full = 1 << h.bitCount;
    return h.colorsUsed > 0 && h.colorsUsed <= full ? h.colorsUsed : full;
}

// An 8-bit table becomes grey only when every entry present has entry i exactly equal to (i,i,i);
// any other entry keeps the data as indexed with its palette.
QImage::Format targetFormat(int bitCount, const QList<QRgb>& table) {
    switch (bitCount) {
    case 1:
        return QImage::Format_Mono;
    case 8:
        for (int i = 0; i < table.size(); ++i) {
            if (table[i] != qRgb(i, i, i)) {
                return QImage::Format_Indexed8;
            }
        }
        return QImage::Format_Grayscale8;
    default:
        return QImage::Format_RGB888; // blue and red are swapped while copying
    }
}

/// Blue, green, red (and an unused byte for 32 bits) to red, green, blue.
void swapRedBlue(const uchar* from, uchar* to, std::int64_t width, int step) {
    for (std::int64_t x = 0; x < width; ++x, from += step, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

} // namespace

// Everything about the page in progress; finish() replaces it with a fresh State, so no field
// outlives a page.
struct MemoryBitmapDecoder::State {
    Phase phase = Phase::Header;
    QByteArray head;  ///< header and colour table while they arrive
    QByteArray carry; ///< a row split between bands, or every row when buffered
    wia::BitmapInfoHeader header;
    std::int64_t rowsOffset = 0;
    std::int64_t rowBytes = 0;
    std::int64_t rows = 0;     ///< rows the header promises (0: unknown)
    std::int64_t received = 0; ///< complete rows so far
    QList<QRgb> table;
    QImage image;
    bool any = false;
};

MemoryBitmapDecoder::MemoryBitmapDecoder(bool withFileHeader)
    : m_withFileHeader(withFileHeader), m_state(new State) {}

MemoryBitmapDecoder::~MemoryBitmapDecoder() {
    delete m_state;
}

bool MemoryBitmapDecoder::hasData() const {
    return m_state->any;
}

void MemoryBitmapDecoder::append(const char* data, std::int64_t length) {
    State& s = *m_state;
    if (length <= 0) {
        return;
    }
    s.any = true;
    if (s.phase == Phase::Header) {
        s.head.append(data, qsizetype(length));
        readHeader();
        if (s.phase == Phase::Header || s.phase == Phase::Broken) {
            return;
        }
        // What followed the header in this band belongs to the rows.
        const QByteArray rest = s.head.mid(s.rowsOffset);
        s.head.truncate(s.rowsOffset);
        takeRows(rest.constData(), rest.size());
        return;
    }
    takeRows(data, length);
}

void MemoryBitmapDecoder::readHeader() {
    State& s = *m_state;
    const std::int64_t start = m_withFileHeader ? wia::kBitmapFileHeaderSize : 0;
    // Nothing is parsed until the fixed info header is complete; readHeader() runs again on every
    // band while the phase stays Header.
    if (s.head.size() < start + wia::BitmapInfoHeader::kSize) {
        return;
    }
    if ((m_withFileHeader && !s.head.startsWith("BM")) ||
        !wia::BitmapInfoHeader::fromBytes(s.head.constData() + start, s.head.size() - start,
                                          s.header) ||
        !validHeader(s.header)) {
        s.phase = Phase::Broken;
        return;
    }
    const wia::BitmapInfoHeader& h = s.header;
    const int entries = tableEntriesOf(h);
    // E.g. no file header, an info header of size 40 and 8 bits with 256 entries: rows start at 40
    // + 4·256 = 1064. Each table entry is 4 bytes in blue, green, red, unused order.
    s.rowsOffset = start + h.size + 4 * std::int64_t(entries);
    if (s.head.size() < s.rowsOffset) {
        return; // the colour table is still coming
    }
    const auto* table = reinterpret_cast<const uchar*>(s.head.constData() + start + h.size);
    for (int i = 0; i < entries; ++i) {
        s.table << qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
    }
    s.rowBytes = h.rowBytes();
    s.rows = std::abs(std::int64_t(h.height));
    if (s.rows == 0) {
        s.phase = Phase::Buffered; // the height is known only at the end
        return;
    }
    s.image = internal::newLargeImage(h.width, int(s.rows), targetFormat(h.bitCount, s.table));
    // A null image from newLargeImage breaks the page; the colour table is set only on the palette
    // formats, not on grey or colour images.
    s.phase = s.image.isNull() ? Phase::Broken : Phase::Rows;
    if (s.image.format() == QImage::Format_Mono || s.image.format() == QImage::Format_Indexed8) {
        s.image.setColorTable(s.table);
    }
}

void MemoryBitmapDecoder::takeRows(const char* data, std::int64_t length) {
    State& s = *m_state;
    if (s.phase == Phase::Buffered) {
        // A page of unknown height ends at the page memory limit.
        const std::int64_t room = pages::kMaxImageBytes - s.carry.size();
        // Bytes beyond pages::kMaxImageBytes in total are dropped; the clamp keeps the count
        // within 0..room.
        s.carry.append(data, qsizetype(std::clamp<std::int64_t>(length, 0, room)));
        return;
    }
    if (s.phase != Phase::Rows) {
        return;
    }
    // Worked through: rowBytes 12, carry 5 bytes, band of 30. Seven bytes complete the carried row
    // and 23 remain, so one more row is written and 11 bytes wait in carry.
    if (!s.carry.isEmpty()) {
        const std::int64_t missing = std::min<std::int64_t>(s.rowBytes - s.carry.size(), length);
        s.carry.append(data, qsizetype(missing));
        data += missing;
        length -= missing;
        if (s.carry.size() < s.rowBytes) {
            return;
        }
        putRow(s.carry.constData());
        s.carry.clear();
    }
    for (; length >= s.rowBytes; data += s.rowBytes, length -= s.rowBytes) {
        putRow(data);
    }
    s.carry.append(data, qsizetype(length));
}

void MemoryBitmapDecoder::putRow(const char* row) {
    State& s = *m_state;
    if (s.received >= s.rows) {
        return; // more rows than promised: dropped
    }
    const bool topDown = s.header.height < 0;
    // Bottom-up data fills from the last line: with rows 100, the first row received goes to y 99.
    const std::int64_t y = topDown ? s.received : s.rows - 1 - s.received;
    uchar* to = s.image.scanLine(int(y));
    const auto* from = reinterpret_cast<const uchar*>(row);
    // 24- and 32-bit pixels are rewritten into 3-byte RGB888, reading 3 or 4 source bytes per
    // pixel; other depths are copied as they are, never more than one image line holds.
    if (s.header.bitCount >= 24) {
        swapRedBlue(from, to, s.header.width, s.header.bitCount / 8);
    } else {
        std::memcpy(to, from, size_t(std::min<std::int64_t>(s.rowBytes, s.image.bytesPerLine())));
    }
    ++s.received;
}

DecodedPage MemoryBitmapDecoder::finishBuffered() {
    State& s = *m_state;
    // Rows top-down until the data ends.
    const std::int64_t rows = s.carry.size() / s.rowBytes;
    const QByteArray rowsData = s.carry;
    s.carry.clear();
    if (rows == 0) {
        return {};
    }
    s.rows = rows;
    // A trailing partial row was dropped by the division above; the negative height makes putRow()
    // place the buffered rows top-down.
    s.header.height = -std::int32_t(rows);
    s.image = internal::newLargeImage(s.header.width, int(rows),
                                      targetFormat(s.header.bitCount, s.table));
    if (s.image.isNull()) {
        return {};
    }
    if (s.image.format() == QImage::Format_Mono || s.image.format() == QImage::Format_Indexed8) {
        s.image.setColorTable(s.table);
    }
    for (std::int64_t r = 0; r < rows; ++r) {
        putRow(rowsData.constData() + r * s.rowBytes);
    }
    s.phase = Phase::Rows;
    return finish();
}

DecodedPage MemoryBitmapDecoder::finish() {
    State& s = *m_state;
    if (s.phase == Phase::Buffered) {
        return finishBuffered();
    }
    DecodedPage page;
    if (s.phase == Phase::Rows && s.received > 0) {
        QImage image = std::move(s.image); // the only copy, so nothing below duplicates it
        if (s.received < s.rows) {
            // Rows that did not arrive are left out; bottom-up data ends at the top.
            const bool topDown = s.header.height < 0;
            image = image.copy(0, topDown ? 0 : int(s.rows - s.received), image.width(),
                               int(s.received));
        }
        const wia::BitmapInfoHeader& h = s.header;
        // Resolution is taken only when both axes are given; otherwise dpiX and dpiY stay 0.
        if (h.xPelsPerMeter > 0 && h.yPelsPerMeter > 0) {
            image.setDotsPerMeterX(h.xPelsPerMeter);
            image.setDotsPerMeterY(h.yPelsPerMeter);
            page.dpiX = wia::dpiFromPelsPerMeter(h.xPelsPerMeter);
            page.dpiY = wia::dpiFromPelsPerMeter(h.yPelsPerMeter);
        }
        page.image = pages::normalizePageImage(std::move(image));
    }
    *m_state = State();
    return page;
}

DecodedPage decodeMemoryBitmap(const QByteArray& data, bool withFileHeader) {
    MemoryBitmapDecoder decoder(withFileHeader);
    decoder.append(data.constData(), data.size());
    return decoder.finish();
}

} // namespace scan
