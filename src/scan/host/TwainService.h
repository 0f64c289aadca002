#pragma once

#include "scan/HostProtocol.h"
#include "scan/TIETwainParams.h"
#include "scan/internal/HostChannel.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace scan::host {

/// The TWAIN service of the scanner driver host: keeps the program's TWAIN parameters
/// as it last sent them and the loaded DSM (TwainShared) until FreeResources or until
/// the host ends, and runs every TWAIN operation on them.
///
/// Threading: serve() and transfer() on the host's device thread; cancel() on its
/// main thread while a transfer runs.
class TwainService {
public:
    /// `virtualScanners`: the simulated DSM may be loaded when the machine has no other.
    TwainService(internal::HostChannel& channel, bool virtualScanners);
    ~TwainService();
    TwainService(const TwainService&) = delete;
    TwainService& operator=(const TwainService&) = delete;

    /// Answers a TwainOperation request (payload as HostProtocol.h lists it).
    QByteArray serve(QDataStream& in);
    /// Acquires from the selected source; pages and progress go out as TransferData
    /// frames, the end as TransferEnd. A cancel that came before counts when
    /// `cancelled` is set.
    void transfer(bool cancelled);
    /// Asks the running acquisition to end after the sheet in progress.
    void cancel();

private:
    struct Page {
        QImage image;
        int dpiX = 0;
        int dpiY = 0;
    };

    bool sendData(wia::CallbackMessage message, int percent, std::int64_t offset, const char* data,
                  std::int64_t length);
    /// DataHeader of a page of this form and size.
    bool sendHeader(const QImage& image);
    /// The rows [top, top + rows) of `image` as Data frames of whole rows.
    bool sendRows(const QImage& image, int top, int rows);
    /// NewPage with the part of the page that is the page and its resolution.
    bool sendEnd(const QRect& kept, int dpiX, int dpiY);
    void sendPage(const Page& page);
    /// Waits until the sender thread has sent every page handed to it, so that rows
    /// sent from the session's thread follow them.
    void waitUntilSent();
    /// A memory page's rows as the source transfers them (TwainAcquireIo::onRows).
    void streamRows(const QImage& page, int top, int rows, bool first);
    /// The end of a page streamed by streamRows: the rows not sent yet, then NewPage.
    void endStreamedPage(const QImage& page, const QRect& kept, int dpiX, int dpiY);
    /// Hands a page to the sender thread; waits while one page already waits there.
    void queuePage(Page page);
    /// The sender thread of one transfer: sends the queued pages in order, so the
    /// session goes on with the next image while a page travels to the program.
    void sendPages();

    internal::HostChannel& m_channel;
    TIETwainParams m_params;
    std::atomic<bool> m_aborting{false};
    /// The program is gone: the rest of a batch is dropped.
    std::atomic<bool> m_channelLost{false};
    std::atomic<int> m_pages{0};

    std::mutex m_pagesMutex;
    std::condition_variable m_pagesChanged;
    std::deque<Page> m_queue;   ///< pages not yet taken by the sender thread
    bool m_sending = false;     ///< the sender thread is sending a page
    bool m_sessionDone = false; ///< no more pages come in this transfer

    /// Rows of the streamed page sent so far (session thread only).
    std::vector<bool> m_rowsSent;
    int m_rowsLeft = 0;
};

} // namespace scan::host
