#pragma once

#include "platform/sane/internal/SaneInterface.h"
#include "scan/WiaTypes.h"

#include <cstdint>
#include <vector>

namespace wia::internal {

/// Reads one page from a started SANE device and hands it to the data callback as
/// memory-bitmap bands: the info header and colour table first, then the rows
/// top-down, each padded to 4 bytes.
///
/// SANE data is converted on the way: lineart (1 = black) keeps its bits and gets the
/// colour table {white, black}; 16-bit samples (host byte order) keep their high
/// byte; colour becomes blue, green, red; three-pass colour frames are collected and
/// interleaved after the last one; a stride wider than the pixels (SANE's
/// bytes_per_line) is dropped.
class PageReader {
public:
    struct Settings {
        QUuid format;             ///< memory bitmap or BMP
        int bandSize = 64 * 1024; ///< bytes per data message (about)
        double xDpi = 0;
        double yDpi = 0;
    };

    PageReader(SaneHandle& handle, DataCallback& callback, Settings settings);

    /// Reads the page whose first frame was started. Good when the page is complete,
    /// Cancelled when the callback asked to stop, else the device's failure.
    scan::ScanStatus read();
    /// Whether any image data has come from the device for this page.
    bool dataFlowed() const { return m_dataFlowed; }

private:
    enum class Layout { Gray1, Gray8, Gray16, Rgb8, Rgb16 };
    struct Frame {
        SANE_Parameters params{};
        Layout layout = Layout::Gray8;
    };

    scan::ScanStatus readFrame(const Frame& frame, bool planeOnly, int plane);
    scan::ScanStatus startHeader(const SANE_Parameters& params, int bitCount);
    void convertLine(const Frame& frame, const std::uint8_t* src, char* dst) const;
    bool appendRow(const char* row);
    bool flush(bool force);
    scan::ScanStatus emitPlanes();
    int percent() const;

    SaneHandle& m_handle;
    DataCallback& m_callback;
    Settings m_settings;
    std::int64_t m_rowBytes = 0;
    std::int64_t m_width = 0;
    QByteArray m_band;
    std::int64_t m_offset = 0;
    std::int64_t m_expected = 0; ///< bytes SANE will send for the page; 0 when unknown
    std::int64_t m_received = 0;
    bool m_dataFlowed = false;
    bool m_cancelled = false;
    std::vector<std::uint8_t> m_planes[3]; ///< 8-bit samples of three-pass frames
};

} // namespace wia::internal
