#pragma once

#include "PdfHelperApi.h"
#include "internal/Document.h"
#include "internal/MuContext.h"

namespace pdfhelper {

/// The one image of a page that is nothing but a scanned image, and where it is drawn.
struct ScannedImage {
    fz_image* image = nullptr; ///< borrowed from the display list, which outlives this
    fz_matrix ctm = fz_identity;
};

/// Replays `list` through a device that only looks: true when the page draws exactly one
/// image, once, opaque, without a mask, at an exact quarter turn or mirror, covering
/// `pageBounds` within a point on every side, and nothing else visible (invisible text,
/// clips that keep the whole page and plain groups are allowed). Takes no document lock.
bool findScannedImage(CallContext& call, fz_display_list* list, fz_rect pageBounds,
                      ScannedImage& found);

/// Decodes the image at its own size and writes it through `sink` as the page shows it
/// (turned and mirrored by its placement), with its resolution on the page: 1-bit images
/// as 1 bit, grey ones (and colour ones whose pixels are all grey) as 8-bit grey, colour
/// ones as RGB. Returns false, with nothing
/// written, when the image cannot be taken as it is (transparency, too large to decode);
/// the caller renders the page then. Throws FailureError (kReasonOutput,
/// kReasonPageFailed).
bool writeScannedImage(CallContext& call, Document& document, const ScannedImage& found,
                       std::int32_t pageNumber, const PdfHelperSink& sink);

} // namespace pdfhelper
