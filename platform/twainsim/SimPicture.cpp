/*
 * Renders test pictures row by row as Ink bytes: a 10 mm checkerboard anchored at the sheet's
 * top-left corner and, for the numbered picture, a white box with red seven-segment digits. The
 * constructor lays out the box and the digit bars in millimetres once. row converts a pixel row to
 * its centre on the sheet and paints rectangles over a white row, with later paints overwriting
 * earlier ones.
 */
#include "platform/twainsim/SimPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace twainsim {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kSquareMm = 10;

/// Seven segments: top, top right, bottom right, bottom, bottom left, top left, middle.
constexpr std::array<std::uint8_t, 10> kDigitSegments{
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
    0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};

/// The first pixel whose centre lies at or right of `mm` on the sheet.
int firstPixelFrom(double mm, double origin, double dpi, int size) {
    // Pixel i has its centre at origin + (i + 0.5) * 25.4 / dpi, and solving for the first centre
    // at or past mm gives ceil(x - 0.5). At 300 dpi, 10 mm past the origin is 118.11 pixels, so
    // the result is pixel 118. The clamp keeps the result between 0 and size.
    const double pixel = std::ceil((mm - origin) * dpi / kMmPerInch - 0.5);
    return int(std::clamp(pixel, 0.0, double(size)));
}

} // namespace

int pixelsFor(double millimetres, double dpi) {
    // The tiny bias stops a product that should be whole from truncating one below because of
    // rounding error; 210 mm at 300 dpi gives 2480.
    return int(std::trunc(dpi * millimetres / kMmPerInch + 1e-9));
}

PictureRenderer::PictureRenderer(const PageGeometry& g) : m_geometry(g) {
    // Only the numbered picture has a box and marks; for other pictures m_box stays zero and
    // m_marks stays empty.
    if (g.picture != Picture::Numbered) {
        return;
    }
    RectMm& box = m_box;
    std::vector<RectMm>& marks = m_marks;
    box = {g.sheetWidthMm * 0.2, g.sheetHeightMm * 0.3, g.sheetWidthMm * 0.6,
           g.sheetHeightMm * 0.4};
    const std::string digits = std::to_string(g.sheet);
    double height = box.height * 0.6;
    double width = height * 0.5;
    double gap = width * 0.3;
    const auto total = [&] {
        return double(digits.size()) * width + double(digits.size() - 1) * gap;
    };
    // Shrinks height, width and gap evenly to fit 90% of the box. On a 210 by 297 mm sheet the box
    // is 126 mm wide and each digit 35.64 mm, so three digits with gaps (128.3 mm) get scaled
    // down.
    if (total() > box.width * 0.9) {
        const double scale = box.width * 0.9 / total();
        height *= scale;
        width *= scale;
        gap *= scale;
    }
    const double stroke = height * 0.1;
    const double left = box.left + (box.width - total()) / 2;
    // Raised by one stroke so the digits, plus the underline one stroke below them, sit centred in
    // the box.
    const double top = box.top + (box.height - height) / 2 - stroke;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const double x = left + double(i) * (width + gap);
        const std::uint8_t segments = kDigitSegments[std::size_t(digits[i] - '0')];
        const std::array<RectMm, 7> shapes{{
            {x, top, width, stroke},
            {x + width - stroke, top, stroke, height / 2},
            {x + width - stroke, top + height / 2, stroke, height / 2},
            {x, top + height - stroke, width, stroke},
            {x, top + height / 2, stroke, height / 2},
            {x, top, stroke, height / 2},
            {x, top + (height - stroke) / 2, width, stroke},
        }};
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            // Bit s of the digit's pattern switches on shapes[s].
            if (segments & (1u << s)) {
                marks.push_back(shapes[s]);
            }
        }
    }
    if (g.back) {
        marks.push_back({left, top + height + stroke, total(), stroke});
    }
}

void PictureRenderer::paint(const RectMm& rect, double yMm, std::uint8_t ink,
                            std::uint8_t* inks) const {
    const PageGeometry& g = m_geometry;
    // The range is half-open in y; grid squares pass top = yMm, so they always cover the row.
    if (yMm < rect.top || yMm >= rect.top + rect.height) {
        return;
    }
    const int from = firstPixelFrom(rect.left, g.originXmm, g.xResolution, g.width);
    const int to = firstPixelFrom(rect.left + rect.width, g.originXmm, g.xResolution, g.width);
    if (to > from) {
        std::memset(inks + from, ink, std::size_t(to - from));
    }
}

void PictureRenderer::row(int y, std::uint8_t* inks) const {
    const PageGeometry& g = m_geometry;
    // Clears the row first, so a white picture needs no painting and a non-positive width touches
    // nothing.
    std::memset(inks, kWhite, std::size_t(std::max(g.width, 0)));
    if (g.picture == Picture::White || g.width <= 0) {
        return;
    }
    // Millimetre position of the centre of pixel row y.
    const double yMm = g.originYmm + (y + 0.5) * kMmPerInch / g.yResolution;
    const long row = long(std::floor(yMm / kSquareMm));
    const double lastMm = g.originXmm + g.width * kMmPerInch / g.xResolution;
    // Starts at the square containing the left edge and stops once a square begins past the right
    // edge.
    for (long column = long(std::floor(g.originXmm / kSquareMm)); column * kSquareMm < lastMm;
         ++column) {
        // The top-left square (0,0) is black. C++ % keeps the sign, so a negative odd sum gives -1
        // and the square still stays white.
        if ((row + column) % 2 == 0) {
            paint({double(column) * kSquareMm, yMm, kSquareMm, 1}, yMm, kBlack, inks);
        }
    }
    if (g.picture == Picture::Numbered) {
        // The box is painted after the grid and the marks after the box, so each layer covers the
        // one before.
        paint(m_box, yMm, kWhite, inks);
        for (const RectMm& mark : m_marks) {
            paint(mark, yMm, kRed, inks);
        }
    }
}

} // namespace twainsim
