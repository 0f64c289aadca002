#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures {

/// One image directory of a TIFF file written with libtiff.
struct TiffPage {
    int width = 16;
    int height = 8;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 1; ///< PHOTOMETRIC_MINISBLACK
    std::uint16_t compression = 1; ///< COMPRESSION_NONE
    bool planarSeparate = false;
    bool tiled = false; ///< 16 x 16 tiles
    std::vector<std::uint16_t> extraSamples;
    std::vector<std::uint16_t> colourMap; ///< red, green, blue runs of 2^bits entries each
    float xResolution = 0;                ///< 0: no resolution tags
    float yResolution = 0;
    std::uint16_t resolutionUnit = 2; ///< RESUNIT_INCH
    std::uint32_t subfileType = 0;
    bool leaveOutPhotometric = false;
    /// Sample value of channel c at (x, y), in 0 .. 2^bits - 1.
    std::function<std::uint32_t(int x, int y, int c)> sample = [](int, int, int) { return 0u; };
};

/// Writes the pages as one TIFF file; returns false when libtiff refuses.
bool writeTiff(const QString& path, const std::vector<TiffPage>& pages);

/// Options of a JPEG written with libjpeg.
struct JpegRecipe {
    int width = 32;
    int height = 16;
    int components = 3;    ///< 1 grey, 3 colour, 4 CMYK
    bool adobeCmyk = true; ///< CMYK stored inverted, as Adobe writes it
    int densityUnit = 0;   ///< JFIF: 0 none, 1 per inch, 2 per cm
    int xDensity = 1;
    int yDensity = 1;
    bool writeJfif = true;
    std::vector<std::pair<int, QByteArray>> markers; ///< written after the JFIF header
    std::function<QRgb(int x, int y)> colour = [](int, int) { return qRgb(128, 128, 128); };
};

QByteArray jpegBytes(const JpegRecipe& recipe);
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

/// An Exif APP1 payload ("Exif\0\0" + little-endian TIFF) declaring a resolution.
QByteArray exifResolution(std::uint32_t x, std::uint32_t y, std::uint16_t unit);

} // namespace fixtures
