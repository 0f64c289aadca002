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

/// A page's drawing, recorded once under the document's lock and drawn outside it.
struct RecordedPage {
    explicit RecordedPage(fz_context* ctx) : list(ctx) {}
    OwnedDisplayList list;
    fz_rect bounds = fz_empty_rect;
    /// Something on the page has a colour that is not grey (or an image or shading in a
    /// colour space): only then can its rendering have pixels that are not grey.
    bool colour = true;
};

/// Records page `pageNumber` (1-based). Takes the document's lock. Throws
/// FailureError(kReasonPageFailed).
void recordPage(CallContext& call, Document& document, std::int32_t pageNumber, RecordedPage& page);

/// Renders the page at `raster` on white, outside any document lock, and writes it
/// through `sink` in its smallest BMP form (pages without colour are drawn in grey at
/// once). Throws FailureError (kReasonPageTooLarge, kReasonPageFailed, kReasonOutput).
void renderPage(CallContext& call, Document& document, const RecordedPage& page,
                const Raster& raster, std::int32_t pageNumber, const PdfHelperSink& sink);

/// Throws FailureError(kReasonPageTooLarge) when the raster exceeds kMaxImageBytes.
void checkRasterSize(const Raster& raster, std::int32_t pageNumber);

} // namespace pdfhelper
