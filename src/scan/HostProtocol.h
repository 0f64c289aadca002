#pragma once

// The protocol between the programs and the scanner driver host (`folionix-scanner`).
//
// The host is a child process joined to its parent by one private stream socket
// (descriptor 3 in the host); nobody else can connect. Both sides send frames:
//
//     u32 length   bytes after this field (type, service and payload)
//     u16 type     a Request (program to host) or a Reply (host to program)
//     u8  service  which driver family the frame is for (Service)
//     ...          payload
//
// all little-endian. Requests are answered in order, one at a time: every request
// gets exactly one Result, except Transfer, which gets TransferData frames (one per
// data-callback message, image bands as raw bytes) and then one TransferEnd, Cancel,
// which gets no answer of its own (the running transfer ends instead), and
// CloseDevice, which gets none either (a program that lets a device go does not wait).
// Control payloads are QDataStream (version Qt_6_4) records, listed at each request.
// A frame that cannot be read ends the connection; the program then counts the
// host as crashed and starts a fresh one for the next use.

#include "scan/DeviceOptions.h"
#include "scan/ScanStatus.h"
#include "scan/WiaTypes.h"

#include <QByteArray>
#include <QDataStream>

#include <cstdint>

namespace scan::host {

/// Changes whenever a frame's meaning changes; the host refuses another version.
constexpr std::uint32_t kProtocolVersion = 2;
/// Frames longer than this are refused by both sides.
constexpr std::uint32_t kMaxFrameBytes = std::uint32_t(64) << 20;
/// Bytes before a frame's payload: length, type and service.
constexpr int kFrameHeaderBytes = 7;

/// Driver families the host serves. A new family (TWAIN) adds its service here and
/// its handler in the host (HostServer::addService).
enum class Service : std::uint8_t {
    Host = 0, ///< the host itself (Hello)
    Wia = 1,  ///< the image-acquisition layer (devices by numeric property id)
    /// The TWAIN session (the DSM and its sources). Transfer (handle unused) acquires
    /// from the selected source of the state sent last; see TwainOperation.
    Twain = 2,
};

/// Program to host. Payloads (QDataStream):
enum class Request : std::uint16_t {
    Hello = 1,            ///< u32 version → Result: u32 version, i64 host process id
    ListDevices = 2,      ///< - → Result: QList<DeviceInfo>
    OpenDevice = 3,       ///< QString id → Result: u8 status, u32 handle, DeviceInfo
    CloseDevice = 4,      ///< u32 handle → Result: -
    ReadProperty = 5,     ///< u32 handle, bool root, u32 id → Result: bool has, QVariant
    WriteProperty = 6,    ///< u32 handle, bool root, u32 id, QVariant → Result: bool taken
    SyncFromDevice = 7,   ///< u32 handle → Result: -
    CommitProperties = 8, ///< u32 handle → Result: -
    GetOptions = 9,       ///< u32 handle → Result: QByteArray domain, QList<DeviceOption>
    SetOption = 10,       ///< u32 handle, i32 index, u8 OptionWrite, QVariant → Result:
                          ///< bool taken, QList<DeviceOption>
    /// u32 handle, i32 buffer size, u32 serial, i32 stall limit (ms) → TransferData...,
    /// TransferEnd
    Transfer = 11,
    /// u32 serial → (the transfer with this serial ends). A Cancel can overtake the
    /// start of its transfer or cross its end; the serial keeps it to its own.
    Cancel = 12,
    /// TWAIN only: u8 TwainOperation, QByteArray state (TIETwainParams::writeState),
    /// QString the setting TwainDsm → Result: bool done, QByteArray state
    TwainOperation = 13,
};

/// What a TwainOperation request runs in the host on the state it brings. The host
/// keeps the state (and the loaded DSM) between requests.
enum class TwainOperation : std::uint8_t {
    Put = 0,           ///< only takes the state (before a Transfer)
    Get = 1,           ///< only answers the state (after a Transfer)
    ListSources = 2,   ///< builds the source list again
    ReadSource = 3,    ///< reads the selected source's capabilities
    FreeResources = 4, ///< unloads the DSM
};

/// The TWAIN acquisition's TransferData frames: DataHeader starts a page (a record of
/// QDataStream: i32 QImage::Format, i32 width, i32 height, i32 bytes per line,
/// QList<QRgb> colour table); Data frames carry whole rows at their byte offset, in
/// any order and a row possibly more than once (a memory transfer's rows go out as the
/// source's strips arrive); NewPage ends the page once every row has come (a record:
/// i32 left, top, width, height of the part that is the page, i32 dots per inch
/// across and down). A DataHeader or the transfer's end before NewPage drops the page
/// begun. Status with offset -1 says the source is waiting (its own dialog is open)
/// and is no progress.
constexpr std::int64_t kTwainWaitingOffset = -1;

/// Host to program.
enum class Reply : std::uint16_t {
    Result = 100,       ///< the answer to a request (payload as listed there)
    TransferData = 101, ///< u8 message, i32 percent, i64 offset, raw bytes (not QDataStream)
    TransferEnd = 102,  ///< u8 status, i32 pages
};

/// How SetOption writes.
enum class OptionWrite : std::uint8_t { Value = 0, Automatic = 1, Press = 2 };

/// The fixed part of a TransferData payload, before the band's bytes.
constexpr int kTransferDataHead = 1 + 4 + 8;

/// A QDataStream over `bytes` with this protocol's settings.
class Writer : public QDataStream {
public:
    explicit Writer(QByteArray& bytes);
};
class Reader : public QDataStream {
public:
    explicit Reader(const QByteArray& bytes);
};

/// Checks a status number that arrived in a frame.
bool readStatus(QDataStream& in, ScanStatus& out);

} // namespace scan::host

QDataStream& operator<<(QDataStream& out, const wia::DeviceInfo& info);
QDataStream& operator>>(QDataStream& in, wia::DeviceInfo& info);
QDataStream& operator<<(QDataStream& out, const wia::DeviceOption& option);
QDataStream& operator>>(QDataStream& in, wia::DeviceOption& option);
