#pragma once

// Synthetic scanned pages for the benchmarks: A4 at 300 dpi with lines of rendered
// text, like a typed letter. Needs a QGuiApplication (fonts).

#include <QImage>

#include <vector>

namespace bench {

constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

/// A bilevel page in the page form (Format_Mono, 0 = black); `variant` changes the text.
QImage textPageMono(int variant);
/// A colour page: the text in dark blue over a soft colour gradient with a photo block.
QImage textPageColour(int variant);

/// Peak resident memory of this process so far, in MiB.
double peakMemoryMiB();

/// Median of a list of durations (seconds).
double median(std::vector<double> values);

} // namespace bench
