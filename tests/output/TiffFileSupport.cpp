/*
 * Reads TIFF files back for the tests in three ways. readTiffFile opens a file with libtiff and
 * walks every directory through readPage, which collects the tag values into a TiffPage and
 * decodes the pixels with decodedImage. A MessageCapture that lives for the whole read gathers
 * libtiff's messages. rawIfdChain parses little-endian directory chains straight from the bytes
 * with readU16 and readU32. runTool starts a program and collects its exit code and output, and
 * samePixels compares two images by colour.
 */
#include "TiffFileSupport.h"

#include "LibtiffSupport.h"

#include <QFile>
#include <QProcess>

#include <tiffio.h>

namespace tifftest {

namespace {

// Chooses a QImage format whose scan-line layout matches the TIFF samples, so TIFFReadScanline can
// decode each row straight into the image's memory. For 1-bit pages the colour table maps bit
// value 0 to white under MINISWHITE and to black otherwise.
QImage decodedImage(TIFF* tiff, TiffPage& page) {
    QImage image;
    const int width = static_cast<int>(page.width);
    const int height = static_cast<int>(page.height);
    if (page.bitsPerSample == 1) {
        image = QImage(width, height, QImage::Format_Mono);
        const QRgb black = qRgb(0, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        image.setColorTable(page.photometric == PHOTOMETRIC_MINISWHITE ? QList<QRgb>{white, black}
                                                                       : QList<QRgb>{black, white});
    } else if (page.samplesPerPixel == 1 && page.photometric == PHOTOMETRIC_PALETTE) {
        image = QImage(width, height, QImage::Format_Indexed8);
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) {
            // Reads 256 colour map entries and scales each 16-bit value to 8 bits by dividing by
            // 257, so 65535 becomes 255.
            table.append(qRgb(red[i] / 257, green[i] / 257, blue[i] / 257));
        }
        image.setColorTable(table);
    } else if (page.samplesPerPixel == 1) {
        image = QImage(width, height, QImage::Format_Grayscale8);
    } else if (page.samplesPerPixel == 3) {
        image = QImage(width, height, QImage::Format_RGB888);
    } else {
        image = QImage(width, height, QImage::Format_RGBA8888);
    }
    for (int y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, image.scanLine(y), static_cast<std::uint32_t>(y), 0) < 0) {
            // A failed row gives a null image, which samePixels then reports as different.
            return {};
        }
    }
    return image;
}

TiffPage readPage(TIFF* tiff) {
    TiffPage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    // The Defaulted reads return the TIFF default when a tag is absent; the plain TIFFGetField
    // reads leave the field at zero.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &page.fillOrder);
    // Without a Predictor tag the page reports PREDICTOR_NONE, not zero.
    if (TIFFGetField(tiff, TIFFTAG_PREDICTOR, &page.predictor) != 1) {
        page.predictor = PREDICTOR_NONE;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
        // The entry count follows bits per sample, so 8-bit samples give 256 entries.
        page.colourMapEntries = 1 << page.bitsPerSample;
    }
    for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
        page.stripByteCounts.push_back(TIFFGetStrileByteCount(tiff, strip));
    }
    page.image = decodedImage(tiff, page);
    return page;
}

// Little-endian. The caller must keep offset + 2 within the file.
std::uint16_t readU16(const QByteArray& file, std::uint32_t offset) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(file.constData()) + offset;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

TiffRead readTiffFile(const QString& path) {
    // The capture is created before TIFFOpen, so messages from opening the file are collected as
    // well.
    MessageCapture capture;
    TiffRead result;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (tiff != nullptr) {
        // Reads the current directory first, then moves on while TIFFReadDirectory returns 1. If
        // the open fails, pages stay empty but the messages are still returned.
        do {
            result.pages.push_back(readPage(tiff));
        } while (TIFFReadDirectory(tiff) == 1);
        TIFFClose(tiff);
    }
    result.messages = capture.messages();
    return result;
}

const RawEntry* RawIfd::find(std::uint16_t tag) const {
    for (const RawEntry& entry : entries) {
        if (entry.tag == tag) {
            return &entry;
        }
    }
    return nullptr;
}

std::uint32_t readU32(const QByteArray& file, std::uint32_t offset) {
    // The low half comes first, so bytes 01 02 03 04 read as 0x04030201.
    return readU16(file, offset) | std::uint32_t{readU16(file, offset + 2)} << 16;
}

std::vector<RawIfd> rawIfdChain(const QByteArray& file) {
    std::vector<RawIfd> chain;
    // The first directory's offset sits at byte 4 of the header.
    std::uint32_t offset = readU32(file, 4);
    // The walk stops at a link of 0, at an offset past the end, or after 10000 directories, so a
    // chain that loops back on itself still ends.
    while (offset != 0 && offset + 2 <= static_cast<std::uint32_t>(file.size()) &&
           chain.size() < 10000) {
        RawIfd ifd;
        ifd.offset = offset;
        const std::uint16_t count = readU16(file, offset);
        for (std::uint16_t i = 0; i < count; ++i) {
            // Entries are 12 bytes each and follow the 2-byte count. A directory at 8 with 3
            // entries has them at 10, 22 and 34, and its next link at 46.
            const std::uint32_t at = offset + 2 + 12u * i;
            ifd.entries.push_back({readU16(file, at), readU16(file, at + 2), readU32(file, at + 4),
                                   readU32(file, at + 8)});
        }
        ifd.next = readU32(file, offset + 2 + 12u * count);
        chain.push_back(ifd);
        offset = ifd.next;
    }
    return chain;
}

ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs)) {
        run.errors = QStringLiteral("cannot start ") + program;
        return run;
    }
    process.waitForFinished(timeoutMs);
    // A crashed program reports -1 rather than whatever exit code QProcess holds.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

bool samePixels(const QImage& a, const QImage& b) {
    // A null first image never matches, not even another null image.
    if (a.size() != b.size() || a.isNull()) {
        return false;
    }
    // Converting both images to ARGB32 compares colours, so the same picture stored as Mono and as
    // Grayscale8 can match.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace tifftest
