#pragma once

// Reading back written TIFF files: with libtiff (fields and decoded pixels), byte by
// byte (the directory chain as stored) and with the command-line tools.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace tifftest {

/// One directory as libtiff reads it.
struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t compression = 0;
    std::uint16_t photometric = 0;
    std::uint16_t fillOrder = 0;
    std::uint16_t predictor = 0;
    std::uint16_t resolutionUnit = 0;
    float xResolution = 0;
    float yResolution = 0;
    std::uint32_t rowsPerStrip = 0;
    std::vector<std::uint64_t> stripByteCounts;
    int colourMapEntries = 0;
    /// The decoded pixels, as an image that shows them (bilevel, grey, palette, RGB, RGBA).
    QImage image;
};

struct TiffRead {
    std::vector<TiffPage> pages;
    std::vector<std::string> messages; ///< libtiff's warnings and errors
};

TiffRead readTiffFile(const QString& path);

/// A directory as stored: its offset, its entries in file order, its next link.
struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value; ///< the value field (an offset for values over 4 bytes)
};
struct RawIfd {
    std::uint32_t offset = 0;
    std::vector<RawEntry> entries;
    std::uint32_t next = 0;

    const RawEntry* find(std::uint16_t tag) const;
};

/// Walks the chain of a little-endian file from its header.
std::vector<RawIfd> rawIfdChain(const QByteArray& file);
std::uint32_t readU32(const QByteArray& file, std::uint32_t offset);

struct ToolRun {
    int exitCode = -1;
    QString output; ///< stdout
    QString errors; ///< stderr
};

/// Runs a command-line program (found on PATH or given with its path) and waits.
ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

/// Both images converted to 32-bit colour; true when every pixel is equal.
bool samePixels(const QImage& a, const QImage& b);

} // namespace tifftest
