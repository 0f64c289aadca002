/*
 * Turns a page into pixels. rasterFor derives the page-to-pixel transform and pixel rectangle from
 * a size argument, and checkPageSizes uses it to refuse oversized pages from their boxes alone,
 * before anything is loaded. recordPage loads a page under the document lock into a display list
 * owned by the caller's RecordedPage, noting whether any colour occurs. renderPage then draws that
 * list without the lock into a buffer borrowed from the document and writes the smallest BMP form
 * the pixels allow.
 */
#include "internal/PageRaster.h"

#include "internal/BmpOutput.h"

#include <mupdf/pdf.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pdfhelper {

namespace {

Failure pageFailure(Reason reason, std::int32_t page, std::string text) {
    Failure f;
    f.reason = reason;
    f.page = page;
    f.text = std::move(text);
    return f;
}

} // namespace

Raster rasterFor(fz_rect bounds, std::int32_t sizeArgument, std::int32_t pageNumber) {
    const double pageW = double(bounds.x1) - bounds.x0;
    const double pageH = double(bounds.y1) - bounds.y0;
    // Written as a negated test so NaN bounds also fail here.
    if (!(pageW > 0 && pageH > 0)) {
        throw FailureError(pageFailure(kReasonPageFailed, pageNumber, "the page has no area"));
    }
    Raster r;
    // Example: 144 dpi gives scale 2, so a 612 by 792 point page becomes 1224 by 1584 pixels; the
    // rectangle is not moved to the origin, so it starts wherever the scaled bounds start.
    if (sizeArgument < kBoxSizeArgument) {
        if (sizeArgument < 1) {
            throw FailureError(pageFailure(kReasonParameters, 0, "density below 1 dpi"));
        }
        const float scale = float(sizeArgument) / 72.0f;
        r.ctm = fz_scale(scale, scale);
        r.bbox = fz_round_rect(fz_transform_rect(bounds, r.ctm));
        r.dpiX = r.dpiY = sizeArgument;
        return r;
    }
    // The box packs its width into the low 16 bits and its height into the high 16: 0x03200258 is
    // 600 wide by 800 high.
    const double boxW = double(std::uint32_t(sizeArgument) & 0xFFFFu);
    const double boxH = double(std::uint32_t(sizeArgument) >> 16);
    if (boxW < 1 || boxH < 1) {
        throw FailureError(pageFailure(kReasonParameters, 0, "pixel box without width"));
    }
    // Fitted into the box exactly: the pixel size is rounded first and the transform
    // made for it, so the rendering never spills over the box by a rounded-up pixel.
    const double fit = std::min(boxW / pageW, boxH / pageH);
    const int w = int(std::clamp(std::lround(pageW * fit), 1L, long(boxW)));
    const int h = int(std::clamp(std::lround(pageH * fit), 1L, long(boxH)));
    // The origin moves to 0,0 and each axis is scaled on its own, so the page lands exactly on w
    // by h pixels; dpiX and dpiY can therefore differ slightly.
    r.ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0),
                      fz_scale(float(w / pageW), float(h / pageH)));
    r.bbox = fz_irect{0, 0, w, h};
    r.dpiX = w * 72.0 / pageW;
    r.dpiY = h * 72.0 / pageH;
    return r;
}

void checkRasterSize(const Raster& raster, std::int32_t pageNumber) {
    // bytes() counts three bytes per pixel, so the limit also holds for the smaller grey
    // rendering; the reported size is capped to fit the int32 fields.
    if (raster.bytes() > kMaxImageBytes || raster.width() > INT32_MAX / 4) {
        Failure f = pageFailure(kReasonPageTooLarge, pageNumber, "the page is too large");
        f.width = std::int32_t(std::min<std::int64_t>(raster.width(), INT32_MAX));
        f.height = std::int32_t(std::min<std::int64_t>(raster.height(), INT32_MAX));
        throw FailureError(f);
    }
}

void checkPageSizes(CallContext& call, Document& document, std::int32_t sizeArgument) {
    fz_context* ctx = call.get();
    const auto lock = document.lock();
    pdf_document* pdf = pdf_specifics(ctx, document.doc());
    // Documents that are not PDF are not screened here.
    if (pdf == nullptr) {
        return;
    }
    const int pages = std::min(document.pageCount(), kMaxCheckedPages);
    for (int i = 0; i < pages; ++i) {
        fz_rect box = fz_empty_rect;
        fz_matrix ctm = fz_identity;
        try {
            guarded(ctx, [&] {
                pdf_obj* page = pdf_lookup_page_obj(ctx, pdf, i);
                pdf_page_obj_transform(ctx, page, &box, &ctm);
            });
        } catch (const MuError&) {
            continue;
        }
        const fz_rect bounds = fz_transform_rect(box, ctm);
        // An empty box would fail in rasterFor as a page without area, so it is left to that
        // page's own call.
        if (fz_is_empty_rect(bounds)) {
            continue;
        }
        // An invalid size argument throws kReasonParameters here, on the first page checked.
        checkRasterSize(rasterFor(bounds, sizeArgument, i + 1), i + 1);
    }
}

void recordPage(CallContext& call, Document& document, std::int32_t pageNumber,
                RecordedPage& recorded) {
    fz_context* ctx = call.get();
    const auto lock = document.lock();
    fz_document* doc = document.doc();
    // These owners live outside the guarded block, so they drop on success and after a caught
    // error alike, in reverse order: test device, list device, page.
    OwnedPage page(ctx);
    OwnedDevice listDevice(ctx);
    OwnedDevice testDevice(ctx);
    int colour = 0;
    try {
        guarded(ctx, [&] {
            page.object = fz_load_page(ctx, doc, pageNumber - 1);
            recorded.bounds = fz_bound_page(ctx, page.object);
            // Held by the caller's RecordedPage, so the list outlives this lock and can be drawn
            // later without it.
            recorded.list.object = fz_new_display_list(ctx, recorded.bounds);
            listDevice.object = fz_new_list_device(ctx, recorded.list.object);
            // Notes colour on the way into the list, at no extra pass. Threshold 0: any
            // colour that is not exactly grey counts.
            testDevice.object = fz_new_test_device(ctx, &colour, 0.0f, 0, listDevice.object);
            fz_run_page(ctx, page.object, testDevice.object, fz_identity, nullptr);
            // The test device forwards to the list device, so it is closed first.
            fz_close_device(ctx, testDevice.object);
            fz_close_device(ctx, listDevice.object);
        });
    } catch (const MuError& e) {
        throw FailureError(pageFailure(kReasonPageFailed, pageNumber, e.what()));
    }
    // Reached only on success; after a failure the recorded colour flag keeps its earlier value.
    recorded.colour = colour != 0;
}

namespace {

/// Lends a buffer of the document for the rendering and gives it back at the end.
class BufferLease {
public:
    // The destructor gives the buffer back even when rendering throws.
    BufferLease(Document& document, std::size_t bytes)
        : m_document(document), m_buffer(document.borrow(bytes)) {}
    ~BufferLease() { m_document.giveBack(std::move(m_buffer)); }
    unsigned char* data() const { return m_buffer.data(); }

private:
    Document& m_document;
    RenderBuffer m_buffer;
};

bool allBlackOrWhite(const std::uint8_t* samples, int width, int height, std::ptrdiff_t stride) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = samples + stride * y;
        std::uint8_t other = 0;
        // Branch-free per row, so the compiler can use vector instructions: a byte is 0
        // or 255 exactly when adding 1 wraps it to 1 or 0.
        for (int x = 0; x < width; ++x) {
            // Example: 0 becomes 1 and 255 wraps to 0, neither above 1, while 128 becomes 129 and
            // marks the row.
            other |= std::uint8_t(std::uint8_t(row[x] + 1) > 1);
        }
        if (other != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void renderPage(CallContext& call, Document& document, const RecordedPage& page,
                const Raster& raster, std::int32_t pageNumber, const PdfHelperSink& sink) {
    // Checked before any memory is borrowed.
    checkRasterSize(raster, pageNumber);
    fz_context* ctx = call.get();
    const int channels = page.colour ? 3 : 1;
    const std::ptrdiff_t stride = std::ptrdiff_t(raster.width()) * channels;
    BufferLease buffer(document, std::size_t(stride) * std::size_t(raster.height()));
    OwnedPixmap pixmap(ctx);
    OwnedDevice device(ctx);
    try {
        guarded(ctx, [&] {
            fz_colorspace* space = channels == 3 ? fz_device_rgb(ctx) : fz_device_gray(ctx);
            // The pixmap wraps the borrowed memory without alpha, so its rows are width times
            // channels bytes, matching stride.
            pixmap.object = fz_new_pixmap_with_bbox_and_data(ctx, space, raster.bbox, nullptr, 0,
                                                             buffer.data());
            // 255 is white in both grey and RGB.
            fz_clear_pixmap_with_value(ctx, pixmap.object, 255);
            device.object = fz_new_draw_device(ctx, fz_identity, pixmap.object);
            fz_run_display_list(ctx, page.list.get(), device.object, raster.ctm, fz_infinite_rect,
                                nullptr);
            fz_close_device(ctx, device.object);
        });
    } catch (const MuError& e) {
        throw FailureError(pageFailure(kReasonPageFailed, pageNumber, e.what()));
    }
    const std::uint8_t* samples = buffer.data();
    BmpLayout layout;
    layout.width = int(raster.width());
    layout.height = int(raster.height());
    layout.dpiX = raster.dpiX;
    layout.dpiY = raster.dpiY;
    if (channels == 3) {
        layout.form = smallestForm(samples, layout.width, layout.height, stride, 3);
    } else {
        // A grey page is written as bilevel only when every sample is exactly 0 or 255.
        layout.form = allBlackOrWhite(samples, layout.width, layout.height, stride)
                          ? BmpForm::Bilevel
                          : BmpForm::Grey;
    }
    if (!writeBmp(sink, layout, channels, [&](int y) { return samples + stride * y; })) {
        throw FailureError(pageFailure(kReasonOutput, pageNumber, "the output was refused"));
    }
}

} // namespace pdfhelper
