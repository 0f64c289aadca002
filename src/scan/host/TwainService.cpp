#include "scan/host/TwainService.h"

#include <QtEndian>

#include <algorithm>

namespace scan::host {

namespace {

/// Bytes of a page's rows per TransferData frame.
constexpr std::int64_t kBandBytes = std::int64_t(1) << 20;

} // namespace

TwainService::TwainService(internal::HostChannel& channel, bool virtualScanners)
    : m_channel(channel) {
    m_params.TwainShared.VirtualScanners = virtualScanners;
}

TwainService::~TwainService() = default;

QByteArray TwainService::serve(QDataStream& in) {
    quint8 operation = 0;
    QByteArray state;
    QString dsmSetting;
    in >> operation >> state >> dsmSetting;
    bool done = in.status() == QDataStream::Ok;
    if (done && TwainOperation(operation) != TwainOperation::Get) {
        m_params.TwainShared.DsmSetting = dsmSetting;
        Reader stateIn(state);
        done = m_params.readState(stateIn);
    }
    if (done) {
        switch (TwainOperation(operation)) {
        case TwainOperation::Put:
        case TwainOperation::Get:
            break;
        case TwainOperation::ListSources:
            m_params.FillSourceList();
            done = m_params.SourceListValid();
            break;
        case TwainOperation::ReadSource:
            done = m_params.GetFromScanner();
            break;
        case TwainOperation::FreeResources:
            m_params.FreeResources();
            break;
        default:
            done = false;
            break;
        }
    }
    QByteArray out;
    {
        Writer answer(out);
        QByteArray after;
        {
            Writer stateOut(after);
            m_params.writeState(stateOut);
        }
        answer << done << after;
    }
    return out;
}

bool TwainService::sendData(wia::CallbackMessage message, int percent, std::int64_t offset,
                            const char* data, std::int64_t length) {
    if (m_channelLost) {
        return false;
    }
    char head[kTransferDataHead];
    head[0] = char(message);
    qToLittleEndian<qint32>(percent, head + 1);
    qToLittleEndian<qint64>(offset, head + 5);
    m_channelLost = !m_channel.send(quint16(Reply::TransferData), Service::Twain,
                                    QByteArray::fromRawData(head, sizeof head), data, length);
    if (m_channelLost) {
        // Nobody takes the rest of the batch: end it after this sheet.
        m_aborting = true;
        IETW_WakeAcquisition();
    }
    return !m_channelLost;
}

void TwainService::sendPage(const QImage& page, int dpiX, int dpiY) {
    QByteArray header;
    {
        Writer record(header);
        record << qint32(page.format()) << qint32(page.width()) << qint32(page.height())
               << qint32(page.bytesPerLine()) << qint32(dpiX) << qint32(dpiY) << page.colorTable();
    }
    if (!sendData(wia::CallbackMessage::DataHeader, 100, 0, header.constData(), header.size())) {
        return;
    }
    const auto* bits = reinterpret_cast<const char*>(page.constBits());
    const std::int64_t total = page.sizeInBytes();
    for (std::int64_t offset = 0; offset < total; offset += kBandBytes) {
        if (!sendData(wia::CallbackMessage::Data, 100, offset, bits + offset,
                      std::min(kBandBytes, total - offset))) {
            return;
        }
    }
    if (sendData(wia::CallbackMessage::NewPage, 100, total, nullptr, 0)) {
        ++m_pages;
    }
}

void TwainService::transfer(bool cancelled) {
    m_aborting = cancelled;
    m_channelLost = false;
    m_pages = 0;
    int lastPercent = 0;
    TwainAcquireIo io;
    io.onPage = [this](const QImage& page, int dpiX, int dpiY) { sendPage(page, dpiX, dpiY); };
    io.onProgress = [this, &lastPercent](int percent) {
        lastPercent = percent;
        sendData(wia::CallbackMessage::Status, percent, 0, nullptr, 0);
    };
    io.onWaiting = [this, &lastPercent] {
        sendData(wia::CallbackMessage::Status, lastPercent, kTwainWaitingOffset, nullptr, 0);
    };
    io.aborting = &m_aborting;
    ScanStatus status = ScanStatus::Good;
    try {
        if (!IETW_Acquire(m_params, io)) {
            status = m_aborting && m_pages == 0 ? ScanStatus::Cancelled : ScanStatus::IoError;
        }
    } catch (const std::exception& e) {
        m_params.log(QStringLiteral("IETW_Acquire: %1").arg(QString::fromLocal8Bit(e.what())));
        status = ScanStatus::IoError;
    }
    sendData(wia::CallbackMessage::Termination, 100, 0, nullptr, 0);
    QByteArray out;
    {
        Writer stream(out);
        stream << quint8(status) << qint32(m_pages);
    }
    m_channel.send(quint16(Reply::TransferEnd), Service::Twain, out);
}

void TwainService::cancel() {
    m_aborting = true;
    IETW_WakeAcquisition();
}

} // namespace scan::host
