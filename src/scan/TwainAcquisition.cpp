/*
 * Runs TWAIN acquisitions through a separate host process: each operation writes the parameter
 * state, sends it with an operation code and the configured TwainDsm setting, and reads back a
 * done flag and the host's new state. Sources are listed once and cached; select and sourceDetails
 * save the state first and put it back when reading fails, or always when reading only for
 * display. acquire sends the state with Put, runs the transfer while PageReceiver rebuilds pages
 * and posts them to the user-interface thread, then fetches the outcome with Get. Stop requests
 * reach the transfer through m_stop, which cancel only ever raises.
 */
#include "scan/TwainAcquisition.h"

#include "common/Settings.h"
#include "common/TaskRunner.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageImage.h"
#include "scan/HostConnection.h"
#include "scan/ScanStatusText.h"
#include "scan/TIEWia.h"

#include <QStringList>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace scan {

using host::Request;
using host::Service;
using host::TwainOperation;

namespace {

/// An identity's text field up to its terminating zero.
QByteArray identityText(const char* field, std::size_t size) {
    // qstrnlen is bounded by the field's size, so a field filled up to its end without a
    // terminating zero is still read within bounds.
    return QByteArray(field, qsizetype(qstrnlen(field, uint(size))));
}

/// Whether the host's session ended the acquisition without the host itself failing.
bool hostKept(ScanStatus status) {
    // These three mean the host itself is gone or failed; with any other status it still holds the
    // session and can answer a further operation.
    return status != ScanStatus::DriverCrashed && status != ScanStatus::DriverHung &&
           status != ScanStatus::NotConnected;
}

/// The page forms the host sends; anything else is refused.
bool knownPageFormat(QImage::Format format) {
    // Checked before the format is used for the depth and the allocation.
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return true;
    default:
        return false;
    }
}

} // namespace

/// Puts the pages the host sends back together on the transfer's thread, row by row as
/// they come (a memory transfer's rows while the source still transfers), and hands
/// each complete one to the user-interface thread. At most kMaxWaitingSheets pages
/// wait for that thread; before the next page is allocated the transfer waits until
/// one has been taken, so the host and its source wait too.
class TwainAcquisition::PageReceiver : public wia::DataCallback {
public:
    // The callbacks are held by reference, so they must outlive the receiver; acquire keeps both
    // on its stack.
    PageReceiver(TwainAcquisition& session, const AcquireCallbacks& callbacks)
        : m_session(session), m_callbacks(callbacks) {}

    // Set inside the blocking run before the transfer starts; deliver and reportProgress post
    // through it.
    void setTask(common::TaskContext* task) { m_task = task; }

    // A DataHeader waits for room and allocates the page, Data messages copy rows into it, NewPage
    // completes and hands it on, Status reports progress and Termination drops a page still in
    // progress; a failure in any of them makes the return value false.
    bool BandedDataCallback(wia::CallbackMessage message, int percent, std::int64_t offset,
                            const char* data, std::int64_t length) override {
        switch (message) {
        case wia::CallbackMessage::DataHeader:
            if (!waitForRoom()) {
                return false;
            }
            // When waitForRoom gives up on an abandon, false is returned without marking a decode
            // failure.
            return startPage(QByteArray(data, qsizetype(length)));
        case wia::CallbackMessage::Data:
            return takeRows(offset, data, length) ? goOn() : fail();
        case wia::CallbackMessage::NewPage:
            return endPage(QByteArray(data, qsizetype(length))) ? goOn() : fail();
        case wia::CallbackMessage::Status:
            // A status carrying host::kTwainWaitingOffset is not passed on as progress.
            if (offset != host::kTwainWaitingOffset) {
                reportProgress(percent);
            }
            return goOn();
        case wia::CallbackMessage::Termination:
            m_page = QImage(); // an unfinished page is no page
            return true;
        }
        // A message of any other kind counts as a decode failure.
        return fail();
    }

    // Abandon is passed through as it is; any other stop level, a page-end request, a failed page
    // handler or a decode failure becomes a Cancel.
    wia::StopRequest pollStop() override {
        const StopLevel level = m_session.m_stop.load();
        if (level == StopLevel::Abandon) {
            return wia::StopRequest::Abandon;
        }
        // TWAIN ends a batch only after the sheet in progress, whatever the level.
        const bool atPageEnd = m_callbacks.stopAtPageEnd && m_callbacks.stopAtPageEnd->load();
        return level != StopLevel::None || atPageEnd || m_uiFailed || m_decodeFailed
                   ? wia::StopRequest::Cancel
                   : wia::StopRequest::None;
    }

    bool decodeFailed() const { return m_decodeFailed; }
    QString uiError() const { return m_uiError; }

private:
    // The decode failure makes acquire report UnsupportedFormat, whatever status the transfer
    // itself returned.
    bool fail() {
        m_decodeFailed = true;
        m_page = QImage();
        return false;
    }

    // Once the page handler has thrown or decoding has failed, every later message returns false.
    bool goOn() { return !m_uiFailed && !m_decodeFailed; }

    /// Reads a page's header record and allocates the page, after checking that it
    /// describes a page of the program's limits.
    bool startPage(const QByteArray& header) {
        host::Reader in(header);
        qint32 format = 0;
        qint32 width = 0;
        qint32 height = 0;
        qint32 bytesPerLine = 0;
        QList<QRgb> colours;
        in >> format >> width >> height >> bytesPerLine >> colours;
        // The format number is checked against the enumeration's range before it is cast; a colour
        // table may have at most 256 entries.
        if (in.status() != QDataStream::Ok || format <= 0 || format >= QImage::NImageFormats ||
            !knownPageFormat(QImage::Format(format)) || width <= 0 || height <= 0 ||
            colours.size() > 256) {
            return fail();
        }
        const int depth = QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel();
        // Rows are rounded up to whole 32-bit words: width 1000 at 1 bit gives (1000+31)/32*4 =
        // 128 bytes, at 24 bits (24000+31)/32*4 = 3000 bytes.
        const std::int64_t line = (std::int64_t(width) * depth + 31) / 32 * 4;
        // The host's row length must equal this one, and the whole page must fit within
        // pages::kMaxImageBytes.
        if (bytesPerLine != line || line * height > pages::kMaxImageBytes) {
            return fail();
        }
        m_page = pages::newPageImage(width, height, QImage::Format(format));
        // The allocated page's stride must be the host's, because takeRows places rows by the
        // host's byte offsets.
        if (m_page.isNull() || m_page.bytesPerLine() != bytesPerLine) {
            return fail();
        }
        if (!colours.isEmpty()) {
            m_page.setColorTable(colours);
        }
        // One flag per row, so a row sent twice is counted only once toward m_rowsLeft.
        m_rowsReceived.assign(std::size_t(height), false);
        m_rowsLeft = height;
        return goOn();
    }

    /// Copies whole rows at their byte offset into the page.
    bool takeRows(std::int64_t offset, const char* data, std::int64_t length) {
        // Rows arriving before a header, or after a failure dropped the page, are refused.
        if (m_page.isNull()) {
            return false;
        }
        const std::int64_t line = m_page.bytesPerLine();
        // Offset and length must be whole rows and lie inside the page; the subtraction keeps
        // offset plus length from overflowing. With 128-byte rows and 100 rows (12800 bytes),
        // offset 12672 with length 128 passes, while length 256 is refused.
        if (offset < 0 || length <= 0 || offset % line != 0 || length % line != 0 ||
            offset > m_page.sizeInBytes() - length) {
            return false;
        }
        std::memcpy(m_page.bits() + offset, data, std::size_t(length));
        const std::int64_t first = offset / line;
        // Marks rows first through first + length / line - 1.
        for (std::int64_t row = first; row < first + length / line; ++row) {
            if (!m_rowsReceived[std::size_t(row)]) {
                m_rowsReceived[std::size_t(row)] = true;
                --m_rowsLeft;
            }
        }
        return true;
    }

    /// Ends the page when every row has come: cuts it to the part the host names and
    /// hands it on.
    bool endPage(const QByteArray& record) {
        // The record holds the kept rectangle (left, top, width, height) and then the horizontal
        // and vertical resolution.
        host::Reader in(record);
        qint32 left = 0;
        qint32 top = 0;
        qint32 width = 0;
        qint32 height = 0;
        in >> left >> top >> width >> height >> m_dpiX >> m_dpiY;
        const QRect kept(left, top, width, height);
        // A page ends only when every row has come and the kept rectangle is non-empty and lies
        // within the page.
        if (in.status() != QDataStream::Ok || m_page.isNull() || m_rowsLeft != 0 ||
            kept.isEmpty() || !m_page.rect().contains(kept)) {
            return false;
        }
        if (kept != m_page.rect()) {
            // For a page of 2550 by 3300 with kept (0, 0, 2550, 3000), the bottom 300 rows are cut
            // off.
            m_page = m_page.copy(kept);
            if (m_page.isNull()) {
                return false;
            }
        }
        // deliver moves the page out, so m_page is empty for the next header.
        deliver();
        return true;
    }

    /// Waits until fewer than kMaxWaitingSheets pages wait for the user-interface
    /// thread; false only when the acquisition is abandoned meanwhile.
    bool waitForRoom() {
        // m_waiting is shared with the posted handlers on the user-interface thread, so it is read
        // only under m_mutex.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_waiting >= kMaxWaitingSheets) {
            // Only an abandon ends the wait early; a cancel still lets the next page be received
            // once there is room.
            if (pollStop() == wia::StopRequest::Abandon) {
                return false;
            }
            // Woken when a page is taken; the time limit only lets an abandon be seen.
            m_room.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

    // The count is raised before posting, so the next waitForRoom counts this page as waiting even
    // before the user-interface thread has run the handler.
    void deliver() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_waiting;
        }
        // The page and resolutions are captured by value, because the next page's record
        // overwrites m_dpiX and m_dpiY before the handler may run.
        m_task->post([this, page = std::move(m_page), dpiX = m_dpiX, dpiY = m_dpiY]() mutable {
            // After the first exception from the page handler, later pages are dropped without
            // calling it.
            if (!m_uiFailed && m_callbacks.page) {
                try {
                    m_callbacks.page(page, dpiX, dpiY);
                } catch (const std::exception& e) {
                    // The message is kept for acquire, which throws it again once the transfer has
                    // ended.
                    m_uiError = QString::fromLocal8Bit(e.what());
                    m_uiFailed = true;
                }
            }
            page = QImage(); // the page's pixels go before more may come
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Decremented under the lock and then notified, so a transfer waiting in
                // waitForRoom wakes at once instead of at its 50 ms limit.
                --m_waiting;
            }
            m_room.notify_all();
        });
        // Leaves m_page null, so a Data or NewPage message arriving now without a header is
        // refused.
        m_page = QImage();
    }

    // Only changed percentages are posted; m_lastPercent starts at -2, so the first report is
    // posted even when it is -1.
    void reportProgress(int percent) {
        if (!m_callbacks.progress || percent == m_lastPercent) {
            return;
        }
        m_lastPercent = percent;
        m_task->post([this, percent] { m_callbacks.progress(ScanProgress{percent, 0}); });
    }

    TwainAcquisition& m_session;
    const AcquireCallbacks& m_callbacks;
    common::TaskContext* m_task = nullptr;
    QImage m_page;
    std::vector<bool> m_rowsReceived; ///< rows of m_page that have come
    std::int64_t m_rowsLeft = 0;
    qint32 m_dpiX = 0;
    qint32 m_dpiY = 0;
    int m_lastPercent = -2;
    bool m_decodeFailed = false;
    std::mutex m_mutex;
    std::condition_variable m_room;
    // Pages posted to the user-interface thread whose handler has not finished yet; guarded by
    // m_mutex.
    int m_waiting = 0;
    // Atomic because the posted handler sets it on the user-interface thread while pollStop and
    // goOn read it on the transfer's thread.
    std::atomic<bool> m_uiFailed{false};
    QString m_uiError; // written on the user-interface thread, read there afterwards
};

// Both are kept by reference and must outlive the session.
TwainAcquisition::TwainAcquisition(TIETwainParams& params, HostConnection& connection)
    : m_params(params), m_connection(connection) {}

TwainAcquisition::~TwainAcquisition() = default;

// Returns the host's done flag, so false with m_lastStatus still Good means the host answered but
// reported the operation as not done.
bool TwainAcquisition::run(std::uint8_t operation) {
    QByteArray payload;
    {
        QByteArray state;
        // Get sends an empty state, so the host's own state comes back and replaces the
        // parameters.
        if (TwainOperation(operation) != TwainOperation::Get) {
            host::Writer stateOut(state);
            m_params.writeState(stateOut);
        }
        host::Writer out(payload);
        // The payload is the operation code, the state and the TwainDsm setting, in this order.
        out << quint8(operation) << state << common::settings::TwainDsm.read();
    }
    QByteArray reply;
    ScanStatus status = ScanStatus::Good;
    // runBlockingOrThrow returns only after the call has finished, so the reply is complete when
    // it is read.
    common::runBlockingOrThrow([&](common::TaskContext&) {
        status = m_connection.call(Service::Twain, Request::TwainOperation, payload, &reply);
    });
    if (status != ScanStatus::Good) {
        m_lastStatus = status;
        return false;
    }
    host::Reader in(reply);
    bool done = false;
    QByteArray state;
    in >> done >> state;
    host::Reader stateIn(state);
    if (in.status() != QDataStream::Ok || !m_params.readState(stateIn)) {
        m_lastStatus = ScanStatus::NotConnected; // a host without the TWAIN service
        return false;
    }
    return done;
}

// m_listed is set before the listing, so a listing that fails is not tried again and leaves the
// list empty.
const std::vector<AcquireSourceEntry>& TwainAcquisition::sources() {
    if (m_listed) {
        return m_sources;
    }
    m_listed = true;
    run(quint8(TwainOperation::ListSources));
    for (const twain::TW_IDENTITY& identity : m_params.Sources()) {
        const QByteArray name = identityText(identity.ProductName, sizeof identity.ProductName);
        AcquireSourceEntry entry;
        entry.name = QString::fromLocal8Bit(name);
        // The product name serves as the id as well, so two sources with the same product name get
        // the same id.
        entry.id = entry.name;
        entry.vendor = QString::fromLocal8Bit(
            identityText(identity.Manufacturer, sizeof identity.Manufacturer));
        entry.model = QString::fromLocal8Bit(
            identityText(identity.ProductFamily, sizeof identity.ProductFamily));
        entry.type = twainDeviceType(name);
        m_sources.push_back(entry);
    }
    return m_sources;
}

// On failure m_selected stays as it was and the previous parameters are restored.
ScanStatus TwainAcquisition::select(int location) {
    if (location < 0 || location >= int(sources().size())) {
        m_lastStatus = ScanStatus::NotConnected;
        return m_lastStatus;
    }
    QByteArray previous;
    {
        host::Writer out(previous);
        m_params.writeState(out);
    }
    m_lastStatus = ScanStatus::Good;
    // The entry is set first, so CapabilitiesValid and ReadSource concern the new source; with
    // capabilities already valid, nothing is read from the host.
    m_params.setSelectedEntry(location);
    // A source that cannot be read is not taken: the previous one stays current.
    if (!m_params.CapabilitiesValid() && !run(quint8(TwainOperation::ReadSource))) {
        // The failed source's error code and text are kept across the restore, so lastErrorText
        // describes that source.
        const std::int32_t condition = m_params.LastError;
        const QByteArray text = m_params.LastErrorStr;
        host::Reader in(previous);
        m_params.readState(in);
        m_params.LastError = condition;
        m_params.LastErrorStr = text;
        // A read that only reported not done leaves the status Good, which becomes NotConnected
        // here.
        if (m_lastStatus == ScanStatus::Good) {
            m_lastStatus = ScanStatus::NotConnected;
        }
        return m_lastStatus;
    }
    m_selected = location;
    return ScanStatus::Good;
}

QString TwainAcquisition::sourceDetails(int location) {
    if (location < 0 || location >= int(sources().size())) {
        return {};
    }
    const AcquireSourceEntry& entry = m_sources[std::size_t(location)];
    // m_sources was built from Sources() in the same order, so the index picks the same source in
    // both.
    const twain::TW_IDENTITY identity = m_params.Sources()[std::size_t(location)];
    QStringList lines;
    lines << QStringLiteral("TWAIN source %1").arg(entry.name)
          << QStringLiteral("  Manufacturer: %1").arg(entry.vendor)
          << QStringLiteral("  Product family: %1").arg(entry.model)
          << QStringLiteral("  Version: %1.%2 %3")
                 .arg(identity.Version.MajorNum)
                 .arg(identity.Version.MinorNum)
                 .arg(QString::fromLocal8Bit(
                     identityText(identity.Version.Info, sizeof identity.Version.Info)))
          << QStringLiteral("  Protocol: %1.%2")
                 .arg(identity.ProtocolMajor)
                 .arg(identity.ProtocolMinor)
          << QStringLiteral("  Supported groups: 0x%1").arg(identity.SupportedGroups, 0, 16);
    // The source's capabilities, read for this only: the parameters go back as they were.
    QByteArray kept;
    {
        host::Writer out(kept);
        m_params.writeState(out);
    }
    // The status is saved and put back, so asking for details never changes lastStatus.
    const ScanStatus status = m_lastStatus;
    m_params.setSelectedEntry(location);
    const bool read = m_params.CapabilitiesValid() || run(quint8(TwainOperation::ReadSource));
    // The capabilities and error text are taken before the restore, because readState overwrites
    // them.
    const TIETWSourceCaps caps = m_params.CapabilitiesCache();
    const QByteArray failure = m_params.LastErrorStr;
    {
        host::Reader in(kept);
        m_params.readState(in);
    }
    m_lastStatus = status;
    if (!read) {
        lines << QStringLiteral("  Capabilities: not readable (%1)")
                     .arg(QString::fromLocal8Bit(failure));
        return lines.join(QLatin1Char('\n'));
    }
    // A current value of 300 with items 150, 300 and 600 gives "300 [150 300 600]", followed by
    // the range and step.
    const auto doubles = [](const TIEDoubleList& list) {
        QStringList items;
        for (double value : list.Items) {
            items << QString::number(value);
        }
        return QStringLiteral("%1 [%2] range %3..%4 step %5")
            .arg(list.CurrentValue)
            .arg(items.join(QLatin1Char(' ')))
            .arg(list.RangeMin)
            .arg(list.RangeMax)
            .arg(list.RangeStep);
    };
    const auto integers = [](const TIEIntegerList& list) {
        QStringList items;
        for (std::int32_t value : list.Items) {
            items << QString::number(value);
        }
        return QStringLiteral("%1 [%2]").arg(list.CurrentValue).arg(items.join(QLatin1Char(' ')));
    };
    const auto yesNo = [](bool value) {
        return value ? QStringLiteral("yes") : QStringLiteral("no");
    };
    lines << QStringLiteral("  Capabilities:")
          << QStringLiteral("    ICAP_XRESOLUTION: %1").arg(doubles(caps.XResolution))
          << QStringLiteral("    ICAP_YRESOLUTION: %1").arg(doubles(caps.YResolution))
          << QStringLiteral("    ICAP_PIXELTYPE: %1").arg(integers(caps.PixelType))
          << QStringLiteral("    ICAP_BITDEPTH: %1").arg(integers(caps.BitDepth))
          << QStringLiteral("    ICAP_CONTRAST: %1").arg(doubles(caps.Contrast))
          << QStringLiteral("    ICAP_PHYSICALWIDTH x HEIGHT: %1 x %2 inches")
                 .arg(caps.PhysicalWidth)
                 .arg(caps.PhysicalHeight)
          << QStringLiteral("    CAP_FEEDERENABLED: %1").arg(yesNo(caps.FeederEnabled))
          << QStringLiteral("    CAP_FEEDERLOADED: %1").arg(yesNo(caps.FeederLoaded))
          << QStringLiteral("    CAP_PAPERDETECTABLE: %1").arg(yesNo(caps.PaperDetectable))
          << QStringLiteral("    CAP_DUPLEX: %1").arg(yesNo(caps.DuplexSupported))
          << QStringLiteral("    CAP_DEVICEONLINE: %1").arg(yesNo(caps.DeviceOnline));
    return lines.join(QLatin1Char('\n'));
}

// Only the cached capabilities and the dialog flag change here; the source receives them with the
// Put at the start of acquire. This works with no source selected.
bool TwainAcquisition::setValue(PanelValue which, const QVariant& value) {
    TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    switch (which) {
    case PanelValue::VisibleDialog:
        m_params.VisibleDialog = value.toBool();
        return true;
    case PanelValue::XResolution:
        caps.XResolution.setCurrentValue(value.toDouble());
        return true;
    case PanelValue::YResolution:
        caps.YResolution.setCurrentValue(value.toDouble());
        return true;
    case PanelValue::Contrast:
        caps.Contrast.setCurrentValue(value.toDouble());
        return true;
    case PanelValue::FeederEnabled:
        caps.FeederEnabled = value.toBool();
        return true;
    case PanelValue::AutoFeed:
        caps.AutoFeed = value.toBool();
        return true;
    case PanelValue::PixelType: {
        std::int32_t type = 0;
        std::int32_t depth = 0;
        // The panel's pixel type becomes a TWAIN pixel type and bit depth, for example 16-bit grey
        // gives TWPT_GRAY with depth 16 and full colour gives TWPT_RGB with depth 24.
        switch (TIEAcquirePixelType(value.toInt())) {
        case ieapMonochrome:
            type = twain::TWPT_BW;
            depth = 1;
            break;
        case ieap8BitGrayScale:
            type = twain::TWPT_GRAY;
            depth = 8;
            break;
        case ieap16BitGrayScale:
            type = twain::TWPT_GRAY;
            depth = 16;
            break;
        case ieapFullColor:
            type = twain::TWPT_RGB;
            depth = 24;
            break;
        case ieapFullColor16:
            type = twain::TWPT_RGB;
            depth = 48;
            break;
        default:
            return false; // the source's own pixel type stays
        }
        caps.PixelType.setCurrentValue(type);
        caps.BitDepth.setCurrentValue(depth);
        return true;
    }
    case PanelValue::DuplexEnabled:
        caps.DuplexEnabled = value.toBool();
        return true;
    case PanelValue::AcquireFrameEnabled:
        caps.AcquireFrameEnabled = value.toBool();
        return true;
    case PanelValue::FrameLeft:
    case PanelValue::FrameTop:
    case PanelValue::FrameRight:
    case PanelValue::FrameBottom:
        // The entry is the value's distance from PanelValue::FrameLeft in the enumeration.
        caps.AcquireFrame[std::size_t(int(which) - int(PanelValue::FrameLeft))] = value.toDouble();
        return true;
    default:
        return false;
    }
}

// Values exist only for a selected source whose capabilities have been read.
std::optional<QVariant> TwainAcquisition::value(PanelValue which) {
    if (m_selected < 0 || !m_params.CapabilitiesValid()) {
        return std::nullopt;
    }
    const TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    switch (which) {
    case PanelValue::XResolution:
        return caps.XResolution.CurrentValue;
    case PanelValue::YResolution:
        return caps.YResolution.CurrentValue;
    case PanelValue::FeederEnabled:
        return caps.FeederEnabled;
    case PanelValue::FeederLoaded:
        return caps.FeederLoaded;
    case PanelValue::PaperDetectable:
        return caps.PaperDetectable;
    default:
        return std::nullopt;
    }
}

bool TwainAcquisition::acquire(const AcquireCallbacks& callbacks) {
    // Cleared at the start, so a stop from an earlier acquisition does not carry over.
    m_stop = StopLevel::None;
    m_lastStatus = ScanStatus::Good;
    if (m_selected < 0) {
        m_lastStatus = ScanStatus::NotConnected;
        return false;
    }
    // Put sends the current parameters, with the panel's edits, to the host before the transfer.
    if (!run(quint8(TwainOperation::Put))) {
        if (m_lastStatus == ScanStatus::Good) {
            m_lastStatus = ScanStatus::NotConnected;
        }
        return false;
    }
    PageReceiver receiver(*this, callbacks);
    wia::TransferResult result;
    const std::atomic<bool> noCancel{false}; // stops come through the receiver's pollStop
    common::runBlockingOrThrow([&](common::TaskContext& task) {
        receiver.setTask(&task);
        result = m_connection.transfer(Service::Twain, 0, wia::TransferInfo{}, receiver, noCancel);
    });
    // The host's session has the outcome's text and the source's settings.
    if (hostKept(result.status) && m_stop.load() != StopLevel::Abandon) {
        // The reply refreshes the parameters, including LastErrorStr for lastErrorText; its done
        // flag is not used.
        run(quint8(TwainOperation::Get));
    }
    // A page-handler exception outranks every other outcome; it is thrown again only after Get, so
    // the parameters are already up to date.
    if (!receiver.uiError().isEmpty()) {
        m_lastStatus = ScanStatus::Cancelled;
        throw std::runtime_error(receiver.uiError().toStdString());
    }
    // A decode failure outranks the transfer's own status.
    if (receiver.decodeFailed()) {
        m_lastStatus = ScanStatus::UnsupportedFormat;
        return false;
    }
    m_lastStatus = result.status;
    return result.status == ScanStatus::Good;
}

// The level only rises: once Now has been asked for, a later request for a lower level leaves it
// unchanged. A failed compare-exchange reloads current, and the loop stops as soon as the stored
// level is at least the requested one.
void TwainAcquisition::cancel(StopLevel level) {
    StopLevel current = m_stop.load();
    while (level > current && !m_stop.compare_exchange_weak(current, level)) {
    }
}

// Driver crashes, hangs and unsupported formats get the program's own text; otherwise the source's
// text is used, falling back to the program's text for NotConnected when the source gave none.
QString TwainAcquisition::lastErrorText() const {
    switch (m_lastStatus) {
    case ScanStatus::DriverCrashed:
    case ScanStatus::DriverHung:
    case ScanStatus::UnsupportedFormat:
        return deviceStatusText(m_lastStatus);
    default:
        break;
    }
    if (m_params.LastErrorStr.isEmpty() && m_lastStatus == ScanStatus::NotConnected) {
        return deviceStatusText(m_lastStatus);
    }
    return QString::fromLocal8Bit(m_params.LastErrorStr);
}

// Its result is not checked; a failure still sets m_lastStatus as in every run.
void TwainAcquisition::freeResources() {
    run(quint8(TwainOperation::FreeResources));
}

} // namespace scan
