#include "platform/sane/internal/SaneDevice.h"

#include "pages/ImageFileLoader.h"
#include "platform/sane/internal/DeviceState.h"
#include "platform/sane/internal/PageReader.h"
#include "platform/sane/internal/SaneModel.h"
#include "platform/sane/internal/SaneStatus.h"

#include <QScopeGuard>

#include <poll.h>

namespace wia::internal {

using scan::ScanStatus;

namespace {

constexpr int kDefaultBand = 64 * 1024;
/// How long ending a batch waits for a backend that has not delivered anything yet.
constexpr int kStartLimitMs = 1000;

/// Ends the device's batch. SANE's test backend (and backends built the same way) stop
/// their reader thread asynchronously and can hang in their cancel when it comes
/// before that thread has delivered anything; the backend's select descriptor tells
/// when it has. Backends without one are cancelled at once.
void endBatch(SaneHandle& handle, bool startedWithoutData) {
    const int fd = startedWithoutData ? handle.selectFd() : -1;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, kStartLimitMs);
    }
    handle.cancel();
}

std::int32_t estimatedPageBytes(SaneHandle& handle) {
    SANE_Parameters p{};
    if (handle.parameters(&p) != SANE_STATUS_GOOD || p.lines <= 0 || p.bytes_per_line <= 0) {
        return 0;
    }
    const std::int64_t bytes = std::int64_t(p.bytes_per_line) * p.lines;
    return bytes > 0x7fffffff ? 0 : static_cast<std::int32_t>(bytes);
}

} // namespace

bool SaneDevice::idle(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_cancelMutex);
    return !m_cancelChanged.wait_for(lock, wait, [this] { return m_cancelled.load(); });
}

void SaneDevice::cancel() {
    {
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancelled = true;
    }
    m_cancelChanged.notify_all();
    if (m_transferring) {
        // SANE allows this from a second thread, to break a read that blocks.
        m_handle->cancel();
    }
}

TransferResult SaneDevice::bandedTransfer(const Item& item, const TransferInfo& info,
                                          DataCallback& callback) {
    TransferResult result;
    if (!(item.type & kItemImage)) {
        result.status = ScanStatus::Invalid;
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
        result.status = ScanStatus::Cancelled;
        callback.BandedDataCallback(CallbackMessage::Termination, 0, 0, nullptr, 0);
        return result;
    }

    PageReader::Settings settings;
    settings.format = m_state->format;
    settings.bandSize = info.bufferSize > 0 ? info.bufferSize : kDefaultBand;
    settings.xDpi = m_options->number(resolutionOption(*m_options, false)).value_or(m_state->xRes);
    settings.yDpi = m_options->number(resolutionOption(*m_options, true)).value_or(m_state->yRes);
    settings.maxPageBytes = pages::kMaxImageBytes;
    settings.stallLimit = std::chrono::milliseconds(std::max(1, info.stallLimitMs));
    settings.idle = [this](std::chrono::milliseconds wait) { return idle(wait); };
    settings.cancelled = &m_cancelled;

    {
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancelled = false;
    }
    m_transferring = true;
    bool started = false;
    bool dataFlowed = false;
    // The device's batch ends however this ends, an exception included.
    auto end = qScopeGuard([&] {
        endBatch(*m_handle, started && !dataFlowed);
        m_transferring = false;
    });
    for (;;) {
        if (m_cancelled) {
            result.status = ScanStatus::Cancelled;
            break;
        }
        const SANE_Status status = m_handle->start();
        if (status == SANE_STATUS_NO_DOCS && feeder && result.pages > 0) {
            break; // the feeder is empty: the batch is complete
        }
        if (status != SANE_STATUS_GOOD) {
            result.status = m_cancelled ? ScanStatus::Cancelled : toScanStatus(status);
            break;
        }
        started = true;
        PageReader reader(*m_handle, callback, settings);
        const ScanStatus page = reader.read();
        dataFlowed = dataFlowed || reader.dataFlowed();
        // Some backends tell of an empty feeder only when the sheet's first read finds
        // nothing: after a sheet, that is the batch's end too.
        if (feeder && result.pages > 0 && !reader.dataFlowed() &&
            (page == ScanStatus::NoDocs || page == ScanStatus::Eof)) {
            break;
        }
        if (page != ScanStatus::Good) {
            result.status = m_cancelled ? ScanStatus::Cancelled : page;
            break;
        }
        ++result.pages;
        if (!callback.BandedDataCallback(CallbackMessage::NewPage, 100, 0, nullptr, 0)) {
            result.status = ScanStatus::Cancelled;
            break;
        }
        if (reader.truncated() || !feeder || (wanted > 0 && result.pages >= wanted)) {
            break;
        }
    }
    end.dismiss();
    endBatch(*m_handle, started && !dataFlowed);
    m_transferring = false;
    callback.BandedDataCallback(CallbackMessage::Termination, 100, 0, nullptr, 0);
    return result;
}

} // namespace wia::internal
