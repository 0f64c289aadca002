#pragma once

#include "output/internal/TiffOutputForm.h"
#include "output/internal/TiffStream.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace output::tiff {

/// Where the strips of an image went.
struct StripLayout {
    std::uint32_t rowsPerStrip = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> byteCounts;
};

/// Rows per strip for an image of `height` rows of `rowBytes` stored bytes: the
/// requested strip count, or else one strip per 512 KiB of rows (at least one); the
/// rows are then split evenly over that many strips, rounded down, at least 1.
std::uint32_t rowsPerStrip(int height, int rowBytes, int requestedStrips);

/// How LZW strips are coded; the bytes are the same either way.
enum class StripCoding {
    Parallel, ///< several strips at once on the shared thread pool
    OneByOne, ///< on the calling thread, top to bottom
};

/// Codes the bitmap's rows top to bottom in strips of `rowsPerStrip` rows into
/// `stream`; every strip is an independent code stream that starts right after the one
/// before. CCITT and uncompressed strips are written on the calling thread; LZW strips
/// as `coding` says. Never call it from a thread of the shared pool with Parallel.
StripLayout writeStrips(TiffStream& stream, const QImage& bitmap, const OutputForm& form,
                        std::uint32_t rowsPerStrip, StripCoding coding = StripCoding::Parallel);

} // namespace output::tiff
