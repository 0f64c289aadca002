#include "platform/sane/internal/PageReader.h"

#include "platform/sane/internal/SaneStatus.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace wia::internal {

namespace {

constexpr int kReadChunk = 64 * 1024;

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

} // namespace

PageReader::PageReader(SaneHandle& handle, DataCallback& callback, Settings settings)
    : m_handle(handle), m_callback(callback), m_settings(std::move(settings)) {
    if (m_settings.bandSize <= 0) {
        m_settings.bandSize = 64 * 1024;
    }
}

scan::ScanStatus PageReader::read() {
    for (int frameNo = 0;; ++frameNo) {
        if (frameNo > 0) {
            const SANE_Status started = m_handle.start();
            if (started != SANE_STATUS_GOOD) {
                return toScanStatus(started);
            }
        }
        Frame frame;
        if (m_handle.parameters(&frame.params) != SANE_STATUS_GOOD) {
            return scan::ScanStatus::IoError;
        }
        const SANE_Parameters& p = frame.params;
        const int plane = planeOf(p.format);
        const bool gray = p.format == SANE_FRAME_GRAY || plane >= 0;
        if ((p.format != SANE_FRAME_RGB && !gray) ||
            (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
            (p.depth == 1 && p.format != SANE_FRAME_GRAY) || p.pixels_per_line <= 0 ||
            p.bytes_per_line <= 0 || frameNo > 2) {
            return scan::ScanStatus::UnsupportedFormat;
        }
        if (p.format == SANE_FRAME_RGB) {
            frame.layout = p.depth == 16 ? Layout::Rgb16 : Layout::Rgb8;
        } else {
            frame.layout =
                p.depth == 1 ? Layout::Gray1 : (p.depth == 16 ? Layout::Gray16 : Layout::Gray8);
        }
        if (plane < 0) {
            const int bitCount = frame.layout == Layout::Gray1 ? 1 : (gray ? 8 : 24);
            const scan::ScanStatus status = startHeader(p, bitCount);
            return status != scan::ScanStatus::Good ? status : readFrame(frame, false, -1);
        }
        const scan::ScanStatus status = readFrame(frame, true, plane);
        if (status != scan::ScanStatus::Good) {
            return status;
        }
        if (p.last_frame) {
            return emitPlanes();
        }
    }
}

scan::ScanStatus PageReader::startHeader(const SANE_Parameters& p, int bitCount) {
    BitmapInfoHeader header;
    header.width = p.pixels_per_line;
    header.height = p.lines > 0 ? -p.lines : 0;
    header.bitCount = static_cast<std::int16_t>(bitCount);
    header.sizeImage = p.lines > 0 ? static_cast<std::int32_t>(header.rowBytes() * p.lines) : 0;
    header.xPelsPerMeter = pelsPerMeter(m_settings.xDpi);
    header.yPelsPerMeter = pelsPerMeter(m_settings.yDpi);
    header.colorsUsed = bitCount == 1 ? 2 : (bitCount == 8 ? 256 : 0);
    m_width = p.pixels_per_line;
    m_rowBytes = header.rowBytes();
    const QByteArray info = header.toBytes() + colorTable(bitCount);
    m_band.clear();
    m_band.reserve(m_settings.bandSize + m_rowBytes + info.size() + kBitmapFileHeaderSize);
    if (m_settings.format == format::kBmp) {
        m_band += fileHeader(info.size(), header.sizeImage);
    }
    m_band += info;
    return scan::ScanStatus::Good;
}

scan::ScanStatus PageReader::readFrame(const Frame& frame, bool planeOnly, int plane) {
    const SANE_Parameters& p = frame.params;
    const std::int64_t stride = p.bytes_per_line;
    if (p.lines > 0) {
        m_expected = stride * p.lines * (planeOnly ? 3 : 1);
    }
    std::vector<std::uint8_t> pending;
    pending.reserve(static_cast<size_t>(kReadChunk + stride));
    std::vector<char> row(
        static_cast<size_t>(std::max<std::int64_t>(m_rowBytes, p.pixels_per_line)));
    std::vector<std::uint8_t> chunk(kReadChunk);
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status status = m_handle.read(chunk.data(), kReadChunk, &length);
        if (status == SANE_STATUS_EOF) {
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            return toScanStatus(status);
        }
        if (length <= 0) {
            continue;
        }
        m_dataFlowed = true;
        m_received += length;
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + length);
        size_t used = 0;
        for (; pending.size() - used >= static_cast<size_t>(stride);
             used += static_cast<size_t>(stride)) {
            const std::uint8_t* line = pending.data() + used;
            if (planeOnly) {
                Frame gray = frame;
                gray.layout = p.depth == 16 ? Layout::Gray16 : Layout::Gray8;
                convertLine(gray, line, row.data());
                m_planes[plane].insert(m_planes[plane].end(), row.begin(),
                                       row.begin() + p.pixels_per_line);
            } else {
                convertLine(frame, line, row.data());
                if (!appendRow(row.data())) {
                    return scan::ScanStatus::Cancelled;
                }
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        if (planeOnly && !m_callback.BandedDataCallback(CallbackMessage::Status, percent(),
                                                        m_offset, nullptr, 0)) {
            return scan::ScanStatus::Cancelled;
        }
    }
    if (!planeOnly && !flush(true)) {
        return scan::ScanStatus::Cancelled;
    }
    if (planeOnly) {
        m_width = p.pixels_per_line;
    }
    return scan::ScanStatus::Good;
}

void PageReader::convertLine(const Frame& frame, const std::uint8_t* src, char* dst) const {
    const std::int64_t width = frame.params.pixels_per_line;
    auto* out = reinterpret_cast<std::uint8_t*>(dst);
    std::int64_t written = 0;
    switch (frame.layout) {
    case Layout::Gray1:
        written = (width + 7) / 8;
        std::memcpy(out, src, static_cast<size_t>(written));
        if (width % 8) {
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

bool PageReader::appendRow(const char* row) {
    m_band.append(row, m_rowBytes);
    return m_band.size() < m_settings.bandSize || flush(false);
}

bool PageReader::flush(bool force) {
    if (m_band.isEmpty() && !force) {
        return true;
    }
    const bool go = m_band.isEmpty() ||
                    m_callback.BandedDataCallback(CallbackMessage::Data, percent(), m_offset,
                                                  m_band.constData(), m_band.size());
    m_offset += m_band.size();
    m_band.resize(0);
    m_cancelled = !go;
    return go;
}

scan::ScanStatus PageReader::emitPlanes() {
    const std::int64_t width = m_width;
    const std::int64_t lines = static_cast<std::int64_t>(std::min(
                                   {m_planes[0].size(), m_planes[1].size(), m_planes[2].size()})) /
                               std::max<std::int64_t>(1, width);
    SANE_Parameters p{};
    p.pixels_per_line = static_cast<SANE_Int>(width);
    p.lines = static_cast<SANE_Int>(lines);
    startHeader(p, 24);
    std::vector<char> row(static_cast<size_t>(m_rowBytes), 0);
    for (std::int64_t y = 0; y < lines; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y * width + x);
            row[static_cast<size_t>(3 * x)] = static_cast<char>(m_planes[2][at]);
            row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(m_planes[1][at]);
            row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(m_planes[0][at]);
        }
        if (!appendRow(row.data())) {
            return scan::ScanStatus::Cancelled;
        }
    }
    return flush(true) ? scan::ScanStatus::Good : scan::ScanStatus::Cancelled;
}

int PageReader::percent() const {
    if (m_expected <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<std::int64_t>(100, m_received * 100 / m_expected));
}

} // namespace wia::internal
