#pragma once

// Identifiers and records of the image-acquisition layer. The layer is shaped like
// the Windows image-acquisition service (device manager, device list, item tree,
// properties by numeric id, banded transfer with a data callback) so the session
// above it is the same on every platform; on Linux it is implemented over SANE
// (platform/sane/) and runs in the driver host (src/scan/host/).

#include "scan/ScanStatus.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace wia {

/// Numeric property identifiers. Device properties live on the root item, the
/// others on the image item.
enum PropId : std::uint32_t {
    kPropDeviceId = 2,
    kPropVendorDescription = 3,
    kPropDeviceType = 5,
    kPropPortName = 6,
    kPropDeviceName = 7,
    kPropServerName = 8,
    kPropDriverVersion = 15,

    kPropBedWidth = 3074,  ///< thousandths of an inch
    kPropBedHeight = 3075, ///< thousandths of an inch
    kPropDocumentHandlingCapabilities = 3086,
    kPropDocumentHandlingStatus = 3087,
    kPropDocumentHandlingSelect = 3088,
    kPropPages = 3096, ///< 0: every sheet in the feeder

    kPropDepth = 4104, ///< bits per pixel
    kPropFormat = 4106,
    kPropMediaType = 4108,
    kPropChannelsPerPixel = 4109,
    kPropBitsPerChannel = 4110,
    kPropCurrentIntent = 6146,
    kPropXResolution = 6147,
    kPropYResolution = 6148,
    kPropXPosition = 6149, ///< pixels at the current resolution
    kPropYPosition = 6150,
    kPropXExtent = 6151,
    kPropYExtent = 6152,
    kPropContrast = 6155, ///< -1000 .. 1000
};

/// Bits of the document-handling properties (capabilities, status, select).
enum DocumentHandling : std::int32_t {
    kFeeder = 0x1,
    kFlatbed = 0x2,
    kDuplex = 0x4,
    kPaperDetectable = 0x20, ///< capabilities only
    kAutoAdvance = 0x200,
};
/// Bit of the document-handling status: sheets are in the feeder.
constexpr std::int32_t kFeedReady = 0x1;

/// Media types (how the transfer hands over the data).
enum MediaType : std::int32_t {
    kMediaCallback = 128,          ///< one page per transfer
    kMediaMultiPageCallback = 512, ///< every sheet of the feeder in one transfer
};

/// Current intent values.
enum Intent : std::int32_t {
    kIntentNone = 0,
    kIntentColor = 1,
    kIntentGrayscale = 2,
};

/// Device kinds; the device-type property holds the kind in its high 16 bits.
enum class DeviceKind { Scanner = 1, Camera = 2, Video = 3 };
constexpr std::int32_t deviceTypeValue(DeviceKind kind) {
    return static_cast<std::int32_t>(kind) << 16;
}

/// Transfer formats (values of the format property, written as "{...}" text).
/// These identifiers are this layer's own.
namespace format {
/// A bitmap without file header: info header, colour table, rows.
inline const QUuid kMemoryBmp{0x6a1c2e0b, 0x5d3f, 0x4b2a, 0x9e, 0x61, 0x3f,
                              0x0d,       0x8c,   0x52,   0xa1, 0x01};
/// The same with the 14-byte bitmap file header in front.
inline const QUuid kBmp{0x6a1c2e0b, 0x5d3f, 0x4b2a, 0x9e, 0x61, 0x3f, 0x0d, 0x8c, 0x52, 0xa1, 0x02};
inline const QUuid kJpeg{0x6a1c2e0b, 0x5d3f, 0x4b2a, 0x9e, 0x61, 0x3f,
                         0x0d,       0x8c,   0x52,   0xa1, 0x03};
} // namespace format

/// Kinds of item in a device's item tree (a set of these bits).
enum ItemFlag : std::uint32_t {
    kItemFree = 0,
    kItemImage = 1u << 0,
    kItemFile = 1u << 1,
    kItemFolder = 1u << 2,
    kItemRoot = 1u << 3,
    kItemAnalyze = 1u << 4,
    kItemAudio = 1u << 5,
    kItemDevice = 1u << 6,
    kItemDeleted = 1u << 7,
    kItemDisconnected = 1u << 8,
    kItemHPanorama = 1u << 9,
    kItemVPanorama = 1u << 10,
    kItemBurst = 1u << 11,
    kItemStorage = 1u << 12,
    kItemTransfer = 1u << 13,
    kItemGenerated = 1u << 14,
    kItemHasAttachments = 1u << 15,
    kItemVideo = 1u << 16,
    kItemTwainCapabilityPassThrough = 1u << 17,
    kItemRemoved = 1u << 18,
};

/// The seven properties of a device-list entry.
struct DeviceInfo {
    QString ID;   ///< SANE device name, e.g. "test:0"
    QString Name; ///< vendor, model and SANE name: "Noname frontend-tester (test:0)"
    std::int32_t DeviceType = deviceTypeValue(DeviceKind::Scanner);
    QString DriverVersion; ///< version of the SANE library
    QString PortName;      ///< the SANE backend ("test")
    QString ServerName;    ///< "local"
    QString Vendor;
    QString Model;    ///< with Vendor: finds a device again when its name has changed
    QString TypeName; ///< as the driver words it: "flatbed scanner", "virtual device"
};

/// Messages of the banded data callback.
enum class CallbackMessage {
    DataHeader,  ///< data: the 28-byte data header (see DataHeader)
    Data,        ///< data: the next band of the current page
    Status,      ///< no data; progress only
    NewPage,     ///< the current page is complete; another may follow
    Termination, ///< the transfer has ended (after the last page, a failure or a cancel)
};

/// The record sent with CallbackMessage::DataHeader, 28 bytes little-endian:
/// size, format identifier, buffer size, page count.
struct DataHeader {
    static constexpr int kSize = 28;
    std::int32_t size = kSize;
    QUuid format;
    std::int32_t bufferSize = 0; ///< expected bytes of the first page (0: unknown)
    std::int32_t pageCount = 0;  ///< 0: unknown

    QByteArray toBytes() const;
    static DataHeader fromBytes(const QByteArray& bytes);
};

/// The info header at the start of every page in the memory-bitmap format (40 bytes
/// little-endian), followed by the colour table (`colorsUsed` entries of blue, green,
/// red, 0; all 2^bitCount entries when 0 and bitCount <= 8) and the rows, each padded
/// to a multiple of 4 bytes. A negative height means the rows run top-down; a height
/// of 0 means the height was unknown when the page started (a hand scanner), and the
/// rows run top-down until the page's data ends. 24-bit pixels are blue, green, red.
struct BitmapInfoHeader {
    static constexpr int kSize = 40;
    std::int32_t size = kSize;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t planes = 1;
    std::int16_t bitCount = 0; ///< 1, 8 or 24
    std::int32_t compression = 0;
    std::int32_t sizeImage = 0; ///< bytes of the rows; 0 when unknown
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::int32_t colorsUsed = 0;
    std::int32_t colorsImportant = 0;

    QByteArray toBytes() const;
    /// Reads a header from the first kSize bytes; false when there are fewer.
    static bool fromBytes(const char* data, std::int64_t length, BitmapInfoHeader& out);
    /// Bytes of one padded row.
    std::int64_t rowBytes() const { return ((std::int64_t(width) * bitCount + 31) / 32) * 4; }
};
/// The bitmap file header in front of the BMP format: "BM", file size, 0, offset of
/// the rows (14 bytes).
constexpr int kBitmapFileHeaderSize = 14;

/// Pixels per metre for a resolution in dots per inch, and back.
std::int32_t pelsPerMeter(double dpi);
int dpiFromPelsPerMeter(std::int32_t pelsPerMeter);

/// What the receiver of a transfer asks of it while the device is silent.
enum class StopRequest {
    None,
    Cancel,  ///< stop the page in progress; the driver gets the cancel limit to answer
    Abandon, ///< stop at once, without waiting for the driver
};

/// Receives the banded transfer. Called on the thread that runs the transfer.
class DataCallback {
public:
    virtual ~DataCallback() = default;
    /// `percent` is the progress of the current page (0..100), or -1 when the page's
    /// length is not known; `offset` the position of `data` within the page (for
    /// Status, the bytes of the page received so far). Return false to cancel the
    /// transfer.
    virtual bool BandedDataCallback(CallbackMessage message, int percent, std::int64_t offset,
                                    const char* data, std::int64_t length) = 0;
    /// Asked from time to time while the transfer waits for its device, so a stop is
    /// noticed even when no data comes. Must be cheap and thread-safe.
    virtual StopRequest pollStop() { return StopRequest::None; }
};

/// Parameters of a banded transfer.
struct TransferInfo {
    std::int32_t size = 28;
    std::int32_t bufferSize = 0; ///< preferred band size; 0: 64 KiB
    /// How long the device may deliver nothing (reads that bring no data, a page that
    /// does not start) before the transfer ends with ScanStatus::DriverHung.
    std::int32_t stallLimitMs = 60000;
};

/// Outcome of a banded transfer.
struct TransferResult {
    scan::ScanStatus status = scan::ScanStatus::Good; ///< Good, Cancelled or the failure
    int pages = 0;                                    ///< pages completed
};

} // namespace wia
