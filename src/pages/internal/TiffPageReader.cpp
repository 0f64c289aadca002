// Reading TIFF pages with libtiff.
//
// Strip images in the common layouts (bilevel, grey, palette, RGB, CMYK; 8 or 16 bits;
// contiguous samples) are read scanline by scanline and keep their native page form.
// Everything else libtiff understands (tiles, planar samples, YCbCr, old JPEG, LogLuv,
// ...) goes through libtiff's RGBA interface and becomes colour, grey or bilevel again
// afterwards. The file is read through a QFile so that names need no conversion, and
// libtiff's messages are caught per handle instead of going to stderr.

#include "pages/internal/TiffPageReader.h"

#include "pages/internal/PageBuffer.h"

#include <QBuffer>
#include <QFile>
#include <QSysInfo>
#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace pages::internal {

namespace {

// Reads every image directory of a TIFF file or byte buffer into pages and hands each page to a
// sink callback, with the directory count capped by this constant. A TiffFile wraps a QIODevice
// and backs libtiff's client callbacks for reading, seeking, sizing and mapping; writes are
// refused. For each directory, describe picks a layout. Strips of plain contiguous unsigned
// samples are converted row by row into a native QImage format, and everything else goes through
// libtiff's RGBA reader and is then reduced to grey, bilevel or RGB. The first libtiff error
// collected per handle becomes the result's error text.
constexpr int kMaxPagesPerFile = 10000;

// ---- libtiff handle over a QFile ------------------------------------------------------

/// What libtiff reads: a file (mapped when libtiff asks) or bytes in memory.
struct TiffFile {
    // Every read, seek and size query goes through this device; `file` and `memory` only serve
    // mapping, and readTiffFile and readTiffData each set exactly one of them.
    QIODevice& device;
    QFile* file = nullptr;              ///< the file, when reading one
    const QByteArray* memory = nullptr; ///< the bytes, when reading memory
    uchar* mapped = nullptr;
    qint64 mappedSize = 0;
};

// The handle is the TiffFile address that openTiff passes to TIFFClientOpenExt, so each callback
// recovers the same source.
TiffFile* tiffFile(thandle_t handle) {
    return static_cast<TiffFile*>(handle);
}

// QIODevice::read's count, or -1 on error, is passed straight back; a short count at the end of
// the data is how libtiff sees end of file.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    return static_cast<tmsize_t>(
        tiffFile(handle)->device.read(static_cast<char*>(buffer), static_cast<qint64>(size)));
}

// The handle is opened read-only ("r"), so any write reports failure.
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1;
}

// toff_t is unsigned, so the offset is reinterpreted as signed to let SEEK_CUR and SEEK_END move
// backwards: SEEK_END with an offset of -8 targets size - 8. A negative target or a failed seek
// returns (toff_t)-1.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    QIODevice& device = tiffFile(handle)->device;
    const auto signedOffset = static_cast<qint64>(offset);
    qint64 target = signedOffset;
    if (whence == SEEK_CUR) {
        target = device.pos() + signedOffset;
    } else if (whence == SEEK_END) {
        target = device.size() + signedOffset;
    }
    if (target < 0 || !device.seek(target)) {
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(target);
}

// Closing does nothing: the QFile or QBuffer belongs to readTiffFile or readTiffData and closes
// when they return.
int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<toff_t>(tiffFile(handle)->device.size());
}

// libtiff 4.5 reads uncompressed tiles wrongly through its RGBA interface unless the
// file is mapped, so the file is mapped (bytes in memory need no mapping).
int mapProc(thandle_t handle, void** base, toff_t* size) {
    TiffFile* source = tiffFile(handle);
    // Bytes in memory are handed over as they are; an empty buffer reports no mapping, so libtiff
    // falls back to reading.
    if (source->memory) {
        *base = const_cast<char*>(source->memory->constData());
        *size = static_cast<toff_t>(source->memory->size());
        return source->memory->isEmpty() ? 0 : 1;
    }
    QFile* file = source->file;
    // The whole file is mapped; an empty file or a failed map returns 0 and libtiff reads through
    // readProc instead.
    uchar* data = file->size() > 0 ? file->map(0, file->size()) : nullptr;
    if (!data) {
        return 0;
    }
    // The mapping is recorded so unmapProc can release it and releaseMappedPages can advise on it.
    source->mapped = data;
    source->mappedSize = file->size();
    *base = data;
    *size = static_cast<toff_t>(file->size());
    return 1;
}

void unmapProc(thandle_t handle, void* base, toff_t) {
    TiffFile* source = tiffFile(handle);
    // Only file mappings are unmapped; a memory buffer was never mapped and is not owned here.
    if (source->file && source->mapped) {
        source->file->unmap(static_cast<uchar*>(base));
    }
    // Cleared so releaseMappedPages never advises on a range that is no longer mapped.
    source->mapped = nullptr;
    source->mappedSize = 0;
}

/// Lets go of the mapped file pages read so far: they stay in the page cache and come
/// back on the next access, but a long multi-page file no longer adds up in the
/// process's resident memory page after page.
void releaseMappedPages(TiffFile& file) {
#ifdef Q_OS_UNIX
    // MADV_DONTNEED covers the whole mapping; pages still needed are read back from the file on
    // the next touch.
    if (file.mapped) {
        ::madvise(file.mapped, static_cast<size_t>(file.mappedSize), MADV_DONTNEED);
    }
#else
    (void)file;
#endif
}

/// Collects the first error libtiff reports for one handle; warnings are dropped.
struct MessageSink {
    // Empty until the first error; readTiff clears it before each directory.
    QString firstError;
};

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* sink = static_cast<MessageSink*>(user);
    // Only the first message is kept, so the text names the first failure rather than its knock-on
    // errors; vsnprintf truncates at 511 characters.
    if (sink->firstError.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        sink->firstError = QString::fromLocal8Bit(module ? module : "libtiff") +
                           QStringLiteral(": ") + QString::fromLocal8Bit(text);
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// `file` and `sink` must outlive the handle, since the callbacks and handlers keep their
// addresses; the name is only used in libtiff's messages. The single-allocation cap matches the
// decoded-size limit checked in readDirectory.
TiffHandle openTiff(TiffFile& file, const QString& fileName, MessageSink& sink) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &sink);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxImageBytes));
    const QByteArray name = QFile::encodeName(fileName);
    return TiffHandle(TIFFClientOpenExt(name.constData(), "r", &file, readProc, writeProc, seekProc,
                                        closeProc, sizeProc, mapProc, unmapProc, options.get()));
}

// ---- directory description ------------------------------------------------------------

/// How the pixels of one directory are read.
enum class Layout { Bilevel, Grey, Palette, Rgb, Cmyk, ViaRgba };

// Defaults apply to fields whose tags are absent; width and height stay 0 then, and readDirectory
// rejects that.
struct Directory {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    bool alpha = false;
    bool premultiplied = false;
    bool invert = false; ///< grey or bilevel with 0 = white
    Layout layout = Layout::ViaRgba;
};

// Uses libtiff's defaulted lookup, so a missing tag yields its TIFF default, or 0 when there is
// none.
uint16_t field16(TIFF* tif, uint32_t tag) {
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

// An explicit tag wins; otherwise three or more samples mean RGB, 1-bit means 0 = white (fax), and
// deeper grey means 0 = black.
uint16_t photometricOf(TIFF* tif, uint16_t samples, uint16_t bits) {
    uint16_t value = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &value)) {
        return value;
    }
    if (samples >= 3) {
        return PHOTOMETRIC_RGB;
    }
    // Fax files often leave it out; they mean 0 = white.
    return bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
}

// Only the first extra sample is considered; any further extra samples are skipped by the sample
// stride in convertRow.
void readAlpha(TIFF* tif, Directory& dir) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds) {
        dir.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
        dir.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
}

/// Chooses the native reading path where the strips hold plain contiguous samples.
Layout chooseLayout(TIFF* tif, const Directory& dir) {
    // JPEG and old JPEG, tiles, planar samples and non-unsigned formats all go through the RGBA
    // path.
    const uint16_t compression = field16(tif, TIFFTAG_COMPRESSION);
    const bool plain = !TIFFIsTiled(tif) &&
                       field16(tif, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG &&
                       field16(tif, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT &&
                       compression != COMPRESSION_OJPEG && compression != COMPRESSION_JPEG;
    if (!plain) {
        return Layout::ViaRgba;
    }
    const uint16_t bits = dir.bitsPerSample;
    const uint16_t spp = dir.samplesPerPixel;
    const bool greyBits = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    switch (dir.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (spp == 1 && greyBits) {
            return bits == 1 ? Layout::Bilevel : Layout::Grey;
        }
        break;
    case PHOTOMETRIC_PALETTE:
        if (spp == 1 && bits <= 8 && greyBits) {
            return Layout::Palette;
        }
        break;
    case PHOTOMETRIC_RGB:
        // Extra samples beyond RGB or RGBA are allowed; convertRow steps over them using
        // samplesPerPixel.
        if (spp >= (dir.alpha ? 4 : 3) && (bits == 8 || bits == 16)) {
            return Layout::Rgb;
        }
        break;
    case PHOTOMETRIC_SEPARATED:
        if (spp >= 4 && (bits == 8 || bits == 16) && field16(tif, TIFFTAG_INKSET) == INKSET_CMYK) {
            return Layout::Cmyk;
        }
        break;
    default:
        break;
    }
    return Layout::ViaRgba;
}

// Field order matters: photometricOf needs samples and bits, and chooseLayout needs photometric
// and alpha.
Directory describe(TIFF* tif) {
    Directory dir;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &dir.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &dir.height);
    dir.bitsPerSample = field16(tif, TIFFTAG_BITSPERSAMPLE);
    dir.samplesPerPixel = field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    dir.photometric = photometricOf(tif, dir.samplesPerPixel, dir.bitsPerSample);
    dir.invert = dir.photometric == PHOTOMETRIC_MINISWHITE;
    readAlpha(tif, dir);
    dir.layout = chooseLayout(tif, dir);
    return dir;
}

// CMYK is converted to RGB in convertRow, hence RGB888; the RGBA path also starts in RGBA8888.
QImage::Format formatFor(const Directory& dir) {
    switch (dir.layout) {
    case Layout::Bilevel:
        return QImage::Format_Mono;
    case Layout::Grey:
        return QImage::Format_Grayscale8;
    case Layout::Palette:
        return QImage::Format_Indexed8;
    case Layout::Rgb:
        return dir.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    case Layout::Cmyk:
        return QImage::Format_RGB888;
    case Layout::ViaRgba:
        break;
    }
    return QImage::Format_RGBA8888;
}

/// Bytes the decoded image needs, computed in 64 bits from the header alone.
qint64 decodedBytes(const Directory& dir) {
    // Rows are padded to 4 bytes as QImage does. A mono image 100 pixels wide takes (131 / 32) * 4
    // = 16 bytes per row; RGB888 at width 10 takes (33 / 4) * 4 = 32.
    const qint64 w = dir.width;
    const qint64 h = dir.height;
    switch (formatFor(dir)) {
    case QImage::Format_Mono:
        return (w + 31) / 32 * 4 * h;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        return (w + 3) / 4 * 4 * h;
    case QImage::Format_RGB888:
        return (3 * w + 3) / 4 * 4 * h;
    default:
        return 4 * w * h;
    }
}

// ---- row conversion ---------------------------------------------------------------------

/// Sample `index` of a row packed with `bits` per sample, scaled to 0..255.
uchar sample8(const uchar* row, qint64 index, int bits) {
    // Samples are packed most significant bit first. For 16 bits, libtiff delivers host-order
    // values and these are rounded to 8 bits: 65535 gives 255, 32768 gives 128.
    if (bits == 8) {
        return row[index];
    }
    if (bits == 16) {
        uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);
        return static_cast<uchar>((value * 255u + 32767u) / 65535u);
    }
    // Example: bits 4, index 3 gives bit 12, so byte 1, shift 0, the low nibble; the value 15
    // scales to 255.
    const qint64 bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    const unsigned max = (1u << bits) - 1;
    const unsigned value = (row[bit / 8] >> shift) & max;
    return static_cast<uchar>(value * 255u / max);
}

/// Raw index `index` of a row packed with `bits` (1, 2, 4 or 8) per sample.
uchar rawIndex(const uchar* row, qint64 index, int bits) {
    // Same bit unpacking as sample8 but unscaled, since palette indices must stay indices.
    if (bits == 8) {
        return row[index];
    }
    const qint64 bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return static_cast<uchar>((row[bit / 8] >> shift) & ((1u << bits) - 1));
}

// `in` must hold at least the packed bytes of one row (readScanlines checks this), and `out` is a
// scanline of the format formatFor chooses.
void convertRow(const Directory& dir, const uchar* in, uchar* out) {
    const qint64 w = dir.width;
    const int bits = dir.bitsPerSample;
    const int spp = dir.samplesPerPixel;
    switch (dir.layout) {
    // Bilevel rows are copied byte by byte; 0-is-white data is complemented to fit the
    // black-then-white colour table.
    case Layout::Bilevel: {
        const qint64 bytes = (w + 7) / 8;
        for (qint64 i = 0; i < bytes; ++i) {
            out[i] = dir.invert ? static_cast<uchar>(~in[i]) : in[i];
        }
        break;
    }
    case Layout::Grey:
        for (qint64 x = 0; x < w; ++x) {
            const uchar v = sample8(in, x, bits);
            out[x] = dir.invert ? static_cast<uchar>(255 - v) : v;
        }
        break;
    case Layout::Palette:
        for (qint64 x = 0; x < w; ++x) {
            out[x] = rawIndex(in, x, bits);
        }
        break;
    case Layout::Rgb: {
        const int channels = dir.alpha ? 4 : 3;
        // Fast path when the samples are exactly RGB or RGBA in bytes; otherwise each sample is
        // scaled and extra samples are skipped.
        if (bits == 8 && spp == channels) {
            std::memcpy(out, in, static_cast<size_t>(w * channels));
            break;
        }
        for (qint64 x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                out[x * channels + c] = sample8(in, x * spp + c, bits);
            }
        }
        break;
    }
    // A naive conversion with no colour profile: C 0, M 255, Y 255, K 0 gives k 255 and pure red
    // (255, 0, 0).
    case Layout::Cmyk:
        for (qint64 x = 0; x < w; ++x) {
            const unsigned k = 255u - sample8(in, x * spp + 3, bits);
            for (int c = 0; c < 3; ++c) {
                out[x * 3 + c] =
                    static_cast<uchar>((255u - sample8(in, x * spp + c, bits)) * k / 255u);
            }
        }
        break;
    // Never reached in practice, since readDirectory sends the RGBA layout to readViaRgba.
    case Layout::ViaRgba:
        break;
    }
}

// ---- palettes -----------------------------------------------------------------------------

QList<QRgb> colourMap(TIFF* tif, int bits) {
    // `bits` is 1, 2, 4 or 8 here, so `entries` is 2 to 256 and the ramp never divides by zero; 1
    // bit gives black and white.
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    const int entries = 1 << bits;
    QList<QRgb> table;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
        for (int i = 0; i < entries; ++i) { // no map: a grey ramp
            const int v = i * 255 / (entries - 1);
            table << qRgb(v, v, v);
        }
        return table;
    }
    // Some writers store 8-bit values although the field holds 16 bits.
    bool eightBit = true;
    // If every entry is below 256, the map is taken as 8-bit; otherwise the high byte is used, so
    // 65535 becomes 255.
    for (int i = 0; i < entries && eightBit; ++i) {
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    }
    const int shift = eightBit ? 0 : 8;
    for (int i = 0; i < entries; ++i) {
        table << qRgb(red[i] >> shift, green[i] >> shift, blue[i] >> shift);
    }
    return table;
}

/// A two-entry palette of pure black and white becomes a bilevel page.
void bilevelFromPalette(Directory& dir, const QList<QRgb>& table) {
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Only an exact black/white pair qualifies; any other two colours stay a palette page.
    if (dir.bitsPerSample != 1 || table.size() != 2) {
        return;
    }
    if (table[0] == black && table[1] == white) {
        dir.layout = Layout::Bilevel;
        dir.invert = false;
    } else if (table[0] == white && table[1] == black) {
        dir.layout = Layout::Bilevel;
        dir.invert = true;
    }
}

// The colour table of every bilevel page: index 0 black, index 1 white.
const QList<QRgb> kBlackWhite{qRgb(0, 0, 0), qRgb(255, 255, 255)};

// ---- reading one directory ------------------------------------------------------------

QImage readScanlines(TIFF* tif, const Directory& dir, const QList<QRgb>& table) {
    // newPageImage returns null when it cannot allocate, and that becomes a decode failure.
    QImage image =
        newPageImage(static_cast<int>(dir.width), static_cast<int>(dir.height), formatFor(dir));
    if (image.isNull()) {
        return {};
    }
    if (dir.layout == Layout::Bilevel) {
        image.setColorTable(kBlackWhite);
    } else if (dir.layout == Layout::Palette) {
        image.setColorTable(table);
    }
    std::vector<uchar> line(static_cast<size_t>(TIFFScanlineSize64(tif)));
    // Packed bits of one row, rounded up: width 10 with 3 samples of 16 bits gives 480 bits, 60
    // bytes. A scanline buffer shorter than this would let convertRow read past its end.
    const qint64 needed = (qint64(dir.width) * dir.samplesPerPixel * dir.bitsPerSample + 7) / 8;
    if (static_cast<qint64>(line.size()) < needed) {
        return {};
    }
    for (uint32_t y = 0; y < dir.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            return {};
        }
        convertRow(dir, line.data(), image.scanLine(static_cast<int>(y)));
    }
    // Premultiplied rows are relabelled as such and then converted, so the page holds straight
    // alpha.
    if (dir.premultiplied) {
        image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        image = image.convertToFormat(QImage::Format_RGBA8888);
    }
    return image;
}

QImage readViaRgba(TIFF* tif, const Directory& dir, QString& error) {
    char message[1024] = {};
    // The message buffer is 1024 bytes, the size this libtiff call writes into.
    if (!TIFFRGBAImageOK(tif, message)) {
        error = QString::fromLocal8Bit(message);
        return {};
    }
    QImage image(static_cast<int>(dir.width), static_cast<int>(dir.height),
                 QImage::Format_RGBA8888);
    // The raster is written as packed 32-bit pixels, so row padding would misplace every row after
    // the first.
    if (image.isNull() || image.bytesPerLine() != qsizetype(dir.width) * 4) {
        return {};
    }
    auto* raster = reinterpret_cast<uint32_t*>(image.bits());
    if (!TIFFReadRGBAImageOriented(tif, dir.width, dir.height, raster, ORIENTATION_TOPLEFT, 1)) {
        return {};
    }
    // On big-endian hosts each packed value is byte-swapped so its bytes lie in memory as R, G, B,
    // A.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        // libtiff packs A<<24 | B<<16 | G<<8 | R; the image wants bytes R, G, B, A.
        const qsizetype count = qsizetype(dir.width) * dir.height;
        for (qsizetype i = 0; i < count; ++i) {
            raster[i] = qToLittleEndian(raster[i]);
        }
    }
    const bool grey =
        dir.photometric == PHOTOMETRIC_MINISWHITE || dir.photometric == PHOTOMETRIC_MINISBLACK;
    if (dir.alpha) {
        return image;
    }
    // 1-bit grey returns to a bilevel page by thresholding; pages with alpha keep RGBA.
    if (grey && dir.bitsPerSample == 1) {
        return normalizePageImage(image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
    }
    return image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
}

// Only inch and centimetre units count: 118.11 per cm gives 300 dpi. Out-of-range or non-finite
// values give 0.
int dpiOf(float resolution, uint16_t unit) {
    double dpi = 0;
    if (unit == RESUNIT_INCH) {
        dpi = resolution;
    } else if (unit == RESUNIT_CENTIMETER) {
        dpi = resolution * 2.54;
    }
    return std::isfinite(dpi) && dpi >= 0.5 && dpi < 1e6 ? static_cast<int>(std::lround(dpi)) : 0;
}

// DpiX and DpiY keep whatever they held when a tag is absent.
void readResolution(TIFF* tif, TIOParams& params) {
    float x = 0;
    float y = 0;
    const uint16_t unit = field16(tif, TIFFTAG_RESOLUTIONUNIT);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) {
        params.DpiX = dpiOf(x, unit);
    }
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        params.DpiY = dpiOf(y, unit);
    }
}

// Reduced-resolution directories (thumbnails) are skipped by readTiff.
bool isReducedImage(TIFF* tif) {
    uint32_t type = 0;
    return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type) && (type & FILETYPE_REDUCEDIMAGE);
}

/// Reads the current directory; returns a null image and sets `error` on failure.
QImage readDirectory(TIFF* tif, TIOParams& params, QString& error) {
    Directory dir = describe(tif);
    // QImage dimensions are int, hence the INT32_MAX bound.
    if (dir.width == 0 || dir.height == 0 || dir.width > INT32_MAX || dir.height > INT32_MAX) {
        error = QStringLiteral("invalid image size %1 x %2").arg(dir.width).arg(dir.height);
        return {};
    }
    // The palette is read before the size check because bilevelFromPalette can switch the layout,
    // which changes the decoded size.
    QList<QRgb> table;
    if (dir.layout == Layout::Palette) {
        table = colourMap(tif, dir.bitsPerSample);
        bilevelFromPalette(dir, table);
    }
    const qint64 bytes = decodedBytes(dir);
    // Checked from the header before any pixel buffer is allocated.
    if (bytes > kMaxImageBytes) {
        error =
            QStringLiteral("image of %1 x %2 pixels is too large").arg(dir.width).arg(dir.height);
        return {};
    }
    QImage image = dir.layout == Layout::ViaRgba ? readViaRgba(tif, dir, error)
                                                 : readScanlines(tif, dir, table);
    if (image.isNull()) {
        return {};
    }
    readResolution(tif, params);
    // Bits and samples come from the decoded image, not the header: a 16-bit grey page reports its
    // 8-bit form.
    const PixelForm form = pixelForm(image);
    params.BitsPerSample = bitsPerSample(form);
    params.SamplesPerPixel = samplesPerPixel(form);
    return image;
}

} // namespace

// Classic TIFF (42) and BigTIFF (43) magic numbers, in both byte orders.
bool looksLikeTiff(const QByteArray& head) {
    return head.startsWith(QByteArrayLiteral("II*\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0*")) ||
           head.startsWith(QByteArrayLiteral("II+\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0+"));
}

namespace {

/// Reads every page of an open source; `sourcePath` becomes each page's source path.
LoadResult readTiff(TiffFile& file, const QString& sourcePath, const PageSink& onPage) {
    // Opens the handle, then walks the directory chain, reading each full-size image and passing
    // it to onPage until the chain ends, an error occurs or onPage returns false.
    LoadResult result;
    MessageSink sink;
    TiffHandle tif = openTiff(file, sourcePath, sink);
    if (!tif) {
        result.error = sink.firstError.isEmpty() ? QStringLiteral("not a readable TIFF file")
                                                 : sink.firstError;
        return result;
    }
    int directories = 0;
    int read = 0;
    do {
        sink.firstError.clear(); // what libtiff recovered from so far does not count
        // Every directory counts, reduced ones included, so a looping or huge chain stops here.
        if (++directories > kMaxPagesPerFile) {
            result.error = QStringLiteral("more than %1 images in one file").arg(kMaxPagesPerFile);
            break;
        }
        // `continue` in a do-while jumps to the loop condition, so TIFFReadDirectory still
        // advances past the skipped directory.
        if (isReducedImage(tif.get())) {
            continue;
        }
        TIOParams params;
        QString error;
        const QImage image = readDirectory(tif.get(), params, error);
        if (image.isNull()) {
            result.error = !error.isEmpty()             ? error
                           : !sink.firstError.isEmpty() ? sink.firstError
                                                        : QStringLiteral("cannot decode the image");
            // Pages are numbered by directory, skipped ones included.
            result.error = QStringLiteral("page %1: %2").arg(directories).arg(result.error);
            break;
        }
        ++read;
        // Done before handing the page on, so mapped pages of finished directories stop counting
        // as resident.
        releaseMappedPages(file);
        // A false return stops reading at once and returns with no error.
        if (!onPage(std::make_shared<Page>(image, params, sourcePath))) {
            return result;
        }
    } while (TIFFReadDirectory(tif.get()));
    // An error that is still pending here came from the TIFFReadDirectory call that ended the
    // loop.
    if (result.error.isEmpty() && !sink.firstError.isEmpty()) {
        // The chain of directories broke after the pages read so far.
        result.error = sink.firstError;
    }
    if (result.error.isEmpty() && read == 0) {
        result.error =
            sink.firstError.isEmpty() ? QStringLiteral("the file holds no image") : sink.firstError;
    }
    return result;
}

} // namespace

// Errors opening the file are reported with Qt's own text; `file` outlives readTiff, which keeps a
// reference to it through `source`.
LoadResult readTiffFile(const QString& fullPath, const PageSink& onPage) {
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        LoadResult result;
        result.error = file.errorString();
        return result;
    }
    TiffFile source{file, &file};
    return readTiff(source, fullPath, onPage);
}

// `memory` points at the buffer's own QByteArray, which mapProc hands to libtiff directly; pages
// read this way have an empty source path.
LoadResult readTiffData(const QByteArray& data, const PageSink& onPage) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    TiffFile source{buffer, nullptr, &buffer.data()};
    return readTiff(source, QString(), onPage);
}

} // namespace pages::internal
