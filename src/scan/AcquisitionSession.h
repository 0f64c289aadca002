#pragma once

#include "scan/DeviceOptions.h"
#include "scan/ScanStatus.h"
#include "scan/TIEAcquireSource.h"

#include <QImage>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace scan {

enum TIEAcquirePixelType {
    ieapMonochrome = 0,
    ieap8BitGrayScale = 1,
    ieap16BitGrayScale = 2,
    ieapFullColor = 3,
    ieapFullColor16 = 4,
    ieapOther = 5,
};

/// A delivered page, on the thread that runs the acquisition: the bitmap and its
/// resolution (0 when unknown). An exception thrown here ends the acquisition with
/// false; the pages delivered before stay where they went.
using TIEMultiPageCallback = std::function<void(const QImage& bitmap, int dpiX, int dpiY)>;

/// Progress of the sheet being transferred, on the thread that runs the acquisition:
/// `percent` 0..100, or -1 when the sheet's length is not known (a hand scanner); then
/// `bytes` tells how much of it has arrived.
struct ScanProgress {
    int percent = 0;
    std::int64_t bytes = 0;
};
using TIEProgressCallback = std::function<void(const ScanProgress& progress)>;

/// The values of the scan panel that an acquisition interface takes, named after the
/// members of TIEAcquireParams that carry them. Values are bool, int or double as
/// noted.
enum class PanelValue {
    VisibleDialog,       ///< bool: the device's own dialog before the transfer
    XResolution,         ///< double, dots per inch
    YResolution,         ///< double, dots per inch
    Contrast,            ///< double, -1000 .. 1000
    FeederEnabled,       ///< bool
    AutoFeed,            ///< bool
    PixelType,           ///< int, a TIEAcquirePixelType
    DuplexEnabled,       ///< bool
    AcquireFrameEnabled, ///< bool
    FrameLeft,           ///< double, inches (the frame by index 0)
    FrameTop,            ///< double, inches (1)
    FrameRight,          ///< double, inches (2)
    FrameBottom,         ///< double, inches (3)
    PaperSize,           ///< int, the entry of paperSizeNames() (after the resolution)
    FeederLoaded,        ///< bool, read only
    PaperDetectable,     ///< bool, read only
};

/// One source of an acquisition interface, as its list gives it.
struct AcquireSourceEntry {
    QString name;   ///< shown to the user: vendor, model and ID
    QString id;     ///< the interface's own name of the device ("test:0")
    QString vendor; ///< with `model`: finds the device again when its ID has changed
    QString model;
    TIEAcquireDeviceType type = ieadUnknown;
};

/// How hard a running acquisition is asked to stop.
enum class StopLevel {
    None,
    AtPageEnd, ///< after the sheet being transferred; it is kept
    Now,       ///< within the sheet; the driver gets a time limit to answer, then its host ends
    Abandon,   ///< at once, without waiting for the driver
};

/// What an acquisition calls back, on the thread that runs it.
struct AcquireCallbacks {
    TIEMultiPageCallback page;
    TIEProgressCallback progress;
    /// Also read: a stop after the sheet being transferred (TIEAcquireParams::Aborting).
    const std::atomic<bool>* stopAtPageEnd = nullptr;
};

/// One acquisition interface (the image-acquisition session TIEWia; the TWAIN session
/// next), as TIEAcquireParams drives it: listing, selecting, the panel's values,
/// acquiring with pages and progress as they come, and stopping. TIEAcquireParams
/// asks the session of the current source's interface and no other.
///
/// The drivers behind a session run in the scanner driver host (`folionix-scanner`,
/// src/scan/host/): a driver that crashes or hangs ends the acquisition with
/// ScanStatus::DriverCrashed or DriverHung, and the next use starts a fresh host.
///
/// Threading: all calls on the user-interface thread, except cancel() (any thread).
/// Calls that wait for a device keep that thread's events flowing.
class AcquisitionSession {
public:
    virtual ~AcquisitionSession() = default;

    /// The interface this session serves.
    virtual TIEAcquireApi api() const = 0;

    /// The sources of this interface; a source's Location is its index here. Read on
    /// first use and kept: devices that appear later are offered after the next start.
    virtual const std::vector<AcquireSourceEntry>& sources() = 0;
    /// Makes the source at `location` current: it is opened first and only then the
    /// previous one is let go, so on failure the previous one stays current. Returns
    /// Good or why it failed.
    virtual ScanStatus select(int location) = 0;
    /// The current source's location, or -1.
    virtual int selected() const = 0;
    /// The source at `location` and its own options as text for a bug report (opened
    /// for that only; the current source stays as it is).
    virtual QString sourceDetails(int location) = 0;

    /// Takes a panel value for the current source (some interfaces write it to the
    /// device at once, in the order they come). False when it does not apply.
    virtual bool setValue(PanelValue which, const QVariant& value) = 0;
    /// A panel value as the current source holds it; empty when it has none.
    virtual std::optional<QVariant> value(PanelValue which) = 0;

    /// Acquires from the current source. Pages and progress arrive through
    /// `callbacks` as they come. True when the acquisition succeeded, or a stop after
    /// at least one sheet ended it; false otherwise (see lastStatus()).
    virtual bool acquire(const AcquireCallbacks& callbacks) = 0;
    /// Asks a running acquisition to stop; a higher level overrides a lower one. Any
    /// thread. Cleared when the next acquisition starts.
    virtual void cancel(StopLevel level) = 0;
    /// Why the last select() or acquire() failed (Good when it did not).
    virtual ScanStatus lastStatus() const = 0;
    /// The same in words for the user (for TWAIN: the text of the last failed
    /// operation, which may stem from an earlier job).
    virtual QString lastErrorText() const = 0;

    /// The current source's own options (the options dialog); null when there is none.
    virtual wia::DeviceOptions* deviceOptions() = 0;
};

using AcquisitionSessions = std::vector<std::unique_ptr<AcquisitionSession>>;

} // namespace scan
