/*
 * Decodes a BMP that is fed in arbitrary pieces by moving through stages. feed gathers bytes in
 * m_pending until the current unit is whole: first the 54 header bytes, then the colour table,
 * then one padded row. It then passes that unit to parseHeader, startRows or storeRow. A row that
 * arrives whole inside one fed block is stored straight from the caller's buffer. Any failure goes
 * through fail and is final, and finish accepts only a complete image.
 */
#include "output/BmpDecoder.h"

#include "pages/ImageFileLoader.h"
#include "pages/PageImage.h"
#include "pages/internal/PageBuffer.h"

#include <cmath>
#include <cstring>

namespace output {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr double kMetresPerInch = 0.0254;

std::uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint16_t(b[0] | (b[1] << 8));
}

// Both readers assemble little-endian values byte by byte, so they work at any alignment and on
// any host byte order.
std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

// For example, 11811 pixels per metre times 0.0254 gives 299.9994, which rounds to 300 dpi.
int dpiFromPixelsPerMetre(std::uint32_t ppm) {
    // Above this a resolution is not a page's; such a header counts as giving none.
    constexpr std::uint32_t kMaxPixelsPerMetre = 65535 * 40;
    return ppm > 0 && ppm < kMaxPixelsPerMetre ? int(std::lround(ppm * kMetresPerInch)) : 0;
}

} // namespace

// Returns false so that callers can write return fail(...).
bool BmpDecoder::fail(const QString& reason) {
    m_stage = Stage::Failed;
    m_error = reason;
    m_image = QImage();
    m_pending.clear();
    return false;
}

bool BmpDecoder::parseHeader() {
    // Runs only when m_pending holds exactly kHeadersSize bytes, so every offset read below lies
    // inside it.
    const char* h = m_pending.constData();
    if (h[0] != 'B' || h[1] != 'M') {
        return fail(QStringLiteral("not a BMP file"));
    }
    m_fileSize = u32(h + 2);
    m_offset = u32(h + 10);
    const std::uint32_t infoSize = u32(h + 14);
    const auto width = std::int32_t(u32(h + 18));
    const auto height = std::int32_t(u32(h + 22));
    const std::uint16_t planes = u16(h + 26);
    m_bits = u16(h + 28);
    const std::uint32_t compression = u32(h + 30);
    const std::uint32_t imageSize = u32(h + 34);
    const std::uint32_t coloursUsed = u32(h + 46);
    if (u32(h + 6) != 0 || infoSize != kInfoHeaderSize || planes != 1 || compression != 0) {
        return fail(QStringLiteral("unexpected BMP header"));
    }
    if (m_bits != 1 && m_bits != 8 && m_bits != 24) {
        return fail(QStringLiteral("unexpected BMP depth %1").arg(m_bits));
    }
    // INT32_MIN is rejected because negating it would overflow.
    if (width < 1 || height == 0 || height == INT32_MIN) {
        return fail(QStringLiteral("BMP without pixels"));
    }
    m_width = width;
    m_topDown = height < 0;
    m_height = m_topDown ? -height : height;
    // Rows are padded to whole 32-bit words. A width of 100 takes (100 + 31) / 32 * 4 = 16 bytes
    // at 1 bit and (2400 + 31) / 32 * 4 = 300 bytes at 24 bits.
    m_rowBytes = (qint64(m_width) * m_bits + 31) / 32 * 4;
    const qint64 pixelBytes = m_rowBytes * m_height;
    // The decoded form needs at most 3 bytes per pixel.
    if (pixelBytes > pages::kMaxImageBytes ||
        qint64(m_width) * m_height * 3 > pages::kMaxImageBytes) {
        return fail(
            QStringLiteral("BMP of %1 x %2 pixels is too large").arg(m_width).arg(m_height));
    }
    // 24-bit images carry no table, 1-bit images up to 2 entries and 8-bit images up to 256.
    const std::uint32_t maxEntries = m_bits == 24 ? 0 : (1u << m_bits);
    if (coloursUsed > maxEntries) {
        return fail(QStringLiteral("BMP colour table too long"));
    }
    m_paletteEntries = int(coloursUsed == 0 ? maxEntries : coloursUsed);
    // The file must be exactly headers, table and pixels, with no gaps and nothing after. An 8-bit
    // image with 256 entries needs its pixels at offset 54 + 1024 = 1078.
    if (m_offset != std::uint32_t(kHeadersSize + 4 * m_paletteEntries) ||
        (imageSize != 0 && imageSize != pixelBytes) ||
        qint64(m_fileSize) != qint64(m_offset) + pixelBytes) {
        return fail(QStringLiteral("BMP sizes do not agree"));
    }
    m_dpiX = dpiFromPixelsPerMetre(u32(h + 38));
    m_dpiY = dpiFromPixelsPerMetre(u32(h + 42));
    m_pending.clear();
    m_stage = m_paletteEntries > 0 ? Stage::Palette : Stage::Rows;
    // With no table, startRows runs at once on the now empty m_pending.
    return m_stage == Stage::Rows ? startRows() : true;
}

bool BmpDecoder::startRows() {
    // Each table entry takes 4 bytes, stored as blue, green, red and an unused byte.
    for (int i = 0; i < m_paletteEntries; ++i) {
        const char* e = m_pending.constData() + 4 * i;
        m_palette.push_back(qRgb(std::uint8_t(e[2]), std::uint8_t(e[1]), std::uint8_t(e[0])));
    }
    m_pending.clear();
    QImage::Format format = QImage::Format_RGB888;
    if (m_bits == 1) {
        format = QImage::Format_Mono;
        const QRgb black = qRgb(0, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        // {white, black} is the bilevel page form with its bits the other way round.
        m_invertBits = m_palette.size() == 2 && m_palette[0] == white && m_palette[1] == black;
        // Swapping the table while storeRow inverts every bit keeps each pixel's colour unchanged.
        if (m_invertBits) {
            m_palette = {black, white};
        }
        // A one-entry table becomes {entry, black}, so both bit values index the table.
        while (m_palette.size() < 2) {
            m_palette.push_back(black);
        }
    } else if (m_bits == 8) {
        // Only a full 256-entry table with entry i equal to (i, i, i) counts as grey; any other
        // table stays Indexed8.
        bool greyRamp = m_palette.size() == 256;
        for (int i = 0; greyRamp && i < 256; ++i) {
            greyRamp = m_palette[i] == qRgb(i, i, i);
        }
        format = greyRamp ? QImage::Format_Grayscale8 : QImage::Format_Indexed8;
        while (m_palette.size() < 256) {
            m_palette.push_back(qRgb(0, 0, 0)); // indices beyond the table show black
        }
    }
    // Straight into page memory: the page store keeps this buffer as it is.
    m_image = pages::internal::newPageImage(m_width, m_height, format);
    if (m_image.isNull()) {
        return fail(
            QStringLiteral("no memory for a BMP of %1 x %2 pixels").arg(m_width).arg(m_height));
    }
    // Grayscale8 and RGB888 images take no colour table.
    if (format == QImage::Format_Mono || format == QImage::Format_Indexed8) {
        m_image.setColorTable(m_palette);
    }
    m_stage = Stage::Rows;
    return true;
}

void BmpDecoder::storeRow(const std::uint8_t* row) {
    // Bottom-up files deliver the last image row first; with a height of 10, the first row
    // received goes to y = 9.
    const int y = m_topDown ? m_rowsDone : m_height - 1 - m_rowsDone;
    std::uint8_t* out = m_image.scanLine(y);
    if (m_bits == 24) {
        for (int x = 0; x < m_width; ++x) {
            // BMP stores each pixel as blue, green, red, while RGB888 puts red first.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    } else {
        // Only the pixel bytes are copied and the row's padding is skipped; a 1-bit row of width
        // 100 copies 13 bytes.
        const qsizetype bytes = m_bits == 1 ? (m_width + 7) / 8 : m_width;
        if (m_invertBits) {
            for (qsizetype i = 0; i < bytes; ++i) {
                out[i] = std::uint8_t(~row[i]);
            }
        } else {
            std::memcpy(out, row, std::size_t(bytes));
        }
    }
    if (++m_rowsDone == m_height) {
        m_stage = Stage::Done;
    }
}

bool BmpDecoder::feed(const char* data, qint64 size) {
    if (m_stage == Stage::Failed) {
        return false;
    }
    // Counts every byte fed, and finish compares this total with the file size from the header.
    m_received += size;
    while (size > 0) {
        if (m_stage == Stage::Done) {
            return fail(QStringLiteral("bytes after the BMP image"));
        }
        // A whole row inside the caller's block is stored from there, without first being copied
        // into m_pending.
        if (m_stage == Stage::Rows && m_pending.isEmpty() && size >= m_rowBytes) {
            storeRow(reinterpret_cast<const std::uint8_t*>(data));
            data += m_rowBytes;
            size -= m_rowBytes;
            continue;
        }
        const qint64 wanted = m_stage == Stage::Header    ? kHeadersSize
                              : m_stage == Stage::Palette ? qint64(4) * m_paletteEntries
                                                          : m_rowBytes;
        // Takes no more than the current unit still needs, so one block can finish the header and
        // go on to the table and rows in the same loop.
        const qint64 take = std::min(size, wanted - qint64(m_pending.size()));
        m_pending.append(data, qsizetype(take));
        data += take;
        size -= take;
        // A partial unit waits in m_pending for the next feed.
        if (m_pending.size() < wanted) {
            break;
        }
        if (m_stage == Stage::Header) {
            if (!parseHeader()) {
                return false;
            }
        } else if (m_stage == Stage::Palette) {
            if (!startRows()) {
                return false;
            }
        } else {
            storeRow(reinterpret_cast<const std::uint8_t*>(m_pending.constData()));
            m_pending.clear();
        }
    }
    return true;
}

QImage BmpDecoder::finish() {
    if (m_stage == Stage::Failed) {
        return {};
    }
    if (m_stage != Stage::Done || m_received != qint64(m_fileSize)) {
        fail(m_received == 0 ? QStringLiteral("no BMP data")
                             : QStringLiteral("BMP data incomplete"));
        return {};
    }
    QImage image = std::exchange(m_image, QImage());
    // Indexed8 is always normalised. A Mono image is normalised only when its table is not {black,
    // white}, such as a padded one-entry table or a colour pair.
    if (image.format() == QImage::Format_Indexed8 ||
        (image.format() == QImage::Format_Mono &&
         image.colorTable() != QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)})) {
        image = pages::normalizePageImage(image);
    }
    return image;
}

} // namespace output
