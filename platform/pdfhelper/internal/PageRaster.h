#pragma once

#include "PdfHelperApi.h"
#include "internal/Document.h"
#include "internal/MuContext.h"

#include <cstdint>

namespace pdfhelper {

/// How a page becomes pixels at a size argument: the transform from page space (points,
/// y down, /Rotate applied) and the pixel rectangle, rounded outward.
struct Raster {
    fz_matrix ctm = fz_identity;
    fz_irect bbox{0, 0, 0, 0};
    double dpiX = 0; ///< resolution of the pixels on the page
    double dpiY = 0;

    std::int64_t width() const { return std::int64_t(bbox.x1) - bbox.x0; }
    std::int64_t height() const { return std::int64_t(bbox.y1) - bbox.y0; }
    /// Bytes of the RGB rendering.
    std::int64_t bytes() const { return width() * height() * 3; }
};

/// The raster of a page with `bounds` (points) at `sizeArgument`: a density in dots per
/// inch below kBoxSizeArgument, else a pixel box the page is fitted into keeping its
/// proportions. Throws FailureError: kReasonParameters for a density below 1 or a box
/// without width or height, kReasonPageFailed for a page without area.
Raster rasterFor(fz_rect bounds, std::int32_t sizeArgument, std::int32_t pageNumber);

/// Checks pages 1 .. min(count, kMaxCheckedPages) of `document` from their page boxes
/// alone: throws FailureError(kReasonPageTooLarge) with the first page whose rendering
/// at `sizeArgument` would exceed kMaxImageBytes. A page whose box cannot be read is
/// left to the page's own call. Takes the document's lock.
void checkPageSizes(CallContext& call, Document& document, std::int32_t sizeArgument);

/// The drawing of page `pageNumber` (1-based) as a display list, and the page's bounds.
/// Takes the document's lock. Throws FailureError(kReasonPageFailed).
void recordPage(CallContext& call, Document& document, std::int32_t pageNumber,
                OwnedDisplayList& list, fz_rect& bounds);

/// Renders `list` at `raster` as RGB on white, outside any document lock, and writes it
/// through `sink` in its smallest BMP form. Throws FailureError (kReasonPageFailed,
/// kReasonOutput).
void renderPage(CallContext& call, fz_display_list* list, const Raster& raster,
                std::int32_t pageNumber, const PdfHelperSink& sink);

/// Throws FailureError(kReasonPageTooLarge) when the raster exceeds kMaxImageBytes.
void checkRasterSize(const Raster& raster, std::int32_t pageNumber);

} // namespace pdfhelper
