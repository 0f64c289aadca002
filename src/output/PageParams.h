#pragma once

#include "output/PdfSaveSettings.h"
#include "pages/Page.h"

#include <cstdint>

namespace output {

// The parameters a page's record gets before it is written, one rule per format, so
// that Save as PDF, the OCR hand-off and the command-line front write alike.

/// A length in PDF points for `pixels` at `dpi`: pixels × 72 / dpi, rounded to the
/// nearest integer with halves to the even neighbour (2505 px at 144 dpi → 1252,
/// 2507 px → 1254). A dpi below 1 gives 0, which makes the writer size the page
/// from the bitmap itself.
std::int32_t PageSizeFromPixels(std::int32_t pixels, std::int32_t dpi);

/// Writes the save settings into the parameter record of every page of `pages`:
/// Group 4 for 1-bit pages, progressive JPEG with optimised Huffman tables at the
/// settings' quality for all others, the paper size from the pixel size and the
/// page's `DpiX` (or the fallback resolution), the document texts, and the
/// thumbnail flag when asked. The pages keep these values afterwards.
void applyPdfPageParams(const pages::PageSequence& pages, const PdfSaveSettings& settings);

/// Gives every page of `pages` its TIFF compression: CCITT Group 4 for 1 bit per
/// sample, LZW for all others. The pages keep it afterwards.
void applyTiffPageParams(const pages::PageSequence& pages);

} // namespace output
