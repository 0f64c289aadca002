#pragma once

#include "platform/twain/TwainTypes.h"
#include "platform/twainsim/SimPicture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twainsim {

/// Bytes of one unpadded row of `width` pixels of a pixel type (TWPT_BW, GRAY, RGB).
std::uint32_t rowBytes(int width, twain::TW_UINT16 pixelType);

/// Turns a row of inks into pixels of a pixel type: 1 bit per pixel most significant
/// bit first (a 0 bit black, or with `zeroIsWhite` a 0 bit white; red counts as
/// black), 8-bit grey, or red, green, blue bytes.
void encodeRow(const std::uint8_t* inks, int width, twain::TW_UINT16 pixelType, bool zeroIsWhite,
               std::uint8_t* out);

/// Whole images of a picture, as sources hand them over:
/// an uncompressed TIFF in one strip (1 bit min-is-white, grey min-is-black, RGB) ...
std::vector<std::uint8_t> tiffImage(const PageGeometry& geometry, twain::TW_UINT16 pixelType);
/// ... a device-independent bitmap: info header, colour table ({white, black} for 1 bit,
/// a grey ramp for 8), rows bottom-up padded to 4 bytes, colour in blue, green, red ...
std::vector<std::uint8_t> dibImage(const PageGeometry& geometry, twain::TW_UINT16 pixelType);
/// ... and a BMP file: the file header in front of the bitmap.
std::vector<std::uint8_t> bmpFile(const PageGeometry& geometry, twain::TW_UINT16 pixelType);

} // namespace twainsim
