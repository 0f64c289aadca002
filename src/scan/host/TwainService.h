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
    void sendPage(const Page& page);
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
    bool m_sessionDone = false; ///< no more pages come in this transfer
};

} // namespace scan::host
