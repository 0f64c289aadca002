#pragma once

#include "pages/RowBands.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace pages {

/// One control point of a tone curve: an input level and the output level it maps to,
/// both 0..255.
struct CurvePoint {
    int input = 0;
    int output = 0;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

/// A lookup table from input level to output level.
using ToneTable = std::array<std::uint8_t, 256>;

/// The tables applied to the red, green and blue bytes of a pixel.
struct ChannelTables {
    std::array<ToneTable, 3> channel{};
};

/// The four tone curves of the curves dialog: the composite curve (applied to all three
/// colours) and one curve each for red, green and blue.
///
/// Invariants: every curve holds at least 2 points with strictly increasing inputs, all
/// values 0..255, and the four curves together hold at most `kMaxPoints` (what a preset
/// file of at most 256 bytes can store). Operations that would break them are refused
/// and change nothing.
///
/// Between the points a curve is the natural cubic spline through them; before the
/// first and after the last point it is flat. Levels are rounded and clamped to 0..255.
/// A pixel's colour c becomes composite[curve_c[c]]: the channel's curve first, then the
/// composite one.
class ToneCurves {
public:
    enum Channel { Rgb = 0, Red = 1, Green = 2, Blue = 3 };
    static constexpr int kChannels = 4;
    static constexpr int kMaxPoints = 58;

    /// Four identity curves, each (0, 0) and (255, 255).
    ToneCurves();

    const std::vector<CurvePoint>& points(int channel) const;
    int totalPoints() const;
    bool isIdentity() const;

    void reset(int channel);
    void resetAll();

    /// Adds a point; returns its index, or -1 when its input is taken, a value lies
    /// outside 0..255 or the curves already hold `kMaxPoints` points.
    int addPoint(int channel, CurvePoint point);
    /// Moves point `index`; its input is clamped strictly between its neighbours' and
    /// both values to 0..255. Returns the point as placed.
    CurvePoint movePoint(int channel, int index, CurvePoint point);
    /// Removes point `index`; false (and nothing removed) when the curve has only 2.
    bool removePoint(int channel, int index);
    /// Replaces all four curves; false (and nothing changed) when they break the
    /// invariants.
    bool setCurves(const std::array<std::vector<CurvePoint>, kChannels>& curves);

    /// The lookup table of one curve.
    ToneTable table(int channel) const;
    /// The tables for red, green and blue: the channel curve, then the composite one.
    ChannelTables channelTables() const;

    friend bool operator==(const ToneCurves&, const ToneCurves&) = default;

private:
    std::array<std::vector<CurvePoint>, kChannels> m_curves;
};

/// True when a curve's points hold the invariants above on their own.
bool isValidCurve(const std::vector<CurvePoint>& points);

/// Writes `source` through `tables` into `target` (both `Format_RGB888`, same size;
/// they may be the same image). `bands` spreads the rows over worker threads.
/// Thread-safe for distinct targets.
void applyToneTables(const QImage& source, QImage& target, const ChannelTables& tables,
                     const RowBands& bands = {});

} // namespace pages
