#pragma once

// Test helpers around libtiff, the independent peer that decodes what our encoders and
// the TIFF writer produce (and encodes for comparison).

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tifftest {

/// Collects libtiff's warnings and errors while it lives (libtiff's handlers are
/// process-wide, so only one capture may exist at a time).
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<std::string>& messages() const;

private:
    TIFFErrorHandler m_oldError;
    TIFFErrorHandler m_oldWarning;
};

/// The layout of a one-strip image.
struct StripFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint32_t group3Options = 0;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    std::uint16_t predictor = PREDICTOR_NONE;

    std::size_t rowBytes() const {
        return (std::size_t{width} * bitsPerSample * samplesPerPixel + 7) / 8;
    }
};

struct DecodeResult {
    std::vector<std::uint8_t> pixels; ///< height rows of rowBytes(), as libtiff decoded them
    std::vector<std::string> messages;
    bool ok = false; ///< TIFFReadEncodedStrip returned the full strip size
};

/// Wraps `encoded` as the only strip of a TIFF built in memory and decodes it with
/// libtiff's codec for `format.compression`.
DecodeResult decodeStrip(const StripFormat& format, const std::vector<std::uint8_t>& encoded);

/// Encodes `rows` (format.height rows of format.rowBytes()) with libtiff's own coder and
/// returns the raw strip.
std::vector<std::uint8_t> encodeStrip(const StripFormat& format,
                                      const std::vector<std::uint8_t>& rows);

/// Clears the bits past `width` in the last byte of each packed 1-bit row.
void clearPadBits(std::vector<std::uint8_t>& rows, int width);

} // namespace tifftest
