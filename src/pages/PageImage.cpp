/*
 * Brings decoded images into the five page pixel forms and answers questions about those forms.
 * normalizePageImage leaves the accepted formats untouched and converts the others to the nearest
 * one. It also rewrites one-bit images so that bit 0 is black and bit 1 is white. withoutAlpha
 * flattens transparency onto white, through the colour table for palette images and per pixel for
 * RGBA images.
 */
#include "pages/PageImage.h"

#include "pages/OverWhite.h"

#include "pages/internal/PageBuffer.h"

#include <algorithm>

namespace pages {

namespace {

const QList<QRgb> kBilevelTable{qRgb(0, 0, 0), qRgb(255, 255, 255)};

QImage normalizeMono(const QImage& image) {
    // Converting MonoLSB to Mono gives MSB-first rows.
    QImage mono =
        image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
    const QList<QRgb> table = mono.colorTable();
    // A missing table entry counts as already matching; a grey below 128 counts as black. For
    // example, the table {white, black} makes both tests false, so the bits are inverted.
    const bool zeroIsBlack = table.size() < 1 || qGray(table[0]) < 128;
    const bool oneIsWhite = table.size() < 2 || qGray(table[1]) >= 128;
    if (zeroIsBlack && oneIsWhite) {
        mono.setColorTable(kBilevelTable);
        return mono;
    }
    if (!zeroIsBlack && !oneIsWhite) {
        mono.invertPixels(QImage::InvertRgb);
        mono.setColorTable(kBilevelTable);
        return mono;
    }
    // Both entries map to the same colour: the image is uniformly that colour.
    const bool white = !zeroIsBlack;
    QImage out(mono.size(), QImage::Format_Mono);
    out.setColorTable(kBilevelTable);
    out.fill(white ? 1 : 0);
    // `out` is a new image, so the resolution is copied over.
    out.setDotsPerMeterX(mono.dotsPerMeterX());
    out.setDotsPerMeterY(mono.dotsPerMeterY());
    return out;
}

} // namespace

PixelForm pixelForm(QImage::Format format) {
    switch (format) {
    case QImage::Format_Mono:
        return PixelForm::Bilevel;
    case QImage::Format_Grayscale8:
        return PixelForm::Grey8;
    case QImage::Format_Indexed8:
        return PixelForm::Palette8;
    case QImage::Format_RGB888:
        return PixelForm::Rgb24;
    case QImage::Format_RGBA8888:
        return PixelForm::Rgba32;
    default:
        return PixelForm::Invalid;
    }
}

PixelForm pixelForm(const QImage& image) {
    // A null image has no format, so it is Invalid too.
    return pixelForm(image.format());
}

QImage normalizePageImage(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return normalizeMono(image);
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888:
        return image;
    case QImage::Format_Grayscale16:
        // 16-bit grey is reduced to 8 bits, the only grey page form.
        return image.convertToFormat(QImage::Format_Grayscale8);
    default:
        // Any other format becomes RGBA8888 when it carries alpha, else RGB888.
        return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGBA8888)
                                       : image.convertToFormat(QImage::Format_RGB888);
    }
}

QImage newBilevelImage(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable(kBilevelTable);
    // fill(1) sets every bit to index 1, which is white in the table.
    image.fill(1);
    return image;
}

QImage newPageImage(int width, int height, QImage::Format format) {
    return internal::newPageImage(width, height, format);
}

int bitsPerSample(PixelForm form) {
    // Invalid falls under 8 bits and 1 sample as well.
    return form == PixelForm::Bilevel ? 1 : 8;
}

int samplesPerPixel(PixelForm form) {
    switch (form) {
    case PixelForm::Rgb24:
        return 3;
    case PixelForm::Rgba32:
        return 4;
    default:
        return 1;
    }
}

QImage withoutAlpha(const QImage& image) {
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> table = image.colorTable();
        // A palette whose entries are all opaque is returned unchanged.
        if (std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; })) {
            return image;
        }
        // Only the table changes; the pixel indices stay as they are.
        std::transform(table.begin(), table.end(), table.begin(), colourOverWhite);
        QImage copy = image;
        copy.setColorTable(table);
        return copy;
    }
    if (image.format() != QImage::Format_RGBA8888) {
        return image;
    }
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        uchar* out = flat.scanLine(y);
        for (int x = 0; x < image.width(); ++x, in += 4, out += 3) {
            for (int c = 0; c < 3; ++c) {
                // Each colour byte is blended over white using the pixel's alpha byte in[3]. The
                // alpha itself is dropped.
                out[c] = static_cast<uchar>(sampleOverWhite(in[c], in[3]));
            }
        }
    }
    return flat;
}

} // namespace pages
