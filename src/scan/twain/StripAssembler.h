#pragma once

#include "platform/twain/TwainTypes.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace scan {

/// Builds a page from the strips of a TWAIN memory transfer.
///
/// The pixels come as the source lays them out: samples in red, green, blue order,
/// rows of `BytesPerRow` bytes, 1-bit rows most significant bit first. The page is in
/// its page form (see pages/PageImage.h): 1 bit per pixel stays 1-bit, grey of 2 to 16
/// bits becomes 8-bit grey, colour of 8 or 16 bits per sample 24-bit colour. A strip is
/// copied only from the bytes the source wrote and only where it lies inside the page;
/// what no strip covers stays white.
///
/// With a size announced before the transfer the page is allocated at the first strip
/// and every strip goes straight into it; with a size not known yet (negative width or
/// length) the strips are kept until finish() learns it.
class StripAssembler {
public:
    /// `width` and `height` in pixels (negative: not known yet); `samplesPerPixel` 1 or
    /// 3 and `bitsPerSample` 1 (grey only), 2, 4, 8 or 16. `vanilla`: the source's
    /// 1-bit zero is white, so its bits are inverted (page form: a 0 bit is black).
    StripAssembler(int width, int height, int samplesPerPixel, int bitsPerSample, bool vanilla);

    /// Whether this pixel layout can be assembled.
    bool supported() const;
    /// Offers the pixels of an earlier page that nobody else holds any more: taken for
    /// this page when its size and form are the same, which spares the allocation of a
    /// fresh page and the system's clearing of it.
    void reuse(QImage spare);
    /// Bytes of the page form for a size (what finish() allocates).
    static std::int64_t pageBytes(int width, int height, int samplesPerPixel, int bitsPerSample);

    /// Adds one strip whose data the source wrote to `data` (`available` bytes are
    /// readable there). False when the page or the kept strips would pass
    /// `pages::kMaxImageBytes`, or the page cannot be allocated.
    bool add(const twain::TW_IMAGEMEMXFER& strip, const std::uint8_t* data,
             std::uint32_t available);

    /// Whether a strip has been placed or kept.
    bool anyStrip() const { return m_any; }
    /// The page being assembled: allocated at the first strip when the size was
    /// announced (white where no strip has come yet), null before and while strips are
    /// kept for a size not known yet.
    const QImage& page() const { return m_page; }
    /// The rows of the page that the last add() wrote (all columns of them); empty when
    /// that strip was kept or skipped.
    QRect lastPlaced() const { return m_lastPlaced; }
    /// The part of a page of `pageRect` that finish() keeps: the strips' rectangle when
    /// cropping and strips cover less than the page, else the whole page.
    QRect keptRect(const QRect& pageRect, bool crop) const;
    /// The rectangle the strips cover, in page pixels.
    QRect covered() const { return m_covered; }

    /// The page. A size that was not known takes `width` and `height` when they are
    /// positive now, else the rectangle covering the strips. With `crop` the page is cut
    /// to the rectangle the strips cover. Null when nothing can be made (no page was
    /// allocated and no strip kept, or the size is too large).
    QImage finish(int width, int height, bool crop);

private:
    struct KeptStrip {
        QRect area; ///< in page pixels
        std::uint32_t bytesPerRow;
        std::vector<std::uint8_t> data;
    };

    bool allocate(int width, int height);
    /// Makes a row white where no strip wrote it: rows are made white only when a strip
    /// covers part of them or at the end, not all at allocation.
    void whiten(int row);
    void whitenUntouched();
    void place(const QRect& area, std::uint32_t bytesPerRow, const std::uint8_t* data);
    void copyRow(const std::uint8_t* from, uchar* to, int x, int columns) const;

    int m_width;
    int m_height;
    int m_samples;
    int m_bits;
    bool m_vanilla;
    QImage m_page;
    QImage m_spare;
    std::vector<bool> m_rowTouched; ///< rows of m_page written or made white
    std::vector<KeptStrip> m_kept;
    std::int64_t m_keptBytes = 0;
    QRect m_covered;
    QRect m_lastPlaced;
    bool m_any = false;
};

} // namespace scan
