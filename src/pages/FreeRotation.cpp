// Free rotation by inverse mapping with a bicubic filter.
//
// Every output row walks through the source along a straight line, so the source
// position is stepped in 32.32 fixed point (no drift over the longest row). The filter
// weights come from a table of the Keys kernel at 1/256 pixel steps, in integers scaled
// by 2^11 whose four weights add up to exactly 2^11: a flat area stays exactly flat (a
// black page stays black, white stays white), and the sums of both passes fit 32 bits
// (255 x 2^11 x 1.14 x 2^11 x 1.14 < 2^31). Where all 16 taps lie inside the source the
// pixels are read without checks; along the picture's edge a tap outside reads white.

#include "pages/FreeRotation.h"

#include "pages/internal/PageBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pages {

namespace {

constexpr int kWeightBits = 11;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kPhases = 256; // fractional positions of the weight table
constexpr int kWhite = 255;

/// Keys' cubic convolution kernel with a = -0.5.
double keys(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x <= 1.0) {
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    }
    if (x < 2.0) {
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    }
    return 0.0;
}

struct WeightTable {
    /// Weights of the taps at -1, 0, +1, +2 for the fraction phase / kPhases; the last
    /// row (fraction 1) is the first row moved by one tap.
    std::array<std::array<std::int32_t, 4>, kPhases + 1> rows{};

    WeightTable() {
        for (int phase = 0; phase <= kPhases; ++phase) {
            const double t = double(phase) / kPhases;
            auto& w = rows[std::size_t(phase)];
            int sum = 0;
            for (int k = 0; k < 4; ++k) {
                w[std::size_t(k)] = std::int32_t(std::lround(keys(t - (k - 1)) * kWeightOne));
                sum += w[std::size_t(k)];
            }
            // The rounding error goes to the largest weight, so the sum is exact.
            const auto largest = std::max_element(w.begin(), w.end());
            *largest += kWeightOne - sum;
        }
    }
};

const WeightTable& weights() {
    static const WeightTable table;
    return table;
}

/// The 32.32 fixed-point form of a source position.
std::int64_t fixed(double value) {
    return std::llround(value * 4294967296.0);
}

/// Splits a 32.32 position into the pixel at or left of it and the weight phase.
inline void split(std::int64_t position, int& pixel, int& phase) {
    pixel = int(position >> 32);
    phase = int(((position & 0xFFFFFFFFll) + (std::int64_t(1) << 23)) >> 24);
}

inline uchar clampToByte(std::int32_t sum) {
    const std::int32_t value = (sum + (1 << (2 * kWeightBits - 1))) >> (2 * kWeightBits);
    return uchar(std::clamp(value, 0, 255));
}

/// Filters the 4 x 4 block whose top-left tap is at `p` (all taps inside).
inline void sampleInside(const uchar* p, qsizetype bytesPerLine, const std::int32_t* wx,
                         const std::int32_t* wy, uchar* out) {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    for (int j = 0; j < 4; ++j, p += bytesPerLine) {
        r += wy[j] * (wx[0] * p[0] + wx[1] * p[3] + wx[2] * p[6] + wx[3] * p[9]);
        g += wy[j] * (wx[0] * p[1] + wx[1] * p[4] + wx[2] * p[7] + wx[3] * p[10]);
        b += wy[j] * (wx[0] * p[2] + wx[1] * p[5] + wx[2] * p[8] + wx[3] * p[11]);
    }
    out[0] = clampToByte(r);
    out[1] = clampToByte(g);
    out[2] = clampToByte(b);
}

/// Filters the 4 x 4 block at (x0 - 1, y0 - 1) where some taps fall outside (white).
void sampleAtEdge(const QImage& src, int x0, int y0, const std::int32_t* wx, const std::int32_t* wy,
                  uchar* out) {
    std::int32_t sums[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const int y = y0 - 1 + j;
        const bool rowInside = y >= 0 && y < src.height();
        const uchar* row = rowInside ? src.constScanLine(y) : nullptr;
        for (int c = 0; c < 3; ++c) {
            std::int32_t h = 0;
            for (int i = 0; i < 4; ++i) {
                const int x = x0 - 1 + i;
                const int value = rowInside && x >= 0 && x < src.width() ? row[x * 3 + c] : kWhite;
                h += wx[i] * value;
            }
            sums[c] += wy[j] * h;
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = clampToByte(sums[c]);
    }
}

struct Mapping {
    double cosA;
    double sinA;
    double outCentreX;
    double outCentreY;
    double srcCentreX;
    double srcCentreY;
};

/// Where the rows go: `QImage::scanLine` may not be called from several threads (it
/// counts detaches), so the workers get the bits once.
struct Target {
    uchar* bits;
    qsizetype bytesPerLine;
    int width;
};

void rotateRows(const QImage& src, const Target& dst, const Mapping& m, int first, int last) {
    const WeightTable& table = weights();
    const int w = src.width();
    const int h = src.height();
    const uchar* bits = src.constBits();
    const qsizetype bpl = src.bytesPerLine();
    const std::int64_t du = fixed(m.cosA);
    const std::int64_t dv = fixed(m.sinA);
    for (int y = first; y < last; ++y) {
        // Source position of the centre of pixel (0, y), in pixel-centre coordinates.
        const double dx = 0.5 - m.outCentreX;
        const double dy = y + 0.5 - m.outCentreY;
        std::int64_t u = fixed(dx * m.cosA - dy * m.sinA + m.srcCentreX - 0.5);
        std::int64_t v = fixed(dx * m.sinA + dy * m.cosA + m.srcCentreY - 0.5);
        uchar* out = dst.bits + y * dst.bytesPerLine;
        for (int x = 0; x < dst.width; ++x, u += du, v += dv, out += 3) {
            int x0 = 0;
            int y0 = 0;
            int px = 0;
            int py = 0;
            split(u, x0, px);
            split(v, y0, py);
            const std::int32_t* wx = table.rows[std::size_t(px)].data();
            const std::int32_t* wy = table.rows[std::size_t(py)].data();
            if (unsigned(x0 - 1) <= unsigned(w - 4) && unsigned(y0 - 1) <= unsigned(h - 4)) {
                sampleInside(bits + (y0 - 1) * bpl + (x0 - 1) * 3, bpl, wx, wy, out);
            } else if (x0 + 2 < 0 || x0 - 1 >= w || y0 + 2 < 0 || y0 - 1 >= h) {
                out[0] = out[1] = out[2] = kWhite;
            } else {
                sampleAtEdge(src, x0, y0, wx, wy, out);
            }
        }
    }
}

/// The turn in tenths of a degree when `degrees` is a multiple of 90, else -1.
int quarterTurns(double degrees) {
    const long tenths = std::lround(degrees * 10.0);
    if (std::abs(degrees * 10.0 - double(tenths)) > 1e-6 || tenths % 900 != 0) {
        return -1;
    }
    return int(((tenths / 900) % 4 + 4) % 4);
}

} // namespace

QSize grownRotationSize(QSize size, double degrees) {
    const int quarters = quarterTurns(degrees);
    if (quarters >= 0) {
        return quarters % 2 == 0 ? size : size.transposed();
    }
    const double radians = degrees * M_PI / 180.0;
    const double c = std::abs(std::cos(radians));
    const double s = std::abs(std::sin(radians));
    const double w = size.width();
    const double h = size.height();
    return {int(std::ceil(w * c + h * s - 1e-9)), int(std::ceil(w * s + h * c - 1e-9))};
}

QSize croppedRotationSize(QSize size, double degrees) {
    const int quarters = quarterTurns(degrees);
    if (quarters >= 0) {
        return quarters % 2 == 0 ? size : size.transposed();
    }
    const double radians = degrees * M_PI / 180.0;
    const double c = std::abs(std::cos(radians));
    const double s = std::abs(std::sin(radians));
    const double w = size.width();
    const double h = size.height();
    // A centred w' x h' = k w x k h fits inside the turned w x h when its corners, turned
    // back, stay inside: k (w c + h s) <= w and k (w s + h c) <= h.
    const double k = std::min(w / (w * c + h * s), h / (w * s + h * c));
    constexpr int kMargin = 2;
    return {std::max(1, int(std::floor(k * w)) - 2 * kMargin),
            std::max(1, int(std::floor(k * h)) - 2 * kMargin)};
}

QImage rotateFreely(const QImage& image, double degrees, QSize outputSize, const RowBands& bands) {
    if (image.format() != QImage::Format_RGB888 || image.isNull() || outputSize.isEmpty()) {
        return {};
    }
    QImage out =
        internal::newPageImage(outputSize.width(), outputSize.height(), QImage::Format_RGB888);
    if (out.isNull()) {
        return {};
    }
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const double radians = degrees * M_PI / 180.0;
    const Mapping mapping{std::cos(radians),         std::sin(radians),   outputSize.width() / 2.0,
                          outputSize.height() / 2.0, image.width() / 2.0, image.height() / 2.0};
    const Target target{out.bits(), out.bytesPerLine(), out.width()};
    forEachRowBand(bands, out.height(),
                   [&](int first, int last) { rotateRows(image, target, mapping, first, last); });
    return out;
}

} // namespace pages
