#pragma once

#include "pages/TIOParams.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace output {

/// Resolution written into the JPEG density fields when the page carries none.
constexpr int kDefaultJpegDpi = 96;

/// The largest image coded with optimised Huffman tables and progressive scans (64 Mi
/// pixels, an A3 page at 600 dpi). Both need libjpeg to hold all of the image's
/// coefficients, about 3 bytes per pixel; larger images are coded in one baseline pass
/// with the standard tables, which needs a few rows only.
constexpr std::int64_t kMaxMultiPassPixels = std::int64_t(64) << 20;

/// Encodes a colour bitmap as one JPEG file with libjpeg-turbo and the record's
/// settings: colour space (`JPEG_ColorSpace`; CMYK and YCCK from CMYK rows made from
/// the RGB ones), density from `DpiX`/`DpiY`, DCT method, optimised Huffman coding,
/// smoothing, quality with baseline tables forced, chroma sampling, progressive mode,
/// the record's markers except APP14 (an embedded colour profile that is valid and
/// not yet applied and of the JPEG's colour space replaces the record's APP2 markers as
/// APP2 "ICC_PROFILE" chunks). Above kMaxMultiPassPixels the optimised coding and the
/// progressive mode are left out.
///
/// `image` is `Format_RGB888` or `Format_RGBA8888`; an alpha channel is flattened
/// onto white. Thread-safe for distinct images. Throws `common::Error` with the
/// library's message when libjpeg fails.
QByteArray encodeJpeg(const QImage& image, const pages::TIOParams& params);

} // namespace output
