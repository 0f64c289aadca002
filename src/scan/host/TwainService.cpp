/*
 * Serves the program's TWAIN requests over the host channel and streams acquired pages back as
 * TransferData frames. serve() reads an operation with the serialized parameter state, loads that
 * state unless the operation is Get, runs the operation on m_params and answers with a success
 * flag and the state afterwards. transfer() runs IETW_Acquire on the calling thread while a sender
 * thread it starts sends whole pages from a queue of at most one, so the session can go on
 * scanning. Pages streamed in strips are sent straight from the session thread, but only after
 * waitUntilSent() has let that queue drain, so frames never interleave.
 */
#include "scan/host/TwainService.h"

#include <QtEndian>

#include <algorithm>
#include <thread>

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
    // done is true only when all three fields were read whole; a truncated request runs no
    // operation but is still answered.
    bool done = in.status() == QDataStream::Ok;
    // Get leaves the parameters as they are, so its answer returns the state this service already
    // keeps.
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
        // An unknown operation number fails but still gets the current state back.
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
    // Once a send has failed, every later frame of this transfer is dropped without touching the
    // socket; transfer() clears the flag.
    if (m_channelLost) {
        return false;
    }
    // Layout written below: byte 0 the message, bytes 1–4 the percent and bytes 5–12 the offset,
    // both little-endian, so kTransferDataHead must be at least 13.
    char head[kTransferDataHead];
    head[0] = char(message);
    qToLittleEndian<qint32>(percent, head + 1);
    qToLittleEndian<qint64>(offset, head + 5);
    if (!m_channel.send(quint16(Reply::TransferData), Service::Twain,
                        QByteArray::fromRawData(head, sizeof head), data, length)) {
        // Nobody takes the rest of the batch: end it after this sheet.
        m_channelLost = true;
        m_aborting = true;
        IETW_WakeAcquisition();
        return false;
    }
    return true;
}

bool TwainService::sendHeader(const QImage& image) {
    QByteArray header;
    {
        Writer record(header);
        record << qint32(image.format()) << qint32(image.width()) << qint32(image.height())
               << qint32(image.bytesPerLine()) << image.colorTable();
    }
    return sendData(wia::CallbackMessage::DataHeader, 100, 0, header.constData(), header.size());
}

bool TwainService::sendRows(const QImage& image, int top, int rows) {
    const std::int64_t line = image.bytesPerLine();
    // For example, 4000 bytes per line gives 1048576 / 4000 = 262 rows per frame; a line wider
    // than 1 MiB still goes out one row per frame.
    const int rowsPerBand = int(std::max<std::int64_t>(1, kBandBytes / line));
    const auto* bits = reinterpret_cast<const char*>(image.constBits());
    for (int row = top; row < top + rows; row += rowsPerBand) {
        const int count = std::min(rowsPerBand, top + rows - row);
        // The offset is the byte position of the band's first row, so the program can place each
        // band in its page.
        if (!sendData(wia::CallbackMessage::Data, 100, row * line, bits + row * line,
                      count * line)) {
            return false;
        }
    }
    return true;
}

bool TwainService::sendEnd(const QRect& kept, int dpiX, int dpiY) {
    QByteArray end;
    {
        Writer record(end);
        record << qint32(kept.x()) << qint32(kept.y()) << qint32(kept.width())
               << qint32(kept.height()) << qint32(dpiX) << qint32(dpiY);
    }
    if (!sendData(wia::CallbackMessage::NewPage, 100, 0, end.constData(), end.size())) {
        return false;
    }
    // Counted only after NewPage went out; transfer() uses the count to tell a cancel from an
    // error.
    ++m_pages;
    return true;
}

void TwainService::sendPage(const Page& page) {
    const QImage& image = page.image;
    // Short-circuits: after a failed header or band no NewPage is sent, so the page is not
    // counted.
    if (sendHeader(image) && sendRows(image, 0, image.height())) {
        sendEnd(image.rect(), page.dpiX, page.dpiY);
    }
}

void TwainService::queuePage(Page page) {
    std::unique_lock<std::mutex> lock(m_pagesMutex);
    // Keeps at most one page waiting: the session blocks here until the sender has taken the
    // previous one.
    m_pagesChanged.wait(lock, [this] { return m_queue.empty(); });
    m_queue.push_back(std::move(page));
    m_pagesChanged.notify_all();
}

void TwainService::waitUntilSent() {
    std::unique_lock<std::mutex> lock(m_pagesMutex);
    m_pagesChanged.wait(lock, [this] { return m_queue.empty() && !m_sending; });
}

void TwainService::sendPages() {
    for (;;) {
        Page page;
        {
            std::unique_lock<std::mutex> lock(m_pagesMutex);
            // Clearing m_sending and notifying wakes waitUntilSent() and queuePage() waiting on
            // this page.
            m_sending = false;
            m_pagesChanged.notify_all();
            // The queue is checked before m_sessionDone, so pages queued before the session ended
            // are still sent.
            m_pagesChanged.wait(lock, [this] { return m_sessionDone || !m_queue.empty(); });
            if (m_queue.empty()) {
                return; // the session has ended and every page is out
            }
            page = std::move(m_queue.front());
            m_queue.pop_front();
            m_sending = true;
            m_pagesChanged.notify_all();
        }
        sendPage(page);
    }
}

void TwainService::streamRows(const QImage& page, int top, int rows, bool first) {
    if (first) {
        // A whole page the sender thread still has goes out before this one starts.
        waitUntilSent();
        m_rowsSent.assign(std::size_t(page.height()), false);
        m_rowsLeft = page.height();
        if (!sendHeader(page)) {
            return;
        }
    }
    // A strip outside the page is ignored, and rows of a strip that failed to send stay unmarked.
    if (top < 0 || rows <= 0 || top + rows > int(m_rowsSent.size()) || !sendRows(page, top, rows)) {
        return;
    }
    // Rows are counted once even when strips overlap, so m_rowsLeft reaches 0 only when every row
    // has gone out.
    for (int row = top; row < top + rows; ++row) {
        if (!m_rowsSent[std::size_t(row)]) {
            m_rowsSent[std::size_t(row)] = true;
            --m_rowsLeft;
        }
    }
}

void TwainService::endStreamedPage(const QImage& page, const QRect& kept, int dpiX, int dpiY) {
    // Rows no strip wrote are white in the page and still owed to the program.
    for (int row = 0; m_rowsLeft > 0 && row < int(m_rowsSent.size()); ++row) {
        if (m_rowsSent[std::size_t(row)]) {
            continue;
        }
        int end = row;
        while (end < int(m_rowsSent.size()) && !m_rowsSent[std::size_t(end)]) {
            m_rowsSent[std::size_t(end)] = true;
            --m_rowsLeft;
            ++end;
        }
        if (!sendRows(page, row, end - row)) {
            return;
        }
        // end is past the page or a sent row, so the loop's ++row skips nothing still owed.
        row = end;
    }
    sendEnd(kept, dpiX, dpiY);
}

void TwainService::transfer(bool cancelled) {
    // A cancel that arrived before the transfer started ends the acquisition at once.
    m_aborting = cancelled;
    m_channelLost = false;
    m_pages = 0;
    int lastPercent = 0;
    TwainAcquireIo io;
    io.onPage = [this](const QImage& page, int dpiX, int dpiY) {
        queuePage(Page{page, dpiX, dpiY});
    };
    // lastPercent lives on this stack frame; the callbacks are only called inside IETW_Acquire,
    // before it goes away.
    io.onProgress = [this, &lastPercent](int percent) {
        lastPercent = percent;
        sendData(wia::CallbackMessage::Status, percent, 0, nullptr, 0);
    };
    io.onWaiting = [this, &lastPercent] {
        // A waiting report repeats the last percent and marks itself with kTwainWaitingOffset in
        // the offset field.
        sendData(wia::CallbackMessage::Status, lastPercent, kTwainWaitingOffset, nullptr, 0);
    };
    io.onRows = [this](const QImage& page, int top, int rows, bool first) {
        streamRows(page, top, rows, first);
    };
    io.onRowsEnd = [this](const QImage& page, const QRect& kept, int dpiX, int dpiY) {
        endStreamedPage(page, kept, dpiX, dpiY);
    };
    io.aborting = &m_aborting;
    {
        std::lock_guard<std::mutex> lock(m_pagesMutex);
        m_queue.clear();
        m_sending = false;
        m_sessionDone = false;
    }
    m_rowsSent.clear();
    m_rowsLeft = 0;
    std::thread sender([this] { sendPages(); });
    bool acquired = false;
    try {
        acquired = IETW_Acquire(m_params, io);
    } catch (const std::exception& e) {
        m_params.log(QStringLiteral("IETW_Acquire: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    {
        std::lock_guard<std::mutex> lock(m_pagesMutex);
        m_sessionDone = true;
        m_pagesChanged.notify_all();
    }
    sender.join(); // every page is out before the end is told
    ScanStatus status = ScanStatus::Good;
    // For example, an abort before any page gives Cancelled; a failure after two pages gives
    // IoError with a count of 2.
    if (!acquired) {
        status = m_aborting && m_pages == 0 ? ScanStatus::Cancelled : ScanStatus::IoError;
    }
    // Termination goes out after every page, then TransferEnd carries the status byte and page
    // count.
    sendData(wia::CallbackMessage::Termination, 100, 0, nullptr, 0);
    QByteArray out;
    {
        Writer stream(out);
        stream << quint8(status) << qint32(m_pages);
    }
    m_channel.send(quint16(Reply::TransferEnd), Service::Twain, out);
}

void TwainService::cancel() {
    // Called from the host's main thread; the acquisition reads the flag through io.aborting.
    m_aborting = true;
    IETW_WakeAcquisition();
}

} // namespace scan::host
