/*
 * Runs the current source's acquisition through the shared parameters and turns each delivered
 * sheet into a page at a moving insert position: Acquire fixes where the first sheet goes, and
 * addSheet inserts each sheet there and advances the position, so sheets keep their order.
 */
#include "scan/TImageEnMIO.h"

#include "pages/PageList.h"
#include "scan/SquarePixels.h"

#include <algorithm>

namespace scan {

TImageEnMIO::TImageEnMIO(pages::PageList& list, TIEAcquireParams& params)
    : m_list(list), m_params(params) {}

bool TImageEnMIO::Acquire(bool AppendAtEnd) {
    const int current = m_list.currentRow();
    // With current row 3 and AppendAtEnd false, the sheets go to 3, 4, 5 and so on; with no
    // current row (-1) or AppendAtEnd true they start at the list's count.
    m_insertPos = !AppendAtEnd && current >= 0 ? current : m_list.count();
    bool result = false;
    try {
        result = m_params.Acquire(
            [this](const QImage& bitmap, int dpiX, int dpiY) { addSheet(bitmap, dpiX, dpiY); },
            OnProgress);
    } catch (const std::exception&) {
        // Pages already inserted by addSheet are not removed.
        result = false;
    }
    if (OnProgress) {
        // Sent after success and failure alike, so a progress display always reaches its end.
        OnProgress({100, 0});
    }
    return result;
}

void TImageEnMIO::addSheet(const QImage& bitmap, int dpiX, int dpiY) {
    // The delivered form is kept unless NativePixelFormat is off.
    QImage image = NativePixelFormat ? bitmap : bitmap.convertToFormat(QImage::Format_RGB888);
    if (OnAcquireBitmap) {
        bool handled = false;
        OnAcquireBitmap(image, dpiX, dpiY, handled);
        if (handled) {
            return;
        }
    }
    // Clamped against the list as it is now, so a list that shrank between sheets still gets a
    // valid position.
    m_insertPos = std::clamp(m_insertPos, 0, m_list.count());
    pages::TIOParams params;
    // A zero resolution in either direction skips the stretch and leaves the page's resolution
    // unset.
    if (dpiX != 0 && dpiY != 0) {
        if (AutoAdjustDPI) {
            image = stretchToSquarePixels(image, dpiX, dpiY);
        }
        params.DpiX = dpiX;
        params.DpiY = dpiY;
    }
    const pages::PixelForm form = pages::pixelForm(image);
    params.BitsPerSample = pages::bitsPerSample(form);
    params.SamplesPerPixel = pages::samplesPerPixel(form);
    const int index =
        m_list.insertPages(m_insertPos, {std::make_shared<pages::Page>(std::move(image), params)});
    if (OnAfterAcquireBitmap) {
        OnAfterAcquireBitmap(index);
    }
    // Only inserted sheets move the position; a sheet dropped by OnAcquireBitmap returns earlier
    // and leaves it as it was.
    ++m_insertPos;
}

} // namespace scan
