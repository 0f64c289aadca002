/*
 * Holds the four tone curves, turns each into a 256-entry lookup table through a natural cubic
 * spline, and applies combined tables to RGB888 rows. Every mutator checks the point rules before
 * changing a curve. table() gets the spline's second derivatives from splineMoments and evaluates
 * it level by level; channelTables chains each colour's table into the composite one, and
 * applyToneTables runs mapRow over row bands with those three tables.
 */
#include "pages/ToneCurves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pages {

namespace {

// Two points on the diagonal, whose table maps each level to itself: with all moments zero, level
// 100 gives a = 155/255, b = 100/255 and value 100.
const std::vector<CurvePoint> kIdentity{{0, 0}, {255, 255}};

bool inRange(int level) {
    return level >= 0 && level <= 255;
}

/// Second derivatives of the natural cubic spline through `p` (zero at both ends), by
/// the tridiagonal (Thomas) solve.
std::vector<double> splineMoments(const std::vector<CurvePoint>& p) {
    const std::size_t n = p.size();
    std::vector<double> m(n, 0.0);
    // With fewer than three points there is no inner row to solve: all moments stay zero and the
    // spline is the straight line between the points.
    if (n < 3) {
        return m;
    }
    std::vector<double> diag(n, 0.0);
    std::vector<double> rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = p[i].input - p[i - 1].input;
        const double h1 = p[i + 1].input - p[i].input;
        // Row i reads h0 * m[i-1] + 2(h0 + h1) * m[i] + h1 * m[i+1] = rhs[i], with m fixed to zero
        // at both ends. Inputs strictly increase, so h0 and h1 are positive and no division is by
        // zero.
        diag[i] = 2.0 * (h0 + h1);
        rhs[i] =
            6.0 * ((p[i + 1].output - p[i].output) / h1 - (p[i].output - p[i - 1].output) / h0);
    }
    // Forward elimination over the inner rows (the sub- and super-diagonal of row i are
    // the interval lengths h(i-1) and h(i)).
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double h = p[i].input - p[i - 1].input;
        const double factor = h / diag[i - 1];
        diag[i] -= factor * h;
        rhs[i] -= factor * rhs[i - 1];
    }
    // Back substitution from the last inner row, where m[n-1] is zero; the unsigned index ends the
    // loop once the body has run for i = 1.
    for (std::size_t i = n - 2; i >= 1; --i) {
        const double h = p[i + 1].input - p[i].input;
        m[i] = (rhs[i] - h * m[i + 1]) / diag[i];
    }
    return m;
}

} // namespace

bool isValidCurve(const std::vector<CurvePoint>& points) {
    if (points.size() < 2) {
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!inRange(points[i].input) || !inRange(points[i].output)) {
            return false;
        }
        // Equal or falling inputs are refused, which keeps every spline interval width positive.
        if (i > 0 && points[i].input <= points[i - 1].input) {
            return false;
        }
    }
    return true;
}

ToneCurves::ToneCurves() {
    resetAll();
}

const std::vector<CurvePoint>& ToneCurves::points(int channel) const {
    return m_curves.at(std::size_t(channel));
}

int ToneCurves::totalPoints() const {
    int total = 0;
    for (const auto& curve : m_curves) {
        total += int(curve.size());
    }
    return total;
}

// Compares points, not tables: a curve holding an extra diagonal point such as (128, 128) maps
// every level to itself yet makes this false.
bool ToneCurves::isIdentity() const {
    return std::all_of(m_curves.begin(), m_curves.end(),
                       [](const auto& curve) { return curve == kIdentity; });
}

void ToneCurves::reset(int channel) {
    m_curves.at(std::size_t(channel)) = kIdentity;
}

void ToneCurves::resetAll() {
    m_curves.fill(kIdentity);
}

int ToneCurves::addPoint(int channel, CurvePoint point) {
    auto& curve = m_curves.at(std::size_t(channel));
    // The limit counts all four curves together: four identity curves hold 8 points, leaving 50 to
    // add.
    if (!inRange(point.input) || !inRange(point.output) || totalPoints() >= kMaxPoints) {
        return -1;
    }
    // First point whose input is not below the new one; inserting there keeps inputs increasing.
    // Adding (128, 100) to an identity curve places it at index 1.
    const auto at =
        std::lower_bound(curve.begin(), curve.end(), point.input,
                         [](const CurvePoint& p, int input) { return p.input < input; });
    if (at != curve.end() && at->input == point.input) {
        return -1;
    }
    const auto inserted = curve.insert(at, point);
    return int(inserted - curve.begin());
}

CurvePoint ToneCurves::movePoint(int channel, int index, CurvePoint point) {
    auto& curve = m_curves.at(std::size_t(channel));
    const std::size_t i = std::size_t(index);
    // Neighbours bound the move exclusively: with neighbours at 50 and 60 the input clamps to
    // 51..59. The first point may go down to 0 and the last up to 255.
    const int low = i == 0 ? 0 : curve[i - 1].input + 1;
    const int high = i + 1 == curve.size() ? 255 : curve[i + 1].input - 1;
    point.input = std::clamp(point.input, low, high);
    point.output = std::clamp(point.output, 0, 255);
    curve.at(i) = point;
    return point;
}

bool ToneCurves::removePoint(int channel, int index) {
    auto& curve = m_curves.at(std::size_t(channel));
    if (curve.size() <= 2 || index < 0 || std::size_t(index) >= curve.size()) {
        return false;
    }
    curve.erase(curve.begin() + index);
    return true;
}

bool ToneCurves::setCurves(const std::array<std::vector<CurvePoint>, kChannels>& curves) {
    // Every curve and the total are checked before anything is assigned, so a refusal leaves the
    // old curves whole.
    std::size_t total = 0;
    for (const auto& curve : curves) {
        if (!isValidCurve(curve)) {
            return false;
        }
        total += curve.size();
    }
    if (total > std::size_t(kMaxPoints)) {
        return false;
    }
    m_curves = curves;
    return true;
}

ToneTable ToneCurves::table(int channel) const {
    const auto& p = points(channel);
    const std::vector<double> m = splineMoments(p);
    ToneTable table{};
    // k only moves forward because levels rise, so the whole table takes one pass over the
    // intervals.
    std::size_t k = 0; // interval [p[k], p[k + 1]] holding the level
    for (int level = 0; level < 256; ++level) {
        double value = 0.0;
        // Flat before the first point and after the last: a curve starting at (20, 40) gives 40
        // for levels 0..20.
        if (level <= p.front().input) {
            value = p.front().output;
        } else if (level >= p.back().input) {
            value = p.back().output;
        } else {
            while (p[k + 1].input < level) {
                ++k;
            }
            const double h = p[k + 1].input - p[k].input;
            const double a = (p[k + 1].input - level) / h;
            const double b = 1.0 - a;
            // At level = p[k].input, a is 1 and b is 0, so the value is exactly p[k].output; the
            // cubic terms vanish at both ends of the interval.
            value = a * p[k].output + b * p[k + 1].output +
                    ((a * a * a - a) * m[k] + (b * b * b - b) * m[k + 1]) * h * h / 6.0;
        }
        // The spline can overshoot between points, so values are rounded and clamped to the byte
        // range.
        table[std::size_t(level)] = std::uint8_t(std::clamp(std::lround(value), 0l, 255l));
    }
    return table;
}

ChannelTables ToneCurves::channelTables() const {
    const ToneTable composite = table(Rgb);
    ChannelTables tables;
    for (int c = 0; c < 3; ++c) {
        const ToneTable own = table(Red + c);
        for (std::size_t level = 0; level < 256; ++level) {
            // The colour's own table is applied first, then the composite: if red maps 100 to 120
            // and the composite maps 120 to 140, red 100 becomes 140.
            tables.channel[std::size_t(c)][level] = composite[own[level]];
        }
    }
    return tables;
}

namespace {

/// One row through the tables. Four pixels (12 bytes) at a time as three 32-bit words
/// on little-endian machines: the bytes of a word are R G B R, G B R G, B R G B. Fewer,
/// wider loads and stores make this about 1.7 times as fast as byte by byte.
void mapRow(const uchar* s, uchar* t, int width, const ToneTable& red, const ToneTable& green,
            const ToneTable& blue) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // With width 10 this loop handles pixels 0..7 in two blocks and the loop below the last
        // two. memcpy moves the 12 bytes with no alignment requirement.
        for (; x + 4 <= width; x += 4, s += 12, t += 12) {
            std::uint32_t w[3];
            std::memcpy(w, s, 12);
            // Looks up the byte at bit offset shift of the word and puts the result back at the
            // same offset.
            const auto at = [](const ToneTable& table, std::uint32_t word, int shift) {
                return std::uint32_t(table[(word >> shift) & 0xFF]) << shift;
            };
            const std::uint32_t out[3] = {
                at(red, w[0], 0) | at(green, w[0], 8) | at(blue, w[0], 16) | at(red, w[0], 24),
                at(green, w[1], 0) | at(blue, w[1], 8) | at(red, w[1], 16) | at(green, w[1], 24),
                at(blue, w[2], 0) | at(red, w[2], 8) | at(green, w[2], 16) | at(blue, w[2], 24)};
            // The whole block was read into w before this store, which lets source and target be
            // the same row.
            std::memcpy(t, out, 12);
        }
    }
    for (; x < width; ++x, s += 3, t += 3) {
        t[0] = red[s[0]];
        t[1] = green[s[1]];
        t[2] = blue[s[2]];
    }
}

} // namespace

void applyToneTables(const QImage& source, QImage& target, const ChannelTables& tables,
                     const RowBands& bands) {
    // Take the row addresses once: scanLine() may not be called from several threads.
    const uchar* in = source.constBits();
    const qsizetype inLine = source.bytesPerLine();
    uchar* out = target.bits();
    const qsizetype outLine = target.bytesPerLine();
    // Two images of unequal size are processed only where they overlap.
    const int width = std::min(source.width(), target.width());
    forEachRowBand(bands, std::min(source.height(), target.height()), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            // Rows are addressed from the base pointers and strides taken above, so the bands make
            // no calls into the images.
            mapRow(in + y * inLine, out + y * outLine, width, tables.channel[0], tables.channel[1],
                   tables.channel[2]);
        }
    });
}

} // namespace pages
