/*
 * Reads one page from an open SANE handle and hands it to the DataCallback as a bitmap in bands.
 * read() checks each frame's parameters, then either converts a single-pass frame (lineart, grey
 * or RGB) line by line into padded rows appended to m_band, or gathers the three single-colour
 * frames of a three-pass scan into m_planes and interleaves them in emitPlanes(). startHeader()
 * prepares the info header and palette, plus a file header for the BMP format, which appendRow()
 * puts before the first row. readChunk() polls the device; flush() sends each band with its byte
 * offset and percent().
 */
#include "platform/sane/internal/PageReader.h"

#include "platform/sane/internal/SaneStatus.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace wia::internal {

using scan::ScanStatus;
using Clock = std::chrono::steady_clock;

namespace {

// Each read asks for at most this many bytes; pending in readFrame keeps the tail of a device line
// split across two chunks.
constexpr int kReadChunk = 64 * 1024;
/// Far beyond any scanner (an A0 sheet at 1200 dpi is 47,000 pixels long), small
/// enough that no product of sizes below overflows.
constexpr std::int64_t kMaxSide = std::int64_t(1) << 18;
// Limit on a device's bytes_per_line; with kMaxSide it keeps stride times lines below 2^42, far
// inside 64 bits.
constexpr std::int64_t kMaxLineBytes = std::int64_t(1) << 24;
/// Waits after reads that brought nothing, growing from the first to the last.
constexpr std::chrono::milliseconds kFirstIdle{1};
// Successive empty reads wait 1, 2, 4, 8, 16 ms, then 20 ms each.
constexpr std::chrono::milliseconds kLongestIdle{20};

// Palette entries are blue, green, red, reserved as the bitmap format orders them: lineart gets
// white at index 0 and black at 1, 8-bit gets a 256-step grey ramp, and 24-bit pages get an empty
// table.
QByteArray colorTable(int bitCount) {
    QByteArray table;
    if (bitCount == 1) {
        // SANE lineart: a 1 bit is black.
        const char entries[] = {'\xff', '\xff', '\xff', 0, 0, 0, 0, 0};
        table.append(entries, sizeof(entries));
    } else if (bitCount == 8) {
        table.reserve(256 * 4);
        for (int i = 0; i < 256; ++i) {
            const char v = static_cast<char>(i);
            const char entry[] = {v, v, v, 0};
            table.append(entry, 4);
        }
    }
    return table;
}

// Builds the file header: "BM", the total size, four zero reserved bytes, then the offset of the
// pixels (file header plus info header and palette). A page of unknown length has no image size,
// so the total is written as 0.
QByteArray fileHeader(std::int64_t headerBytes, std::int64_t imageBytes) {
    QByteArray out("BM");
    char word[4];
    const std::int64_t fileSize =
        imageBytes > 0 ? kBitmapFileHeaderSize + headerBytes + imageBytes : 0;
    qToLittleEndian<std::int32_t>(static_cast<std::int32_t>(fileSize), word);
    out.append(word, 4);
    out.append(4, '\0');
    qToLittleEndian<std::int32_t>(static_cast<std::int32_t>(kBitmapFileHeaderSize + headerBytes),
                                  word);
    out.append(word, 4);
    return out;
}

// Plane index of a three-pass colour frame (red 0, green 1, blue 2); -1 marks a single-pass frame.
int planeOf(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_RED:
        return 0;
    case SANE_FRAME_GREEN:
        return 1;
    case SANE_FRAME_BLUE:
        return 2;
    default:
        return -1;
    }
}

// Samples per pixel of a SANE line; 0 makes checkParameters reject any other frame type.
int channelsOf(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_GRAY:
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE:
        return 1;
    case SANE_FRAME_RGB:
        return 3;
    }
    return 0;
}

/// Bits per pixel of the page a frame belongs to.
int bitCountOf(const SANE_Parameters& p) {
    // Colour planes count as 24 bits because they become one RGB page; 16-bit samples are reduced
    // to 8, so only lineart stays at 1.
    if (p.format == SANE_FRAME_RGB || planeOf(p.format) >= 0) {
        return 24;
    }
    return p.depth == 1 ? 1 : 8;
}

// Bitmap rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits are 30 bytes, padded to
// 32; 10 pixels at 1 bit are 2 bytes, padded to 4.
std::int64_t paddedRowBytes(std::int64_t width, int bitCount) {
    return ((width * bitCount + 31) / 32) * 4;
}

} // namespace

PageReader::PageReader(SaneHandle& handle, DataCallback& callback, Settings settings)
    : m_handle(handle), m_callback(callback), m_settings(std::move(settings)) {
    // With a band size of 0 or less, appendRow would flush after every row, so 64 KiB is used
    // instead.
    if (m_settings.bandSize <= 0) {
        m_settings.bandSize = 64 * 1024;
    }
}

// Accepts grey at 1, 8 or 16 bits and RGB or colour planes at 8 or 16; lines of -1 means the
// length is unknown. A later frame must be a colour plane matching the first in width, lines and
// depth. Sizes are checked as padded output rows against maxPageBytes, e.g. 2550 pixels at 24 bits
// give 7652 bytes a row.
ScanStatus PageReader::checkParameters(const SANE_Parameters& p, const SANE_Parameters* first,
                                       std::int64_t maxPageBytes) {
    const int channels = channelsOf(p.format);
    if (channels == 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
        (p.depth == 1 && p.format != SANE_FRAME_GRAY)) {
        return ScanStatus::UnsupportedFormat;
    }
    if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxSide || p.lines == 0 || p.lines < -1 ||
        p.lines > kMaxSide) {
        return ScanStatus::UnsupportedFormat;
    }
    // A line shorter than its pixels need would make the conversion read past it.
    const std::int64_t needed = (std::int64_t(p.pixels_per_line) * channels * p.depth + 7) / 8;
    if (p.bytes_per_line < needed || p.bytes_per_line > kMaxLineBytes) {
        return ScanStatus::UnsupportedFormat;
    }
    if (first && (planeOf(p.format) < 0 || planeOf(first->format) < 0 ||
                  p.pixels_per_line != first->pixels_per_line || p.lines != first->lines ||
                  p.depth != first->depth)) {
        return ScanStatus::UnsupportedFormat; // three-pass frames must fit together
    }
    const std::int64_t rowBytes = paddedRowBytes(p.pixels_per_line, bitCountOf(p));
    // The row alone is checked too, since a page of unknown length must still fit at least one
    // row.
    if (rowBytes > maxPageBytes || (p.lines > 0 && rowBytes * p.lines > maxPageBytes)) {
        return ScanStatus::NoMemory;
    }
    return ScanStatus::Good;
}

// Frame 0 is read without start(), so the caller must have started the scan; every later frame of
// a three-pass scan starts its own. A single-pass frame finishes the page at once, while planes
// loop until the device marks the last frame or a plane was cut at the size limit.
ScanStatus PageReader::read() {
    SANE_Parameters first{};
    for (int frameNo = 0;; ++frameNo) {
        if (frameNo > 0) {
            const SANE_Status started = m_handle.start();
            if (started != SANE_STATUS_GOOD) {
                return toScanStatus(started);
            }
        }
        Frame frame;
        if (m_handle.parameters(&frame.params) != SANE_STATUS_GOOD) {
            return ScanStatus::IoError;
        }
        const SANE_Parameters& p = frame.params;
        const ScanStatus valid =
            checkParameters(p, frameNo > 0 ? &first : nullptr, m_settings.maxPageBytes);
        if (valid != ScanStatus::Good) {
            return valid;
        }
        if (frameNo == 0) {
            // Kept so the later planes can be checked against the first.
            first = p;
        }
        frame.plane = planeOf(p.format);
        // A page has at most three frames, and after the first only colour planes may follow.
        if (frameNo > 2 || (frameNo > 0 && frame.plane < 0)) {
            return ScanStatus::UnsupportedFormat;
        }
        if (p.format == SANE_FRAME_RGB) {
            frame.layout = p.depth == 16 ? Layout::Rgb16 : Layout::Rgb8;
        } else {
            frame.layout =
                p.depth == 1 ? Layout::Gray1 : (p.depth == 16 ? Layout::Gray16 : Layout::Gray8);
        }
        if (frame.plane < 0) {
            startHeader(p.pixels_per_line, p.lines, bitCountOf(p));
            const ScanStatus status = readFrame(frame);
            if (status != ScanStatus::Good) {
                return status;
            }
            if (m_rowsOut == 0) {
                return ScanStatus::Eof; // the device ended the page without any data
            }
            // flush(true) sends what is left of the band; false means the callback asked to stop.
            return flush(true) ? ScanStatus::Good : ScanStatus::Cancelled;
        }
        const ScanStatus status = readFrame(frame);
        if (status != ScanStatus::Good) {
            return status;
        }
        if (p.last_frame || m_truncated) {
            return emitPlanes();
        }
    }
}

// A negative height marks rows stored top to bottom; with unknown lines both height and sizeImage
// stay 0. m_maxRows caps a page of unknown length, e.g. 100,000,000 bytes with 7652-byte rows
// allow 13068 rows.
void PageReader::startHeader(std::int64_t width, std::int64_t lines, int bitCount) {
    BitmapInfoHeader header;
    header.width = static_cast<std::int32_t>(width);
    header.height = lines > 0 ? -static_cast<std::int32_t>(lines) : 0;
    header.bitCount = static_cast<std::int16_t>(bitCount);
    header.sizeImage = lines > 0 ? static_cast<std::int32_t>(header.rowBytes() * lines) : 0;
    header.xPelsPerMeter = pelsPerMeter(m_settings.xDpi);
    header.yPelsPerMeter = pelsPerMeter(m_settings.yDpi);
    header.colorsUsed = bitCount == 1 ? 2 : (bitCount == 8 ? 256 : 0);
    m_width = width;
    m_rowBytes = header.rowBytes();
    m_maxRows = std::max<std::int64_t>(1, m_settings.maxPageBytes / m_rowBytes);
    const QByteArray info = header.toBytes() + colorTable(bitCount);
    m_header.clear();
    if (m_settings.format == format::kBmp) {
        m_header += fileHeader(info.size(), header.sizeImage);
    }
    m_header += info;
    m_band.clear();
    // Room for the header and one row beyond bandSize, since appendRow flushes only once the band
    // has reached it.
    m_band.reserve(m_settings.bandSize + m_rowBytes + m_header.size());
}

// Repeats reads until data, end of frame, an error or cancellation. Each empty read lets the idle
// callback wait, doubling up to 20 ms, and once stallLimit has passed since the call began the
// device counts as hung. An idle callback returning false cancels.
ScanStatus PageReader::readChunk(std::vector<std::uint8_t>& chunk, SANE_Int& length) {
    Clock::time_point lastData = Clock::now();
    std::chrono::milliseconds idle = kFirstIdle;
    for (;;) {
        if (m_settings.cancelled && m_settings.cancelled->load()) {
            return ScanStatus::Cancelled;
        }
        length = 0;
        const SANE_Status status = m_handle.read(chunk.data(), kReadChunk, &length);
        if (status == SANE_STATUS_EOF) {
            return ScanStatus::Eof;
        }
        if (status != SANE_STATUS_GOOD) {
            return toScanStatus(status);
        }
        if (length > kReadChunk) {
            return ScanStatus::UnsupportedFormat; // more than the buffer holds
        }
        if (length > 0) {
            return ScanStatus::Good;
        }
        // Nothing came (some backends answer a length of -1 for "not yet"): that
        // counts against the stall limit, and the next read waits a little.
        if (Clock::now() - lastData > m_settings.stallLimit) {
            return ScanStatus::DriverHung;
        }
        if (m_settings.idle && !m_settings.idle(idle)) {
            return ScanStatus::Cancelled;
        }
        idle = std::min(idle * 2, kLongestIdle);
    }
}

// Cuts the byte stream into device lines of bytes_per_line each, converting only whole lines.
// Single-pass lines become padded bitmap rows at once; plane lines are reduced to one byte a pixel
// and stored in m_planes until emitPlanes() interleaves them.
ScanStatus PageReader::readFrame(const Frame& frame) {
    const SANE_Parameters& p = frame.params;
    const bool plane = frame.plane >= 0;
    const std::int64_t stride = p.bytes_per_line;
    if (p.lines > 0) {
        // Three planes count three times one frame, e.g. 1000 lines of 2550 bytes expect 7,650,000
        // bytes in all.
        m_expected = stride * p.lines * (plane ? 3 : 1);
    }
    // Rows this frame may give: the promised lines, else as many as the limit allows.
    const std::int64_t planeRows =
        std::max<std::int64_t>(1, m_settings.maxPageBytes / 3 / p.pixels_per_line);
    const std::int64_t rowLimit = p.lines > 0 ? p.lines : (plane ? planeRows : m_maxRows);
    std::int64_t rows = 0;
    std::vector<std::uint8_t> pending;
    pending.reserve(static_cast<size_t>(kReadChunk + stride));
    // Large enough for an output row or an 8-bit plane line, whichever is longer.
    std::vector<char> row(
        static_cast<size_t>(std::max<std::int64_t>(m_rowBytes, p.pixels_per_line)));
    std::vector<std::uint8_t> chunk(kReadChunk);
    // Planes reuse the grey conversion: one sample a pixel, 16-bit samples cut to their high byte.
    Frame gray = frame;
    gray.layout = p.depth == 16 ? Layout::Gray16 : Layout::Gray8;
    for (;;) {
        SANE_Int length = 0;
        const ScanStatus status = readChunk(chunk, length);
        if (status == ScanStatus::Eof) {
            break;
        }
        if (status != ScanStatus::Good) {
            return status;
        }
        m_dataFlowed = true;
        m_received += length;
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + length);
        size_t used = 0;
        // A partial line stays in pending until the next chunk completes it; the rows counter
        // stops at the limit.
        for (; pending.size() - used >= static_cast<size_t>(stride) && rows < rowLimit;
             used += static_cast<size_t>(stride), ++rows) {
            const std::uint8_t* line = pending.data() + used;
            if (plane) {
                convertLine(gray, line, row.data());
                m_planes[frame.plane].insert(m_planes[frame.plane].end(), row.begin(),
                                             row.begin() + p.pixels_per_line);
            } else {
                convertLine(frame, line, row.data());
                if (!appendRow(row.data())) {
                    return ScanStatus::Cancelled;
                }
            }
        }
        if (rows >= rowLimit) {
            if (p.lines <= 0) {
                m_truncated = true; // a page of unknown length ends at the size limit
                break;
            }
            pending.clear(); // lines beyond those promised are read and dropped
            continue;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        // Planes report only progress while reading, since their pixels are sent after all three
        // have arrived.
        if (plane && !m_callback.BandedDataCallback(CallbackMessage::Status, percent(), m_received,
                                                    nullptr, 0)) {
            return ScanStatus::Cancelled;
        }
    }
    // emitPlanes() takes its width from here.
    if (plane) {
        m_width = p.pixels_per_line;
    }
    return ScanStatus::Good;
}

// Writes one bitmap row from one device line: lineart is copied with the unused low bits of its
// last byte cleared, 16-bit samples are read in host byte order as SANE gives them and cut to
// their high byte, RGB is reversed to BGR, and the rest of the padded row is zeroed.
void PageReader::convertLine(const Frame& frame, const std::uint8_t* src, char* dst) const {
    const std::int64_t width = frame.params.pixels_per_line;
    auto* out = reinterpret_cast<std::uint8_t*>(dst);
    std::int64_t written = 0;
    switch (frame.layout) {
    case Layout::Gray1:
        written = (width + 7) / 8;
        std::memcpy(out, src, static_cast<size_t>(written));
        if (width % 8) {
            // e.g. 10 pixels take 2 bytes, and the mask 0xC0 keeps only the 2 pixels used in the
            // last one.
            out[written - 1] &= static_cast<std::uint8_t>(0xff << (8 - width % 8));
        }
        break;
    case Layout::Gray8:
        written = width;
        std::memcpy(out, src, static_cast<size_t>(width));
        break;
    case Layout::Gray16:
        written = width;
        for (std::int64_t i = 0; i < width; ++i) {
            std::uint16_t sample;
            std::memcpy(&sample, src + 2 * i, 2);
            out[i] = static_cast<std::uint8_t>(sample >> 8);
        }
        break;
    case Layout::Rgb8:
        written = 3 * width;
        for (std::int64_t i = 0; i < width; ++i) {
            out[3 * i] = src[3 * i + 2];
            out[3 * i + 1] = src[3 * i + 1];
            out[3 * i + 2] = src[3 * i];
        }
        break;
    case Layout::Rgb16:
        written = 3 * width;
        for (std::int64_t i = 0; i < width; ++i) {
            for (int c = 0; c < 3; ++c) {
                std::uint16_t sample;
                std::memcpy(&sample, src + 6 * i + 2 * c, 2);
                out[3 * i + (2 - c)] = static_cast<std::uint8_t>(sample >> 8);
            }
        }
        break;
    }
    if (m_rowBytes > written) {
        std::memset(out + written, 0, static_cast<size_t>(m_rowBytes - written));
    }
}

// The header goes in front of the first row only, so the first band starts with it. A band is sent
// once it reaches bandSize, and false passes on the callback's request to stop.
bool PageReader::appendRow(const char* row) {
    if (m_rowsOut == 0) {
        m_band += m_header;
    }
    m_band.append(row, m_rowBytes);
    ++m_rowsOut;
    return m_band.size() < m_settings.bandSize || flush(false);
}

// m_offset counts the bytes already sent, header included, so each Data message carries where its
// band starts in the page. A forced flush of an empty band sends nothing and reports going on.
bool PageReader::flush(bool force) {
    if (m_band.isEmpty() && !force) {
        return true;
    }
    const bool go = m_band.isEmpty() ||
                    m_callback.BandedDataCallback(CallbackMessage::Data, percent(), m_offset,
                                                  m_band.constData(), m_band.size());
    m_offset += m_band.size();
    m_band.resize(0);
    return go;
}

// Interleaves the three 8-bit planes into BGR rows. A short plane limits the page to the shortest
// one, e.g. planes of 10,000, 9,990 and 10,000 bytes at width 100 give 99 lines.
ScanStatus PageReader::emitPlanes() {
    const std::int64_t width = m_width;
    const std::int64_t lines = static_cast<std::int64_t>(std::min(
                                   {m_planes[0].size(), m_planes[1].size(), m_planes[2].size()})) /
                               std::max<std::int64_t>(1, width);
    if (lines == 0) {
        return ScanStatus::Eof;
    }
    startHeader(width, lines, 24);
    std::vector<char> row(static_cast<size_t>(m_rowBytes), 0);
    for (std::int64_t y = 0; y < lines; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y * width + x);
            row[static_cast<size_t>(3 * x)] = static_cast<char>(m_planes[2][at]);
            row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(m_planes[1][at]);
            row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(m_planes[0][at]);
        }
        if (!appendRow(row.data())) {
            return ScanStatus::Cancelled;
        }
    }
    return flush(true) ? ScanStatus::Good : ScanStatus::Cancelled;
}

// -1 while the page length is unknown; capped at 100 because a device may send more lines than it
// promised.
int PageReader::percent() const {
    if (m_expected <= 0) {
        return -1;
    }
    return static_cast<int>(std::min<std::int64_t>(100, m_received * 100 / m_expected));
}

} // namespace wia::internal
