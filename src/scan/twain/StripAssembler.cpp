/*
 * Builds a page image from TWAIN memory-transfer strips. add() clips each strip to the bytes
 * written, the row width and the page. With an announced size it copies the strip into a page
 * allocated at the first strip; otherwise it stores a copy in m_kept. finish() settles the size,
 * places the kept strips, whitens the rows nothing touched and crops to m_covered when asked.
 * m_rowTouched records which rows hold data or white, so rows are cleared lazily instead of at
 * allocation.
 */
#include "scan/twain/StripAssembler.h"

#include "pages/ImageFileLoader.h"
#include "pages/PageImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace scan {

using namespace twain;

namespace {

/// Far beyond any scanner; keeps the products below from overflowing.
constexpr int kMaxSide = 1 << 20;

// For example, 2550 pixels of 24 bits give (61200+31)/32*4 = 7652 bytes.
std::int64_t alignedRow(std::int64_t bits) {
    return (bits + 31) / 32 * 4;
}

/// A sample of `bits` bits (2, 4, 8 or 16; 16-bit samples in the machine's byte order)
/// at sample index `index` of a row, as 8 bits.
uchar sampleAt(const std::uint8_t* row, std::int64_t index, int bits) {
    switch (bits) {
    case 2:
        // Two-bit samples are packed four per byte, most significant first. The factor 85 scales 3
        // to 255, and 17 below scales 15 to 255.
        return uchar(((row[index >> 2] >> (6 - 2 * (index & 3))) & 0x3) * 85);
    case 4:
        return uchar(((row[index >> 1] >> (4 - 4 * (index & 1))) & 0xf) * 17);
    case 8:
        return row[index];
    default: {
        // memcpy avoids an unaligned 16-bit read. The high byte keeps the top 8 bits.
        std::uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);
        return uchar(value >> 8);
    }
    }
}

} // namespace

StripAssembler::StripAssembler(int width, int height, int samplesPerPixel, int bitsPerSample,
                               bool vanilla)
    : m_width(width), m_height(height), m_samples(samplesPerPixel), m_bits(bitsPerSample),
      m_vanilla(vanilla) {}

bool StripAssembler::supported() const {
    // With any other layout, add() skips every strip.
    if (m_samples == 1) {
        return m_bits == 1 || m_bits == 2 || m_bits == 4 || m_bits == 8 || m_bits == 16;
    }
    return m_samples == 3 && (m_bits == 8 || m_bits == 16);
}

std::int64_t StripAssembler::pageBytes(int width, int height, int samplesPerPixel,
                                       int bitsPerSample) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // An oversized side reports the largest value, so callers' limit check fails without a product
    // overflowing.
    if (width > kMaxSide || height > kMaxSide) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Only 1-bit grey stays at 1 bit per pixel. Every other form becomes 8 bits per sample,
    // whatever the source's depth.
    const int pixelBits = samplesPerPixel == 1 && bitsPerSample == 1 ? 1 : 8 * samplesPerPixel;
    return alignedRow(std::int64_t(width) * pixelBits) * height;
}

void StripAssembler::reuse(QImage spare) {
    m_spare = std::move(spare);
}

bool StripAssembler::allocate(int width, int height) {
    if (pageBytes(width, height, m_samples, m_bits) > pages::kMaxImageBytes) {
        return false;
    }
    const bool bilevel = m_samples == 1 && m_bits == 1;
    const QImage::Format format = bilevel          ? QImage::Format_Mono
                                  : m_samples == 1 ? QImage::Format_Grayscale8
                                                   : QImage::Format_RGB888;
    // The spare is taken only if no other QImage shares its data, so writing into it cannot change
    // someone else's image.
    if (!m_spare.isNull() && m_spare.isDetached() && m_spare.format() == format &&
        m_spare.width() == width && m_spare.height() == height) {
        m_page = std::move(m_spare);
    } else {
        m_page = pages::newPageImage(width, height, format);
    }
    m_spare = QImage();
    if (m_page.isNull()) {
        return false;
    }
    if (bilevel) {
        // Index 0 is black and index 1 is white, so a 0 bit is black.
        m_page.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    // Every row starts untouched, because the page is not cleared at allocation.
    m_rowTouched.assign(std::size_t(height), false);
    return true;
}

void StripAssembler::whiten(int row) {
    // White is 0xff in every page form: index 1 of the 1-bit colour table, 255 in grey
    // and colour.
    std::memset(m_page.scanLine(row), 0xff, size_t(m_page.bytesPerLine()));
    m_rowTouched[std::size_t(row)] = true;
}

void StripAssembler::whitenUntouched() {
    for (int row = 0; row < m_page.height(); ++row) {
        if (!m_rowTouched[std::size_t(row)]) {
            whiten(row);
        }
    }
}

void StripAssembler::copyRow(const std::uint8_t* from, uchar* to, int x, int columns) const {
    if (m_samples == 1 && m_bits == 1) {
        const uchar flip = m_vanilla ? 0xff : 0x00;
        int c = 0;
        // Whole bytes are copied only when the target starts on a byte boundary. Any remaining
        // columns go bit by bit. For example, x=0 with 13 columns copies one byte, then bits 8 to
        // 12.
        if ((x & 7) == 0) {
            // Byte-aligned: whole bytes at once.
            const int bytes = columns / 8;
            uchar* target = to + x / 8;
            for (int i = 0; i < bytes; ++i) {
                target[i] = uchar(from[i] ^ flip);
            }
            c = bytes * 8;
        }
        for (; c < columns; ++c) {
            const int bit = ((from[c >> 3] >> (7 - (c & 7))) & 1) ^ (flip & 1);
            const int target = x + c;
            const uchar mask = uchar(0x80 >> (target & 7));
            // Each bit is set or cleared alone, so neighbouring pixels in the target byte keep
            // their values.
            to[target >> 3] = bit ? uchar(to[target >> 3] | mask) : uchar(to[target >> 3] & ~mask);
        }
        return;
    }
    if (m_samples == 1) {
        if (m_bits == 8) {
            std::memcpy(to + x, from, size_t(columns));
            return;
        }
        for (int c = 0; c < columns; ++c) {
            to[x + c] = sampleAt(from, c, m_bits);
        }
        return;
    }
    if (m_bits == 8) {
        std::memcpy(to + 3 * std::int64_t(x), from, size_t(columns) * 3);
        return;
    }
    // Each of the 3*columns 16-bit samples is reduced to its high byte.
    for (std::int64_t s = 0; s < std::int64_t(columns) * 3; ++s) {
        to[3 * std::int64_t(x) + s] = sampleAt(from, s, 16);
    }
}

void StripAssembler::place(const QRect& area, std::uint32_t bytesPerRow, const std::uint8_t* data) {
    // A strip spanning the full width writes every byte of its rows, so they need no whitening. A
    // narrower strip whitens its rows first so the rest of each row is white.
    const bool wholeRows = area.left() == 0 && area.width() == m_page.width();
    for (int r = 0; r < area.height(); ++r) {
        const int row = area.top() + r;
        if (!m_rowTouched[std::size_t(row)]) {
            if (wholeRows) {
                m_rowTouched[std::size_t(row)] = true;
            } else {
                whiten(row);
            }
        }
        copyRow(data + std::int64_t(r) * bytesPerRow, m_page.scanLine(area.top() + r), area.left(),
                area.width());
    }
}

bool StripAssembler::add(const TW_IMAGEMEMXFER& strip, const std::uint8_t* data,
                         std::uint32_t available) {
    // Cleared first, so a skipped or kept strip reports an empty lastPlaced().
    m_lastPlaced = QRect();
    // Unsupported, compressed or empty strips are skipped with true. Only the size limit and
    // allocation fail the transfer.
    if (!supported() || !data || strip.BytesPerRow == 0 ||
        (strip.Compression != TWCP_NONE && strip.Compression != TWON_DONTCARE16)) {
        return true;
    }
    // The structure is packed: its fields are copied before std::min binds references.
    const std::uint32_t claimed = strip.BytesWritten;
    const std::uint32_t written = std::min(claimed, available);
    const std::uint32_t pixelBits = std::uint32_t(m_samples * m_bits);
    // Only whole rows present in the data are used. For example, BytesPerRow 1000 with 2500 bytes
    // written gives at most 2 rows.
    const std::int64_t rows = std::min<std::int64_t>(strip.Rows, written / strip.BytesPerRow);
    // For example, BytesPerRow 300 at 24 bits per pixel holds 300*8/24 = 100 columns.
    std::int64_t columns =
        std::min<std::int64_t>(strip.Columns, std::int64_t(strip.BytesPerRow) * 8 / pixelBits);
    if (rows <= 0 || columns <= 0 || strip.XOffset >= std::uint32_t(INT_MAX) ||
        strip.YOffset >= std::uint32_t(INT_MAX)) {
        return true;
    }
    const std::int64_t x = strip.XOffset;
    const std::int64_t y = strip.YOffset;
    // Clip to the page where its size is known, and to what a QRect can hold.
    const std::int64_t right = std::min<std::int64_t>(x + columns, m_width > 0 ? m_width : INT_MAX);
    const std::int64_t bottom = std::min<std::int64_t>(y + rows, m_height > 0 ? m_height : INT_MAX);
    if (right <= x || bottom <= y) {
        return true;
    }
    const QRect area(int(x), int(y), int(right - x), int(bottom - y));
    if (m_width > 0 && m_height > 0) {
        if (m_page.isNull() && !allocate(m_width, m_height)) {
            return false;
        }
        place(area, strip.BytesPerRow, data);
        // Reported as full rows because place() may have whitened the rest of them.
        m_lastPlaced = QRect(0, area.top(), m_width, area.height());
    } else {
        // The kept bytes are whole rows of the strip's data. In total they stay within
        // kMaxImageBytes.
        const std::int64_t bytes = std::int64_t(area.height()) * strip.BytesPerRow;
        if (m_keptBytes + bytes > pages::kMaxImageBytes) {
            return false;
        }
        m_keptBytes += bytes;
        m_kept.push_back({area, strip.BytesPerRow, std::vector<std::uint8_t>(data, data + bytes)});
    }
    // m_covered is the bounding rectangle of all strips. It gives the size when none is known, and
    // the crop.
    m_covered = m_covered.united(area);
    m_any = true;
    return true;
}

QImage StripAssembler::finish(int width, int height, bool crop) {
    if (m_page.isNull()) {
        const bool known = m_width > 0 && m_height > 0;
        // The size comes from the announced size, then the caller's, then the covered rectangle.
        // For example, strips reaching column 2549 give a width of 2550.
        const int w = m_width > 0 ? m_width : width > 0 ? width : m_covered.right() + 1;
        const int h = m_height > 0 ? m_height : height > 0 ? height : m_covered.bottom() + 1;
        // An unknown size with no strips gives a null image. Kept strips are dropped on every
        // failure.
        if ((!known && !m_any) || w <= 0 || h <= 0 || !allocate(w, h)) {
            m_kept.clear();
            return {};
        }
        const QRect page(0, 0, w, h);
        for (const KeptStrip& strip : m_kept) {
            place(strip.area.intersected(page), strip.bytesPerRow, strip.data.data());
        }
        m_kept.clear();
        m_covered = m_covered.intersected(page);
    }
    whitenUntouched();
    QImage page = std::move(m_page);
    const QRect kept = keptRect(page.rect(), crop);
    if (kept != page.rect()) {
        page = page.copy(kept);
    }
    return page;
}

QRect StripAssembler::keptRect(const QRect& pageRect, bool crop) const {
    // Cropping applies only when strips cover something other than the whole page.
    return crop && m_any && !m_covered.isEmpty() && m_covered != pageRect ? m_covered : pageRect;
}

} // namespace scan
