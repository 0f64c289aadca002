// The driver host's TWAIN service sending a memory transfer to the program: the
// service runs in this process over one end of a socket pair, the test reads the other
// end as the program would, and the simulated DSM is loaded here too, so its journal
// tells how far the source's transfer has come.

#include "TwainTestSupport.h"

#include "scan/HostProtocol.h"
#include "scan/TIETwainParams.h"
#include "scan/host/TwainService.h"
#include "scan/internal/HostChannel.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>

using namespace twain;
using namespace twaintest;

namespace {

/// Longest wait for any frame; the service sends one at least every strip.
constexpr int kFrameLimitMs = 20000;

/// An A4 grey page at 300 dpi (8.7 MB) at a scanner's pace, in strips of 64 rows.
constexpr char kScript[] = R"([Streaming Flatbed]
picture = grid
pixel_type = gray
width_mm = 210
height_mm = 297
resolution = 300
strip_rows = 64
rate = 40000000
message_delay_ms = 5
)";

class TwainStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        hostEnd = std::make_unique<scan::internal::HostChannel>(fds[0]);
        programEnd = std::make_unique<scan::internal::HostChannel>(fds[1]);
        service = std::make_unique<scan::host::TwainService>(*hostEnd, false);
        ASSERT_TRUE(sim.loadScript(kScript));
        sim.clearJournal();
    }

    void TearDown() override {
        // Whatever an assertion left unread: the service ends its transfer first.
        if (worker.joinable()) {
            service->cancel();
            while (!ended) {
                scan::internal::HostChannel::Frame frame;
                if (programEnd->receive(frame, kFrameLimitMs) !=
                    scan::internal::HostChannel::Wait::Frame) {
                    break;
                }
                ended = frame.type == quint16(scan::host::Reply::TransferEnd);
            }
            worker.join();
        }
        const std::string journal = sim.journal();
        EXPECT_EQ(journal.find("SEQERROR"), std::string::npos) << journal;
        EXPECT_EQ(sim.outstandingAllocations(), 0) << journal;
        EXPECT_EQ(sim.dsmState(), 2) << "the DSM is closed";
    }

    /// Hands the service the selected source and the panel's values, as the program's
    /// TwainOperation Put does.
    void put() {
        scan::TIETwainParams params;
        params.FillSourceList();
        const int index = params.SourceNameToIndex("Streaming Flatbed");
        ASSERT_GE(index, 0);
        ASSERT_TRUE(params.setSelectedSource(index));
        scan::TIETWSourceCaps& caps = params.Capabilities();
        caps.PixelType.setCurrentValue(TWPT_GRAY);
        caps.BitDepth.setCurrentValue(8);
        caps.XResolution.setCurrentValue(300);
        caps.YResolution.setCurrentValue(300);
        params.VisibleDialog = false;
        QByteArray state;
        {
            scan::host::Writer out(state);
            params.writeState(out);
        }
        QByteArray request;
        {
            scan::host::Writer out(request);
            out << quint8(scan::host::TwainOperation::Put) << state << QString();
        }
        scan::host::Reader in(request);
        const QByteArray answer = service->serve(in);
        scan::host::Reader reply(answer);
        bool done = false;
        reply >> done;
        ASSERT_TRUE(done);
    }

    /// The strips the source has finished a page with so far.
    int pagesTransferred() const {
        int done = 0;
        for (const JournalLine& line :
             calls(parseJournal(sim.journal()), "DAT_IMAGEMEMXFER", "MSG_GET")) {
            done += line.value("rc") == std::to_string(TWRC_XFERDONE);
        }
        return done;
    }

    Simulator& sim = Simulator::get();
    std::unique_ptr<scan::internal::HostChannel> hostEnd;
    std::unique_ptr<scan::internal::HostChannel> programEnd;
    std::unique_ptr<scan::host::TwainService> service;
    std::thread worker;
    bool ended = false;
};

/// The callback message of a TransferData frame.
wia::CallbackMessage messageOf(const scan::internal::HostChannel::Frame& frame) {
    return wia::CallbackMessage(frame.payload[0]);
}

TEST_F(TwainStreamTest, TheFirstRowsArriveWhileTheSourceStillTransfersThePage) {
    put();
    worker = std::thread([this] { service->transfer(false); });
    scan::internal::HostChannel::Frame frame;
    bool header = false;
    for (;;) {
        ASSERT_EQ(programEnd->receive(frame, kFrameLimitMs),
                  scan::internal::HostChannel::Wait::Frame);
        ASSERT_EQ(frame.type, quint16(scan::host::Reply::TransferData));
        ASSERT_GE(frame.size, scan::host::kTransferDataHead);
        const wia::CallbackMessage message = messageOf(frame);
        ASSERT_NE(message, wia::CallbackMessage::NewPage);
        header = header || message == wia::CallbackMessage::DataHeader;
        if (message == wia::CallbackMessage::Data) {
            break;
        }
    }
    EXPECT_TRUE(header);
    // While this end reads nothing more, the service can send at most what the socket
    // holds, a small part of the page: had the source finished the page, every row
    // would have been held back until then.
    EXPECT_EQ(pagesTransferred(), 0);

    int pages = 0;
    std::int64_t rowBytes = frame.size - scan::host::kTransferDataHead;
    quint8 status = 0xff;
    qint32 delivered = -1;
    while (!ended) {
        ASSERT_EQ(programEnd->receive(frame, kFrameLimitMs),
                  scan::internal::HostChannel::Wait::Frame);
        if (frame.type == quint16(scan::host::Reply::TransferEnd)) {
            ended = true;
            scan::host::Reader in(frame.bytes());
            in >> status >> delivered;
            break;
        }
        if (messageOf(frame) == wia::CallbackMessage::Data) {
            rowBytes += frame.size - scan::host::kTransferDataHead;
        }
        pages += messageOf(frame) == wia::CallbackMessage::NewPage;
    }
    worker.join();
    EXPECT_EQ(status, quint8(scan::ScanStatus::Good));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(pagesTransferred(), 1);
    // Every row once, in rows padded to 4 bytes.
    const twainsim::PageGeometry page = sheetGeometry(twainsim::Picture::Grid, 210, 297, 300);
    EXPECT_EQ(rowBytes, std::int64_t(page.width + 3) / 4 * 4 * page.height);
}

} // namespace
