#pragma once

#include <QImage>
#include <QRgb>

namespace pages {

/// One sample (0..255) with coverage `alpha` (0..255) laid over white, rounded: what a
/// page without transparency shows where the original is partly transparent.
constexpr int sampleOverWhite(int value, int alpha) {
    return (value * alpha + 255 * (255 - alpha) + 127) / 255;
}

/// `colour` laid over white, opaque.
constexpr QRgb colourOverWhite(QRgb colour) {
    const int a = qAlpha(colour);
    return qRgb(sampleOverWhite(qRed(colour), a), sampleOverWhite(qGreen(colour), a),
                sampleOverWhite(qBlue(colour), a));
}

/// `image` without transparency, for formats that have none: a palette's entries or an
/// RGBA image's pixels laid over white (RGBA becomes RGB888); other images unchanged.
QImage withoutAlpha(const QImage& image);

} // namespace pages
