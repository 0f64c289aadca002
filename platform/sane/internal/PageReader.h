#pragma once

#include "platform/sane/internal/SaneInterface.h"
#include "scan/WiaTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace wia::internal {

/// Reads one page from a started SANE device and hands it to the data callback as
/// memory-bitmap bands: the info header and colour table with the first row, then the
/// rows top-down, each padded to 4 bytes.
///
/// SANE data is converted on the way: lineart (1 = black) keeps its bits and gets the
/// colour table {white, black}; 16-bit samples (host byte order) keep their high
/// byte; colour becomes blue, green, red; three-pass colour frames are collected and
/// interleaved after the last one; a stride wider than the pixels (SANE's
/// bytes_per_line) is dropped.
///
/// The device's parameters are checked before anything is read: a frame format, depth
/// or size it cannot be, or a line shorter than its pixels need, ends the page with
/// ScanStatus::UnsupportedFormat. A page of unknown length (a hand scanner) ends at
/// `Settings::maxPageBytes`, and its progress is told in bytes (percent -1). A read
/// that brings nothing counts against the stall limit (ScanStatus::DriverHung).
class PageReader {
public:
    struct Settings {
        QUuid format;             ///< memory bitmap or BMP
        int bandSize = 64 * 1024; ///< bytes per data message (about)
        double xDpi = 0;
        double yDpi = 0;
        /// The most a page may take in memory once decoded.
        std::int64_t maxPageBytes = std::int64_t(1) << 30;
        /// How long reads may bring nothing before the device counts as hung.
        std::chrono::milliseconds stallLimit{60000};
        /// Called after a read that brought nothing: waits a little; false when the
        /// transfer was cancelled meanwhile. Without it, nothing is waited for.
        std::function<bool(std::chrono::milliseconds)> idle;
        /// Set (from any thread) to end the page at the next read.
        const std::atomic<bool>* cancelled = nullptr;
    };

    PageReader(SaneHandle& handle, DataCallback& callback, Settings settings);

    /// Reads the page whose first frame was started. Good when the page is complete
    /// (or ended at the size limit, see truncated()), Eof when the device ended it
    /// without sending any image data, Cancelled when the callback or a cancel asked
    /// to stop, else the device's failure.
    scan::ScanStatus read();
    /// Whether any image data has come from the device for this page.
    bool dataFlowed() const { return m_dataFlowed; }
    /// Whether the page was ended at the size limit before the device had finished it
    /// (the rest of the batch cannot be read).
    bool truncated() const { return m_truncated; }

    /// Checks a frame's parameters (`first`: those of the page's first frame, for the
    /// second and third of a three-pass scan). Good or UnsupportedFormat.
    static scan::ScanStatus checkParameters(const SANE_Parameters& p, const SANE_Parameters* first,
                                            std::int64_t maxPageBytes);

private:
    enum class Layout { Gray1, Gray8, Gray16, Rgb8, Rgb16 };
    struct Frame {
        SANE_Parameters params{};
        Layout layout = Layout::Gray8;
        int plane = -1; ///< 0..2 for the frames of a three-pass scan
    };

    scan::ScanStatus readFrame(const Frame& frame);
    scan::ScanStatus readChunk(std::vector<std::uint8_t>& chunk, SANE_Int& length);
    void startHeader(std::int64_t width, std::int64_t lines, int bitCount);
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
    QByteArray m_header; ///< sent in front of the first row
    QByteArray m_band;
    std::int64_t m_offset = 0;
    std::int64_t m_expected = 0; ///< bytes SANE will send for the page; 0 when unknown
    std::int64_t m_received = 0;
    std::int64_t m_rowsOut = 0;
    std::int64_t m_maxRows = 0; ///< rows that fit into the page size limit
    bool m_dataFlowed = false;
    bool m_truncated = false;
    std::vector<std::uint8_t> m_planes[3]; ///< 8-bit samples of three-pass frames
};

} // namespace wia::internal
