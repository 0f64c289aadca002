#pragma once

#include "scan/TIEAcquireParams.h"

#include <QImage>

#include <atomic>
#include <functional>

namespace pages {
class PageList;
}

namespace scan {

/// The acquisition entry of the page list: runs the acquisition of the current
/// source and puts every delivered sheet into the list as a page the moment it
/// arrives. Lives on the user-interface thread.
class TImageEnMIO {
public:
    TImageEnMIO(pages::PageList& list, TIEAcquireParams& params);

    /// Acquires from the current source. With `AppendAtEnd` false and a current page
    /// the sheets are inserted from that page's position on, else appended. True when
    /// the acquisition succeeded; any failure or exception inside gives false, and
    /// the pages delivered before it stay in the list.
    bool Acquire(bool AppendAtEnd);

    TIEAcquireParams& AcquireParams() { return m_params; }

    /// Keep the pixel form delivered (1 bit, grey, colour); otherwise every sheet
    /// becomes 24-bit colour.
    bool NativePixelFormat = true;
    /// Stretch sheets with unequal horizontal and vertical resolution to square pixels.
    bool AutoAdjustDPI = true;

    /// Before a sheet becomes a page; setting `handled` drops the sheet.
    std::function<void(QImage& bitmap, int dpiX, int dpiY, bool& handled)> OnAcquireBitmap;
    /// After a sheet became the page at `index`.
    std::function<void(int index)> OnAfterAcquireBitmap;
    /// Progress of the current sheet, 0..100 (-1 with the bytes so far when its length
    /// is not known); 100 when the acquisition has ended.
    TIEProgressCallback OnProgress;

    /// The component's own stop request: ends a transfer at once, within a sheet (the
    /// driver gets its time limit to answer, then its host is ended). Any thread.
    void Abort() { m_params.Cancel(StopLevel::Now); }

private:
    void addSheet(const QImage& bitmap, int dpiX, int dpiY);

    pages::PageList& m_list;
    TIEAcquireParams& m_params;
    int m_insertPos = 0;
};

} // namespace scan
