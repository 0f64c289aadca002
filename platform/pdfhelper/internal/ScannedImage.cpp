#include "internal/ScannedImage.h"

#include "internal/BmpOutput.h"
#include "internal/Document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pdfhelper {

namespace {

/// How far (points) the image may miss the page's edges and still cover the page.
constexpr float kCoverTolerance = 1.0f;
/// Matrix entries this small relative to the largest count as zero.
constexpr float kAxisTolerance = 1e-4f;

/// A device that records the page's images and notes anything else visible.
struct CheckDevice {
    fz_device super;
    fz_rect page;
    int images;
    int other;
    fz_image* image;
    fz_matrix ctm;
};

CheckDevice* self(fz_device* dev) {
    return reinterpret_cast<CheckDevice*>(dev);
}

bool covers(fz_rect outer, fz_rect inner) {
    return outer.x0 <= inner.x0 + kCoverTolerance && outer.y0 <= inner.y0 + kCoverTolerance &&
           outer.x1 >= inner.x1 - kCoverTolerance && outer.y1 >= inner.y1 - kCoverTolerance;
}

extern "C" {

void markFillPath(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*,
                  const float*, float, fz_color_params) {
    self(dev)->other = 1;
}
void markStrokePath(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                    fz_colorspace*, const float*, float, fz_color_params) {
    self(dev)->other = 1;
}
void checkClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                   fz_rect) {
    // A clip that keeps the whole page changes nothing (writers often clip to the page).
    if (!covers(fz_bound_path(ctx, path, nullptr, ctm), self(dev)->page)) {
        self(dev)->other = 1;
    }
}
void markClipStrokePath(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*,
                        fz_matrix, fz_rect) {
    self(dev)->other = 1;
}
void markFillText(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*,
                  const float*, float, fz_color_params) {
    self(dev)->other = 1;
}
void markStrokeText(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix,
                    fz_colorspace*, const float*, float, fz_color_params) {
    self(dev)->other = 1;
}
void markClipText(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
    self(dev)->other = 1;
}
void markClipStrokeText(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                        fz_matrix, fz_rect) {
    self(dev)->other = 1;
}
void markFillShade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    self(dev)->other = 1;
}
void noteImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
               fz_color_params) {
    CheckDevice* d = self(dev);
    if (alpha < 1.0f) {
        d->other = 1;
    }
    if (++d->images == 1) {
        d->image = fz_keep_image(ctx, image);
        d->ctm = ctm;
    }
}
void markImageMask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*,
                   float, fz_color_params) {
    self(dev)->other = 1;
}
void markClipImageMask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    self(dev)->other = 1;
}
void markBeginMask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                   fz_color_params) {
    self(dev)->other = 1;
}
void checkBeginGroup(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int knockout,
                     int blendmode, float alpha) {
    // A plain group (normal blending, opaque) over a white page draws as its content.
    if (knockout || blendmode != FZ_BLEND_NORMAL || alpha < 1.0f) {
        self(dev)->other = 1;
    }
}
int markBeginTile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    self(dev)->other = 1;
    return 0;
}
void dropCheckDevice(fz_context* ctx, fz_device* dev) {
    fz_drop_image(ctx, self(dev)->image);
}

} // extern "C"

/// Which way the image's rows and columns run on the page.
struct Orientation {
    bool swap = false;  ///< image columns run down the page (a quarter turn)
    bool flipX = false; ///< page x runs against the image's first axis
    bool flipY = false;
};

bool orientationOf(fz_matrix m, Orientation& o) {
    const float largest =
        std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
    const float tiny = largest * kAxisTolerance;
    if (std::fabs(m.b) <= tiny && std::fabs(m.c) <= tiny && std::fabs(m.a) > tiny &&
        std::fabs(m.d) > tiny) {
        o.swap = false;
        o.flipX = m.a < 0;
        o.flipY = m.d < 0;
        return true;
    }
    if (std::fabs(m.a) <= tiny && std::fabs(m.d) <= tiny && std::fabs(m.b) > tiny &&
        std::fabs(m.c) > tiny) {
        // Image x moves along page y (b), image y along page x (c).
        o.swap = true;
        o.flipX = m.c < 0;
        o.flipY = m.b < 0;
        return true;
    }
    return false;
}

/// The samples turned into the page's orientation.
std::vector<std::uint8_t> orient(const fz_pixmap* pix, const Orientation& o, int& outW, int& outH) {
    const int w = pix->w;
    const int h = pix->h;
    const int n = pix->n;
    outW = o.swap ? h : w;
    outH = o.swap ? w : h;
    std::vector<std::uint8_t> out(std::size_t(outW) * std::size_t(outH) * std::size_t(n));
    for (int y = 0; y < outH; ++y) {
        std::uint8_t* row = out.data() + std::size_t(y) * std::size_t(outW) * std::size_t(n);
        for (int x = 0; x < outW; ++x) {
            const int px = o.flipX ? outW - 1 - x : x;
            const int py = o.flipY ? outH - 1 - y : y;
            // Unswapped: page (px, py) is image (px, py); swapped: image (py, px).
            const int ix = o.swap ? py : px;
            const int iy = o.swap ? px : py;
            const std::uint8_t* in =
                pix->samples + std::ptrdiff_t(iy) * pix->stride + std::ptrdiff_t(ix) * n;
            std::copy(in, in + n, row + std::size_t(x) * std::size_t(n));
        }
    }
    return out;
}

Failure outputFailure(std::int32_t page) {
    Failure f;
    f.reason = kReasonOutput;
    f.page = page;
    f.text = "the output was refused";
    return f;
}

} // namespace

bool findScannedImage(CallContext& call, fz_display_list* list, fz_rect pageBounds,
                      ScannedImage& found) {
    fz_context* ctx = call.get();
    OwnedDevice device(ctx);
    CheckDevice* check = nullptr;
    try {
        guarded(ctx, [&] {
            check = fz_new_derived_device(ctx, CheckDevice);
            device.object = &check->super;
            check->page = pageBounds;
            check->super.fill_path = markFillPath;
            check->super.stroke_path = markStrokePath;
            check->super.clip_path = checkClipPath;
            check->super.clip_stroke_path = markClipStrokePath;
            check->super.fill_text = markFillText;
            check->super.stroke_text = markStrokeText;
            check->super.clip_text = markClipText;
            check->super.clip_stroke_text = markClipStrokeText;
            check->super.fill_shade = markFillShade;
            check->super.fill_image = noteImage;
            check->super.fill_image_mask = markImageMask;
            check->super.clip_image_mask = markClipImageMask;
            check->super.begin_mask = markBeginMask;
            check->super.begin_group = checkBeginGroup;
            check->super.begin_tile = markBeginTile;
            check->super.drop_device = dropCheckDevice;
            fz_run_display_list(ctx, list, device.object, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(ctx, device.object);
        });
    } catch (const MuError&) {
        return false;
    }
    if (check->images != 1 || check->other || check->image == nullptr) {
        return false;
    }
    const fz_image* image = check->image;
    Orientation o;
    if (image->mask != nullptr || image->imagemask || image->use_colorkey ||
        image->orientation > 1 || image->w < 1 || image->h < 1 || !orientationOf(check->ctm, o) ||
        !covers(fz_transform_rect(fz_unit_rect, check->ctm), pageBounds)) {
        return false;
    }
    found.image = check->image; // the display list keeps it alive
    found.ctm = check->ctm;
    return true;
}

namespace {

/// The image's compressed data, when its decoded samples can be read as they are: 8-bit
/// grey or RGB, or 1-bit grey (black 0), without a decode array other than the inverting
/// one of 1-bit images, in a filter MuPDF decodes as a stream (not JPEG 2000 and the
/// like). Null otherwise.
fz_compressed_buffer* rawSamples(fz_context* ctx, const fz_image* image, bool& invert) {
    fz_compressed_buffer* buffer = fz_compressed_image_buffer(ctx, const_cast<fz_image*>(image));
    if (buffer == nullptr || image->colorspace == nullptr) {
        return nullptr;
    }
    switch (buffer->params.type) {
    case FZ_IMAGE_RAW:
    case FZ_IMAGE_FAX:
    case FZ_IMAGE_FLATE:
    case FZ_IMAGE_LZW:
    case FZ_IMAGE_RLD:
    case FZ_IMAGE_JBIG2:
    case FZ_IMAGE_JPEG:
        break;
    default:
        return nullptr;
    }
    const bool grey = fz_colorspace_is_gray(ctx, image->colorspace) && image->n == 1;
    const bool rgb = fz_colorspace_is_rgb(ctx, image->colorspace) && image->n == 3;
    invert = false;
    if (image->bpc == 1 && grey) {
        if (image->use_decode) {
            if (image->decode[0] != 1.0f || image->decode[1] != 0.0f) {
                return nullptr;
            }
            invert = true;
        }
        return buffer;
    }
    return image->bpc == 8 && (grey || rgb) && !image->use_decode ? buffer : nullptr;
}

/// Writes the image from its decoded samples as they come from the decompression
/// stream: no expansion to 8 bits per sample and back, no buffer but one reused page.
/// Returns false when the stream cannot even be opened (the caller decodes otherwise).
bool writeRawSamples(CallContext& call, Document& document, fz_compressed_buffer* compressed,
                     bool invert, const fz_image* image, BmpLayout layout, std::int32_t pageNumber,
                     const PdfHelperSink& sink) {
    fz_context* ctx = call.get();
    const int channels = image->bpc == 1 ? 0 : image->n;
    const std::size_t rowBytes = channels == 0 ? std::size_t(image->w + 7) / 8
                                               : std::size_t(image->w) * std::size_t(channels);
    const std::size_t bytes = rowBytes * std::size_t(image->h);
    RenderBuffer buffer = document.borrow(bytes);
    struct GiveBack {
        Document& document;
        RenderBuffer& buffer;
        ~GiveBack() { document.giveBack(std::move(buffer)); }
    } giveBack{document, buffer};
    unsigned char* samples = buffer.data();
    fz_stream* stream = nullptr;
    std::size_t got = 0;
    try {
        guarded(ctx, [&] {
            stream = fz_open_image_decomp_stream_from_buffer(ctx, compressed, nullptr);
            fz_try(ctx) {
                got = fz_read(ctx, stream, samples, bytes);
            }
            fz_always(ctx) {
                fz_drop_stream(ctx, stream);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        });
    } catch (const MuError&) {
        return false;
    }
    // Short data is padded as MuPDF pads it when it draws the image.
    std::memset(samples + got, 0, bytes - got);
    if (invert) {
        for (std::size_t i = 0; i < bytes; ++i) {
            samples[i] = std::uint8_t(~samples[i]);
        }
    }
    layout.width = image->w;
    layout.height = image->h;
    if (channels == 0) {
        layout.form = BmpForm::Bilevel;
    } else if (channels == 1) {
        layout.form = BmpForm::Grey;
    } else {
        // A colour image whose pixels are all grey (a grey page our writer stored as a
        // colour JPEG) loses nothing as grey, and stays grey when saved again.
        layout.form =
            smallestForm(samples, image->w, image->h, std::ptrdiff_t(rowBytes), 3) == BmpForm::Rgb
                ? BmpForm::Rgb
                : BmpForm::Grey;
    }
    if (!writeBmp(sink, layout, channels,
                  [&](int y) { return samples + rowBytes * std::size_t(y); })) {
        throw FailureError(outputFailure(pageNumber));
    }
    return true;
}

} // namespace

bool writeScannedImage(CallContext& call, Document& document, const ScannedImage& found,
                       std::int32_t pageNumber, const PdfHelperSink& sink) {
    fz_context* ctx = call.get();
    fz_image* image = found.image;
    Orientation turn;
    orientationOf(found.ctm, turn);
    const fz_rect area = fz_transform_rect(fz_unit_rect, found.ctm);
    bool invert = false;
    if (!turn.swap && !turn.flipX && !turn.flipY &&
        std::int64_t(image->w) * image->h * 3 <= kMaxImageBytes) {
        if (fz_compressed_buffer* compressed = rawSamples(ctx, image, invert)) {
            BmpLayout layout;
            layout.dpiX = image->w * 72.0 / (double(area.x1) - area.x0);
            layout.dpiY = image->h * 72.0 / (double(area.y1) - area.y0);
            if (writeRawSamples(call, document, compressed, invert, image, layout, pageNumber,
                                sink)) {
                return true;
            }
        }
    }
    // Decoded at 8 bits per sample; colour may need one more copy for the turn.
    if (std::int64_t(image->w) * image->h * 4 > kMaxImageBytes) {
        return false;
    }
    OwnedPixmap decoded(ctx);
    OwnedPixmap converted(ctx);
    try {
        guarded(ctx, [&] {
            decoded.object = fz_get_unscaled_pixmap_from_image(ctx, image);
            fz_colorspace* cs = decoded.object->colorspace;
            const bool usable = cs != nullptr && !decoded.object->alpha &&
                                ((fz_colorspace_is_gray(ctx, cs) && decoded.object->n == 1) ||
                                 (fz_colorspace_is_rgb(ctx, cs) && decoded.object->n == 3));
            if (!usable && cs != nullptr && !decoded.object->alpha) {
                converted.object = fz_convert_pixmap(ctx, decoded.object, fz_device_rgb(ctx),
                                                     nullptr, nullptr, fz_default_color_params, 0);
            }
        });
    } catch (const MuError& e) {
        Failure f;
        f.reason = kReasonPageFailed;
        f.page = pageNumber;
        f.text = e.what();
        throw FailureError(f);
    }
    const fz_pixmap* pix = converted.get() != nullptr ? converted.get() : decoded.get();
    if (pix->alpha || (pix->n != 1 && pix->n != 3)) {
        return false;
    }
    Orientation o;
    orientationOf(found.ctm, o);
    const fz_rect placed = fz_transform_rect(fz_unit_rect, found.ctm);
    BmpLayout layout;
    std::vector<std::uint8_t> turned;
    const std::uint8_t* samples = pix->samples;
    std::ptrdiff_t stride = pix->stride;
    if (o.swap || o.flipX || o.flipY) {
        turned = orient(pix, o, layout.width, layout.height);
        samples = turned.data();
        stride = std::ptrdiff_t(layout.width) * pix->n;
    } else {
        layout.width = pix->w;
        layout.height = pix->h;
    }
    layout.dpiX = layout.width * 72.0 / (double(placed.x1) - placed.x0);
    layout.dpiY = layout.height * 72.0 / (double(placed.y1) - placed.y0);
    if (pix->n == 3) {
        // A colour image whose pixels are all grey (a grey page our writer stored as a
        // colour JPEG) loses nothing as grey, and stays grey when saved again.
        layout.form = smallestForm(samples, layout.width, layout.height, stride, 3) == BmpForm::Rgb
                          ? BmpForm::Rgb
                          : BmpForm::Grey;
    } else if (image->bpc == 1 &&
               smallestForm(samples, layout.width, layout.height, stride, 1) == BmpForm::Bilevel) {
        layout.form = BmpForm::Bilevel;
    } else {
        layout.form = BmpForm::Grey;
    }
    if (!writeBmp(sink, layout, pix->n, [&](int y) { return samples + stride * y; })) {
        throw FailureError(outputFailure(pageNumber));
    }
    return true;
}

} // namespace pdfhelper
