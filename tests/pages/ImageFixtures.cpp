/*
 * Builds the image inputs for the page tests: multi-page TIFF files through libtiff, JPEG bytes
 * through libjpeg, an Exif resolution payload and small file helpers. writeTiff calls setTags for
 * each TiffPage and then writeStrips or writeTiles. Both writers use packRow to turn the page's
 * sample callback into packed rows, most significant bit first. jpegBytes compresses rows taken
 * from a JpegRecipe's colour callback into a memory buffer and returns them as a QByteArray.
 */
#include "ImageFixtures.h"

#include <QFile>
#include <QtEndian>

#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

namespace fixtures {

namespace {

/// Packs the samples of row y (channels `first` .. `first + count - 1`) MSB first.
std::vector<uint8_t> packRow(const TiffPage& p, int y, int x0, int width, int first, int count) {
    const int bits = p.bitsPerSample;
    // Holds width * count samples rounded up to whole bytes, e.g. 10 one-bit samples need (10 + 7)
    // / 8 = 2 bytes; it starts zeroed because the sub-byte branch ORs bits in.
    std::vector<uint8_t> row((size_t(width) * count * bits + 7) / 8, 0);
    size_t bit = 0;
    for (int x = x0; x < x0 + width; ++x) {
        for (int c = first; c < first + count; ++c) {
            // Columns at or past the page width read as 0, which pads the right edge of the last
            // column of tiles.
            const uint32_t v = x < p.width ? p.sample(x, y, c) : 0;
            if (bits == 16) {
                const uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(&row[bit / 8], &w, 2);
            } else if (bits == 8) {
                row[bit / 8] = static_cast<uint8_t>(v);
            } else {
                // Places the sample so it starts at bit `bit % 8` from the top of the byte, e.g.
                // 1-bit samples with bit = 3 shift by 8 - 1 - 3 = 4; a sample stays inside one
                // byte while bits divides 8.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            }
            bit += static_cast<size_t>(bits);
        }
    }
    return row;
}

bool writeStrips(TIFF* tif, const TiffPage& p) {
    // Separate planes take one pass over all rows per channel, and libtiff gets the plane number
    // as the sample index; contiguous data takes a single pass with the channels interleaved.
    const int planes = p.planarSeparate ? p.samplesPerPixel : 1;
    const int perPlane = p.planarSeparate ? 1 : p.samplesPerPixel;
    for (int plane = 0; plane < planes; ++plane) {
        for (int y = 0; y < p.height; ++y) {
            std::vector<uint8_t> row = packRow(p, y, 0, p.width, plane, perPlane);
            if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y),
                                  static_cast<uint16_t>(plane)) < 0) {
                return false;
            }
        }
    }
    return true;
}

bool writeTiles(TIFF* tif, const TiffPage& p) {
    // Must match the 16 x 16 tile size set in setTags, since each TIFFWriteTile call takes exactly
    // one whole tile.
    constexpr int kTile = 16;
    // One tile row with all channels interleaved, e.g. 8-bit RGB gives 16 * 3 * 8 / 8 = 48 bytes,
    // so each tile is 768 bytes.
    const size_t rowBytes = (size_t(kTile) * p.samplesPerPixel * p.bitsPerSample + 7) / 8;
    for (int ty = 0; ty < p.height; ty += kTile) {
        for (int tx = 0; tx < p.width; tx += kTile) {
            // Zeroed, so rows below the page's last row stay 0 in the bottom tiles.
            std::vector<uint8_t> tile(rowBytes * kTile, 0);
            for (int y = ty; y < ty + kTile && y < p.height; ++y) {
                std::vector<uint8_t> row = packRow(p, y, tx, kTile, 0, p.samplesPerPixel);
                std::memcpy(&tile[rowBytes * size_t(y - ty)], row.data(), rowBytes);
            }
            if (TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx),
                              static_cast<uint32_t>(ty), 0, 0) < 0) {
                return false;
            }
        }
    }
    return true;
}

// Sets every tag of one directory; it runs before the page's data, because libtiff lays out strips
// and tiles from these values.
void setTags(TIFF* tif, const TiffPage& p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfileType);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
    if (!p.leaveOutPhotometric) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 p.planarSeparate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // The colour-mode pseudo-tag belongs to the JPEG codec, so it is set only after compression
    // has been set to JPEG.
    if (p.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (!p.extraSamples.empty()) {
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extraSamples.size()),
                     p.extraSamples.data());
    }
    if (!p.colourMap.empty()) {
        // One flat vector of three equal runs, e.g. 8-bit samples give 768 entries and n = 256, so
        // green starts at 256 and blue at 512.
        const size_t n = p.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, p.colourMap.data(), p.colourMap.data() + n,
                     p.colourMap.data() + 2 * n);
    }
    // An x resolution of 0 leaves out all three resolution tags, whatever y and the unit hold.
    if (p.xResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
    }
    if (p.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    } else {
        // JPEG strips get 16 rows, a whole number of the codec's block rows; other strips get 4,
        // so the default 8-row page spans two strips.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.compression == COMPRESSION_JPEG ? 16u : 4u);
    }
}

} // namespace

bool writeTiff(const QString& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) {
        return false;
    }
    bool ok = true;
    for (const TiffPage& p : pages) {
        setTags(tif, p);
        // TIFFWriteDirectory closes the page, so the next setTags starts a new directory; once ok
        // is false, the short-circuit skips data and directories for the later pages.
        ok = ok && (p.tiled ? writeTiles(tif, p) : writeStrips(tif, p)) && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

QByteArray jpegBytes(const JpegRecipe& recipe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // No setjmp handler is installed, so libjpeg's default error exit ends the process on a fatal
    // error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and fills in size as it compresses; both are copied and freed at
    // the end.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
    cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
    cinfo.input_components = recipe.components;
    // Any component count other than 1 or 3 is treated as CMYK.
    cinfo.in_color_space = recipe.components == 1   ? JCS_GRAYSCALE
                           : recipe.components == 3 ? JCS_RGB
                                                    : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so the colour space is set before it, and the header
    // and density settings after it replace its defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.write_JFIF_header = recipe.writeJfif ? TRUE : FALSE;
    cinfo.write_Adobe_marker = recipe.components == 4 && recipe.adobeCmyk ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(recipe.densityUnit);
    cinfo.X_density = static_cast<UINT16>(recipe.xDensity);
    cinfo.Y_density = static_cast<UINT16>(recipe.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written after jpeg_start_compress and before the first scanline.
    for (const auto& [type, data] : recipe.markers) {
        jpeg_write_marker(&cinfo, type, reinterpret_cast<const JOCTET*>(data.constData()),
                          static_cast<unsigned>(data.size()));
    }
    std::vector<JSAMPLE> row(size_t(recipe.width) * recipe.components);
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            const QRgb c = recipe.colour(x, y);
            JSAMPLE* px = &row[size_t(x) * recipe.components];
            if (recipe.components == 1) {
                px[0] = static_cast<JSAMPLE>(qGray(c));
            } else if (recipe.components == 3) {
                px[0] = static_cast<JSAMPLE>(qRed(c));
                px[1] = static_cast<JSAMPLE>(qGreen(c));
                px[2] = static_cast<JSAMPLE>(qBlue(c));
            } else { // simple CMYK with K = 0
                // Inverted RGB with no black. With Adobe inversion the stored samples are the RGB
                // values again: red (255, 0, 0) gives {0, 255, 255, 0} and is stored as {255, 0,
                // 0, 255}.
                const int values[4] = {255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c), 0};
                for (int k = 0; k < 4; ++k) {
                    px[k] = static_cast<JSAMPLE>(recipe.adobeCmyk ? 255 - values[k] : values[k]);
                }
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray exifResolution(std::uint32_t x, std::uint32_t y, std::uint16_t unit) {
    // Little-endian TIFF header whose first directory starts at offset 8, right after it.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto put16 = [&](uint16_t v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        put16(static_cast<uint16_t>(v & 0xffff));
        put16(static_cast<uint16_t>(v >> 16));
    };
    // 8 header bytes, a 2-byte entry count, three 12-byte entries and a 4-byte next-directory
    // offset give 50.
    const uint32_t data = 8 + 2 + 3 * 12 + 4; // rationals after the directory
    put16(3);
    // The first two entries point at 8-byte rationals at offsets 50 and 58; the third holds the
    // 16-bit unit inline, padded with a zero short.
    put16(0x011A), put16(5), put32(1), put32(data);
    put16(0x011B), put16(5), put32(1), put32(data + 8);
    put16(0x0128), put16(3), put32(1), put16(unit), put16(0);
    put32(0);
    put32(x), put32(1), put32(y), put32(1);
    return QByteArray("Exif\0\0", 6) + tiff;
}

} // namespace fixtures
