/*
 * Keeps one page's working image in 24-bit colour and records each edit as an undo step. Pages
 * come in through prepareEditorEntry and toEditorImage, which turn each pixel form into RGB888.
 * They leave through fromEditorImage, which brings the image back to the recorded depth before
 * writeBack stores it in the page list. The edits check the byte limit before allocating, then
 * either throw EditError with image and stack untouched or swap in the new image and push a step.
 * Each change of the working images ends in updateReservation, so the page memory budget follows
 * the editor's bytes. A curves session runs beginCurves, any number of previewCurves, then
 * commitCurves or cancelCurves, and blocks undo meanwhile.
 */
#include "pages/ImageEditor.h"

#include "pages/FreeRotation.h"
#include "pages/ImageFileLoader.h"
#include "pages/OverWhite.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"
#include "pages/PageRotation.h"
#include "pages/internal/PageBuffer.h"
#include "pages/internal/PixelStore.h"

#include <QColor>

#include <array>
#include <cmath>
#include <cstring>

namespace pages {

namespace {

// Values outside the three named failures fall through to the generic text below the switch.
const char* failureText(EditFailure failure) {
    switch (failure) {
    case EditFailure::TooLarge:
        return "the image would pass the size limit";
    case EditFailure::Unreadable:
        return "the image's pixels cannot be read";
    case EditFailure::OutOfMemory:
        return "not enough memory for the image";
    }
    return "edit failed";
}

/// A new working-size image, or EditError when it is too large or cannot be had.
QImage newImage(QSize size, QImage::Format format) {
    // The limit is checked on the byte count before anything is allocated, so a request that is
    // too large fails as TooLarge and a failed allocation of an allowed size fails as OutOfMemory.
    if (editorImageBytes(size) > kMaxImageBytes) {
        throw EditError(EditFailure::TooLarge);
    }
    QImage image = internal::newPageImage(size.width(), size.height(), format);
    if (image.isNull()) {
        throw EditError(EditFailure::OutOfMemory);
    }
    return image;
}

void copyDensity(const QImage& from, QImage& to) {
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
}

/// The colour of a table entry laid over white.
std::array<uchar, 3> overWhite(QRgb colour) {
    const QRgb opaque = colourOverWhite(colour);
    return {uchar(qRed(opaque)), uchar(qGreen(opaque)), uchar(qBlue(opaque))};
}

/// Rows of a page image through a 256-entry table of colours (bilevel, palette, grey).
QImage throughTable(const QImage& page, const RowBands& bands) {
    // Builds a 256-entry RGB lookup once so the row loop only copies three bytes per pixel. Grey
    // pages map each value to itself in all three channels, other formats take their colour table
    // laid over white, and indices past the end of the table become black laid over white.
    std::array<std::array<uchar, 3>, 256> colours{};
    const QList<QRgb> table = page.colorTable();
    for (int i = 0; i < 256; ++i) {
        const bool grey = page.format() == QImage::Format_Grayscale8;
        colours[std::size_t(i)] = grey ? std::array<uchar, 3>{uchar(i), uchar(i), uchar(i)}
                                       : overWhite(i < table.size() ? table[i] : qRgb(0, 0, 0));
    }
    QImage out = newImage(page.size(), QImage::Format_RGB888);
    copyDensity(page, out);
    const bool bilevel = page.format() == QImage::Format_Mono;
    const uchar* in = page.constBits();
    const qsizetype inLine = page.bytesPerLine();
    uchar* bits = out.bits();
    const qsizetype outLine = out.bytesPerLine();
    const int width = page.width();
    // Each band covers rows first up to but not including last and writes only its own output
    // rows, so no two bands write the same memory.
    forEachRowBand(bands, page.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = in + y * inLine;
            uchar* t = bits + y * outLine;
            for (int x = 0; x < width; ++x, t += 3) {
                // For Format_Mono the index is one bit, read from the most significant bit of each
                // byte first: pixel x = 10 is bit 7 - 2 = 5 of byte 1.
                const int index = bilevel ? (s[x >> 3] >> (7 - (x & 7))) & 1 : s[x];
                std::memcpy(t, colours[std::size_t(index)].data(), 3);
            }
        }
    });
    return out;
}

QImage rgbaOverWhite(const QImage& page, const RowBands& bands) {
    QImage out = newImage(page.size(), QImage::Format_RGB888);
    copyDensity(page, out);
    const uchar* in = page.constBits();
    const qsizetype inLine = page.bytesPerLine();
    uchar* bits = out.bits();
    const qsizetype outLine = out.bytesPerLine();
    const int width = page.width();
    forEachRowBand(bands, page.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = in + y * inLine;
            uchar* t = bits + y * outLine;
            for (int x = 0; x < width; ++x, s += 4, t += 3) {
                // Each RGBA8888 pixel is read as R, G, B, A bytes and laid over white, which drops
                // the alpha channel.
                const auto c = overWhite(qRgba(s[0], s[1], s[2], s[3]));
                std::memcpy(t, c.data(), 3);
            }
        }
    });
    return out;
}

inline int luminance(const uchar* rgb) {
    // Integer luminance with weights in thousandths; adding 500 before dividing rounds to nearest
    // instead of truncating. Pure red (255, 0, 0) gives (76245 + 500) / 1000 = 76.
    return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000;
}

QImage toGrey(const QImage& image, const RowBands& bands) {
    QImage out = newImage(image.size(), QImage::Format_Grayscale8);
    copyDensity(image, out);
    const uchar* in = image.constBits();
    const qsizetype inLine = image.bytesPerLine();
    uchar* bits = out.bits();
    const qsizetype outLine = out.bytesPerLine();
    const int width = image.width();
    forEachRowBand(bands, image.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = in + y * inLine;
            uchar* t = bits + y * outLine;
            for (int x = 0; x < width; ++x, s += 3) {
                t[x] = uchar(luminance(s));
            }
        }
    });
    return out;
}

QImage toBilevel(const QImage& image, const RowBands& bands) {
    QImage out = newImage(image.size(), QImage::Format_Mono);
    // Index 0 is black and 1 white, so a set bit means white.
    out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    copyDensity(image, out);
    const uchar* in = image.constBits();
    const qsizetype inLine = image.bytesPerLine();
    uchar* bits = out.bits();
    const qsizetype outLine = out.bytesPerLine();
    const int width = image.width();
    forEachRowBand(bands, image.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = in + y * inLine;
            uchar* t = bits + y * outLine;
            // The row is cleared to all black first, padding bits past the width included, and
            // only pixels with luminance 128 or more get their bit set, most significant bit
            // first.
            std::memset(t, 0, std::size_t(outLine));
            for (int x = 0; x < width; ++x, s += 3) {
                if (luminance(s) >= 128) { // white is a 1 bit
                    t[x >> 3] |= uchar(0x80 >> (x & 7));
                }
            }
        }
    });
    return out;
}

} // namespace

/// One undo step: a quarter turn (nothing kept) or the image before the step, kept in
/// the page store.
struct ImageEditor::Step {
    // Non-zero only for quarter-turn steps, which keep no pixels; undo turns back by its negative.
    int turn = 0;
    // Set for image steps; undo tells the two kinds apart by whether this is set.
    std::unique_ptr<internal::PixelSlot> previous;
};

EditError::EditError(EditFailure failure)
    : common::Error(failureText(failure), {}, -1, -1, int(failure)), m_failure(failure) {}

// Palette pages leave as grey, not as palette; each form not named here, colour with alpha
// included, leaves as 24-bit colour.
EditDepth editDepthOf(PixelForm form) {
    switch (form) {
    case PixelForm::Bilevel:
        return EditDepth::Bilevel1;
    case PixelForm::Grey8:
    case PixelForm::Palette8:
        return EditDepth::Grey8;
    default:
        return EditDepth::Colour24;
    }
}

qint64 editorImageBytes(QSize size) {
    // Row bytes are width × 3 rounded up to a multiple of 4, times the height: a 5 × 2 image has
    // rows of (15 + 3) / 4 × 4 = 16 bytes, 32 bytes in all. The qint64 keeps the product from
    // overflowing int.
    return (qint64(size.width()) * 3 + 3) / 4 * 4 * size.height();
}

QImage toEditorImage(const QImage& page, const RowBands& bands) {
    if (page.isNull()) {
        throw EditError(EditFailure::Unreadable);
    }
    // Checked against the working size, not the page's own bytes, so a 1-bit page is judged by
    // what its colour copy would take.
    if (editorImageBytes(page.size()) > kMaxImageBytes) {
        throw EditError(EditFailure::TooLarge);
    }
    switch (page.format()) {
    case QImage::Format_RGB888:
        return page;
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return throughTable(page, bands);
    case QImage::Format_RGBA8888:
        return rgbaOverWhite(page, bands);
    default:
        // Other formats are first converted by Qt to RGBA8888 and then laid over white like the
        // case above.
        return rgbaOverWhite(page.convertToFormat(QImage::Format_RGBA8888), bands);
    }
}

QImage fromEditorImage(const QImage& image, EditDepth depth, const RowBands& bands) {
    switch (depth) {
    case EditDepth::Grey8:
        return toGrey(image, bands);
    case EditDepth::Bilevel1:
        return toBilevel(image, bands);
    case EditDepth::Colour24:
        break;
    }
    // Colour24 returns the working image itself, sharing its pixels.
    return image;
}

EditorEntry prepareEditorEntry(const PageRef& page, const RowBands& bands) {
    // Check the size before the pixels are read back from the cache folder.
    if (editorImageBytes(page->size()) > kMaxImageBytes) {
        throw EditError(EditFailure::TooLarge);
    }
    const QImage pixels = page->image();
    // The depth comes from the pixels actually read, not from the page's recorded parameters.
    return {page, toEditorImage(pixels, bands), editDepthOf(pixelForm(pixels))};
}

ImageEditor::ImageEditor() = default;
ImageEditor::~ImageEditor() {
    close();
}

void ImageEditor::open(EditorEntry entry) {
    // Closing first releases the previous page's steps and reservation before the new image is
    // counted.
    close();
    m_image = std::move(entry.image);
    m_page = std::move(entry.page);
    m_depth = entry.depth;
    updateReservation();
}

void ImageEditor::open(const PageRef& page, const RowBands& bands) {
    open(prepareEditorEntry(page, bands));
}

void ImageEditor::close() {
    m_steps.clear();
    m_image = QImage();
    m_curvesBase = QImage();
    m_curvesSpare = QImage();
    m_page.reset();
    m_turns = 0;
    m_curvesActive = false;
    m_depth = EditDepth::Colour24;
    updateReservation();
}

void ImageEditor::updateReservation() {
    // The working images count against the page budget, so the undo steps spill early
    // enough that the editor's memory stays within the budget plus one result.
    const qint64 bytes = m_image.sizeInBytes() + m_curvesSpare.sizeInBytes();
    // Only the difference from the last call is passed on, so a call with unchanged images changes
    // nothing, and close, with both images null, brings the reservation back to zero.
    changeReservedPageMemory(bytes - m_reserved);
    m_reserved = bytes;
}

void ImageEditor::pushStep(std::unique_ptr<Step> step) {
    m_steps.push_back(std::move(step));
    trimSteps();
}

void ImageEditor::trimSteps() {
    // Drops from the front, the oldest steps, until at most kMaxSteps remain; the 21st step pushes
    // out the first.
    while (int(m_steps.size()) > kMaxSteps) {
        m_steps.pop_front();
    }
}

void ImageEditor::pushImageStep(QImage next) {
    auto step = std::make_unique<Step>();
    // The current image goes into the page store before it is replaced, so undo can bring it back
    // byte for byte.
    step->previous = std::make_unique<internal::PixelSlot>(m_image);
    m_image = std::move(next);
    pushStep(std::move(step));
    updateReservation();
}

void ImageEditor::turn(int angle) {
    // The byte limit is checked on the turned size, with width and height swapped, before
    // rotating.
    if (editorImageBytes(m_image.size().transposed()) > kMaxImageBytes) {
        throw EditError(EditFailure::TooLarge);
    }
    QImage turned = rotatePageImage(m_image, angle);
    if (turned.isNull()) {
        throw EditError(EditFailure::OutOfMemory);
    }
    auto step = std::make_unique<Step>();
    step->turn = angle;
    m_image = std::move(turned);
    // Keeps the net count in 0..3 even for negative angles: from 0, a turn of -90 gives (0 + (-1)
    // + 4) % 4 = 3, and 180 gives 2.
    m_turns = (m_turns + angle / 90 % 4 + 4) % 4;
    pushStep(std::move(step));
    updateReservation();
}

bool ImageEditor::crop(const QRect& selection) {
    // Normalising lets a rectangle dragged up or left still count; a selection wholly outside the
    // image pushes no step.
    const QRect area = selection.normalized() & m_image.rect();
    if (area.isEmpty()) {
        return false;
    }
    QImage cropped = newImage(area.size(), QImage::Format_RGB888);
    copyDensity(m_image, cropped);
    // Each row is copied from byte offset left × 3 of the source row, three bytes per pixel.
    for (int y = 0; y < area.height(); ++y) {
        std::memcpy(cropped.scanLine(y), m_image.constScanLine(area.top() + y) + area.left() * 3,
                    std::size_t(area.width()) * 3);
    }
    pushImageStep(std::move(cropped));
    return true;
}

QImage ImageEditor::freeRotationResult(const QImage& image, double degrees, bool keepWholeImage,
                                       const RowBands& bands) {
    const QSize size = keepWholeImage ? grownRotationSize(image.size(), degrees)
                                      : croppedRotationSize(image.size(), degrees);
    // The limit is checked on the output size, which grows with the angle when the whole picture
    // is kept, before rotateFreely allocates.
    if (editorImageBytes(size) > kMaxImageBytes) {
        throw EditError(EditFailure::TooLarge);
    }
    QImage result = pages::rotateFreely(image, degrees, size, bands);
    if (result.isNull()) {
        throw EditError(EditFailure::OutOfMemory);
    }
    return result;
}

void ImageEditor::installFreeRotation(QImage result) {
    pushImageStep(std::move(result));
}

bool ImageEditor::rotateFreely(double degrees, bool keepWholeImage, const RowBands& bands) {
    // Degrees are rounded to tenths first, so small floating-point errors still hit the exact
    // cases: 360.0 and 0.04 give multiples of 3600 and change nothing, 90.04 gives 900 and a
    // quarter turn of 90, and 450 gives 4500, which passes on as 4500 / 10 % 360 = 90.
    const long tenths = std::lround(degrees * 10.0);
    if (tenths % 3600 == 0) {
        return false;
    }
    if (tenths % 900 == 0) {
        turn(int(tenths / 10 % 360));
        return true;
    }
    installFreeRotation(freeRotationResult(m_image, degrees, keepWholeImage, bands));
    return true;
}

void ImageEditor::beginCurves() {
    // A separate buffer is needed because after the first preview this image becomes the spare one
    // and is written into, while m_curvesBase must stay as it was.
    QImage working = newImage(m_image.size(), QImage::Format_RGB888);
    copyDensity(m_image, working);
    for (int y = 0; y < m_image.height(); ++y) {
        std::memcpy(working.scanLine(y), m_image.constScanLine(y),
                    std::size_t(m_image.width()) * 3);
    }
    auto step = std::make_unique<Step>();
    step->previous = std::make_unique<internal::PixelSlot>(m_image);
    m_curvesBase = m_image;
    m_image = std::move(working);
    // The oldest step is dropped only when the curves are kept (commitCurves), so a
    // cancel gives back the stack as it was.
    m_steps.push_back(std::move(step));
    m_curvesActive = true;
    updateReservation();
}

void ImageEditor::previewCurves(const ChannelTables& tables, const RowBands& bands) {
    if (!m_curvesActive) {
        return;
    }
    // Two buffers take turns: the view still shows (and shares) the last preview, so
    // writing into it would make Qt copy it first. The spare one is free again as soon
    // as the view has taken the new image.
    if (m_curvesSpare.isNull()) {
        // The spare buffer is allocated on the first preview only; later previews reuse whichever
        // buffer the swap left free.
        m_curvesSpare = newImage(m_image.size(), QImage::Format_RGB888);
        copyDensity(m_image, m_curvesSpare);
    }
    // Always computed from m_curvesBase and then swapped in, so the image just shown becomes the
    // next spare.
    applyToneTables(m_curvesBase, m_curvesSpare, tables, bands);
    std::swap(m_image, m_curvesSpare);
    updateReservation();
}

void ImageEditor::commitCurves() {
    if (!m_curvesActive) {
        return;
    }
    m_curvesActive = false;
    m_curvesBase = QImage();
    m_curvesSpare = QImage();
    // The step pushed by beginCurves may have left one step more than kMaxSteps; keeping the
    // curves drops the oldest now.
    trimSteps();
    updateReservation();
}

void ImageEditor::cancelCurves() {
    if (!m_curvesActive) {
        return;
    }
    m_curvesActive = false;
    // Takes back the unchanged base image and leaves m_curvesBase null.
    m_image = std::exchange(m_curvesBase, QImage());
    m_curvesSpare = QImage();
    // Removes the last step, the one beginCurves pushed, without reading its pixels back.
    m_steps.pop_back();
    updateReservation();
}

bool ImageEditor::undo() {
    if (!canUndo()) {
        return false;
    }
    Step& step = *m_steps.back();
    if (step.previous) {
        QImage previous = step.previous->image();
        // A step whose pixels cannot be read back throws before the pop below, so the step stays
        // on the stack.
        if (previous.isNull()) {
            throw EditError(EditFailure::Unreadable);
        }
        m_image = std::move(previous);
    } else {
        QImage back = rotatePageImage(m_image, -step.turn);
        if (back.isNull()) {
            throw EditError(EditFailure::OutOfMemory);
        }
        m_image = std::move(back);
        // Reverses the count kept by turn: from 3, undoing a -90 turn gives (3 - (-1) + 4) % 4 =
        // 0.
        m_turns = (m_turns - step.turn / 90 % 4 + 4) % 4;
    }
    m_steps.pop_back();
    updateReservation();
    return true;
}

QImage ImageEditor::resultImage(const RowBands& bands) const {
    return fromEditorImage(m_image, m_depth, bands);
}

WriteBackResult ImageEditor::writeBack(PageList& list, int tag, const QImage& pageImage) {
    const PixelForm form = pixelForm(pageImage);
    // An odd number of net quarter turns has swapped width and height, so the horizontal and
    // vertical resolutions swap with them.
    const bool swapped = m_turns % 2 == 1;
    WriteBackResult result;
    // Only tag 1 with its page still in the list (rowOf not negative) writes in place; every other
    // case appends below.
    result.row = tag == 1 && m_page ? list.rowOf(m_page.get()) : -1;
    if (result.row >= 0) {
        m_page->setImage(pageImage);
        TIOParams& params = m_page->params();
        if (swapped) {
            std::swap(params.DpiX, params.DpiY);
        }
        params.BitsPerSample = bitsPerSample(form);
        params.SamplesPerPixel = samplesPerPixel(form);
        list.imageChanged(result.row);
    } else {
        // Set only when an overwrite was asked for but its page was gone; tag 2 appends by choice.
        result.appendedInstead = tag == 1;
        TIOParams params;
        // Without a source page the new page's resolution stays at the TIOParams defaults.
        if (m_page) {
            params.DpiX = m_page->params().DpiX;
            params.DpiY = m_page->params().DpiY;
            if (swapped) {
                std::swap(params.DpiX, params.DpiY);
            }
        }
        params.BitsPerSample = bitsPerSample(form);
        params.SamplesPerPixel = samplesPerPixel(form);
        result.row = list.appendPages({std::make_shared<Page>(pageImage, params)});
        list.selectRows({result.row});
    }
    // The editor closes after writing, which frees its steps and reservation.
    close();
    return result;
}

} // namespace pages
