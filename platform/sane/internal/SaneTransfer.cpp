#include "platform/sane/internal/SaneDevice.h"

#include "platform/sane/internal/DeviceState.h"
#include "platform/sane/internal/PageReader.h"
#include "platform/sane/internal/SaneModel.h"
#include "platform/sane/internal/SaneStatus.h"

#include <chrono>
#include <thread>

namespace wia::internal {

namespace {

constexpr int kDefaultBand = 64 * 1024;

/// Ends the device's batch. Some backends (SANE's test backend among them) stop their
/// reader thread asynchronously and can hang when cancelled before that thread has
/// delivered anything; a short pause first lets it get going.
void endBatch(SaneHandle& handle, bool startedWithoutData) {
    if (startedWithoutData) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    handle.cancel();
}

std::int32_t estimatedPageBytes(SaneHandle& handle) {
    SANE_Parameters p{};
    if (handle.parameters(&p) != SANE_STATUS_GOOD || p.lines <= 0) {
        return 0;
    }
    const std::int64_t bytes = std::int64_t(p.bytes_per_line) * p.lines;
    return bytes > 0x7fffffff ? 0 : static_cast<std::int32_t>(bytes);
}

} // namespace

TransferResult SaneDevice::bandedTransfer(const Item& item, const TransferInfo& info,
                                      DataCallback& callback) {
    TransferResult result;
    if (!(item.type & kItemImage)) {
        result.status = scan::ScanStatus::Invalid;
        return result;
    }
    commitItemProperties();
    const bool feeder =
        (currentSelect() & kFeeder) && m_state->mediaType == kMediaMultiPageCallback;
    const int wanted = feeder ? m_state->pages : 1;

    DataHeader header;
    header.format = m_state->format;
    header.bufferSize = estimatedPageBytes(*m_handle);
    header.pageCount = wanted;
    const QByteArray headerBytes = header.toBytes();
    if (!callback.BandedDataCallback(CallbackMessage::DataHeader, 0, 0, headerBytes.constData(),
                                     headerBytes.size())) {
        result.status = scan::ScanStatus::Cancelled;
        callback.BandedDataCallback(CallbackMessage::Termination, 0, 0, nullptr, 0);
        return result;
    }

    PageReader::Settings settings;
    settings.format = m_state->format;
    settings.bandSize = info.bufferSize > 0 ? info.bufferSize : kDefaultBand;
    settings.xDpi =
        m_options->number(resolutionOption(*m_options, false)).value_or(m_state->xRes);
    settings.yDpi =
        m_options->number(resolutionOption(*m_options, true)).value_or(m_state->yRes);

    bool started = false;
    bool dataFlowed = false;
    for (;;) {
        const SANE_Status status = m_handle->start();
        if (status == SANE_STATUS_NO_DOCS && feeder && result.pages > 0) {
            break; // the feeder is empty: the batch is complete
        }
        if (status != SANE_STATUS_GOOD) {
            result.status = toScanStatus(status);
            break;
        }
        started = true;
        PageReader reader(*m_handle, callback, settings);
        const scan::ScanStatus page = reader.read();
        dataFlowed = reader.dataFlowed();
        if (page != scan::ScanStatus::Good) {
            result.status = page;
            break;
        }
        ++result.pages;
        if (!callback.BandedDataCallback(CallbackMessage::NewPage, 100, 0, nullptr, 0)) {
            result.status = scan::ScanStatus::Cancelled;
            break;
        }
        if (!feeder || (wanted > 0 && result.pages >= wanted)) {
            break;
        }
    }
    endBatch(*m_handle, started && !dataFlowed);
    callback.BandedDataCallback(CallbackMessage::Termination, 100, 0, nullptr, 0);
    return result;
}

} // namespace wia::internal

namespace wia::internal {
void SaneDevice::cancel() {
    m_handle->cancel();
}
} // namespace wia::internal
