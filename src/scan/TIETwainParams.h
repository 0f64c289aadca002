#pragma once

#include "platform/twain/TwainTypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QDataStream;

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace twain {
class DsmLibrary;
}

namespace scan {

/// A capability's values as the TWAIN parameters keep them: the items, the current
/// value, the range (minimum, maximum, step) and change flags telling which parts
/// the program changed since the source was read: `kItemsChanged`,
/// `kRangeChanged`, `kCurrentChanged`. Only changed parts are sent to the source.
template <typename T> struct TIEValueList {
    static constexpr int kItemsChanged = 1;
    static constexpr int kRangeChanged = 2;
    static constexpr int kCurrentChanged = 4;

    QList<T> Items;
    T CurrentValue{};
    T RangeMin{};
    T RangeMax{};
    T RangeStep{};
    int Changed = 0;

    /// Sets the current value; marks it changed only when it differs.
    void setCurrentValue(T value) {
        if (value != CurrentValue) {
            Changed |= kCurrentChanged;
        }
        CurrentValue = value;
    }
    void setItems(const QList<T>& items) {
        Items = items;
        Changed |= kItemsChanged;
    }
    void setRange(T minimum, T maximum, T step) {
        RangeMin = minimum;
        RangeMax = maximum;
        RangeStep = step;
        Changed |= kRangeChanged;
    }
    /// Empty items, zero values, nothing changed.
    void clear() { *this = TIEValueList(); }
    bool itemsChanged() const { return Changed & kItemsChanged; }
    bool rangeChanged() const { return Changed & kRangeChanged; }
    bool currentChanged() const { return Changed & kCurrentChanged; }
};

using TIEDoubleList = TIEValueList<double>;
using TIEIntegerList = TIEValueList<std::int32_t>;

/// The cache of the selected source's capabilities, with the defaults that hold
/// before the source is read. Each field names the capability it is read from and
/// sent to; "read only" fields are never sent.
struct TIETWSourceCaps {
    TIEDoubleList XResolution;      ///< ICAP_XRESOLUTION, dots per inch
    TIEDoubleList YResolution;      ///< ICAP_YRESOLUTION
    TIEDoubleList XScaling;         ///< ICAP_XSCALING (default [1])
    TIEDoubleList YScaling;         ///< ICAP_YSCALING (default [1])
    TIEIntegerList PixelType;       ///< ICAP_PIXELTYPE (TWPT_ codes)
    TIEIntegerList BitDepth;        ///< ICAP_BITDEPTH
    double Gamma = 2.2;             ///< ICAP_GAMMA, read only
    double PhysicalHeight = 0;      ///< ICAP_PHYSICALHEIGHT, inches, read only
    double PhysicalWidth = 0;       ///< ICAP_PHYSICALWIDTH, inches, read only
    bool FeederEnabled = true;      ///< CAP_FEEDERENABLED
    TIEIntegerList Orientation;     ///< ICAP_ORIENTATION (default [0])
    bool ProgressIndicators = true; ///< CAP_INDICATORS
    /// The scan frame: left, top, right and bottom edges in inches, measured from the
    /// top-left corner (DAT_IMAGELAYOUT).
    std::array<double, 4> AcquireFrame{};
    bool BufferedTransfer = true; ///< prefer memory transfers
    bool UseMemoryHandle = true;  ///< memory transfer buffers passed as handles
    bool FileTransfer = false;    ///< use file transfers
    bool DuplexEnabled = true;    ///< CAP_DUPLEXENABLED
    bool AcquireFrameEnabled = false;
    bool FeederLoaded = false;               ///< CAP_FEEDERLOADED, read only
    bool DuplexSupported = false;            ///< CAP_DUPLEX ≠ 0, read only
    bool PaperDetectable = false;            ///< CAP_PAPERDETECTABLE, read only
    TIEDoubleList Contrast;                  ///< ICAP_CONTRAST
    TIEDoubleList Brightness;                ///< ICAP_BRIGHTNESS
    TIEDoubleList Threshold;                 ///< ICAP_THRESHOLD
    TIEDoubleList Rotation;                  ///< ICAP_ROTATION
    bool UndefinedImageSize = false;         ///< ICAP_UNDEFINEDIMAGESIZE
    bool AutoFeed = true;                    ///< CAP_AUTOFEED
    bool AutoDeskew = false;                 ///< ICAP_AUTOMATICDESKEW
    bool AutoBorderDetection = false;        ///< ICAP_AUTOMATICBORDERDETECTION
    bool AutoBright = false;                 ///< ICAP_AUTOBRIGHT
    bool AutoRotate = false;                 ///< ICAP_AUTOMATICROTATE
    std::int32_t AutoDiscardBlankPages = -2; ///< ICAP_AUTODISCARDBLANKPAGES; -2: not negotiated
    std::int16_t Filter = 0;                 ///< ICAP_FILTER value + 1; 0: none
    double Highlight = -1;                   ///< ICAP_HIGHLIGHT; -1: not negotiated
    double Shadow = -1;                      ///< ICAP_SHADOW; -1: not negotiated
    bool DeviceOnline = false;               ///< CAP_DEVICEONLINE, read only

    TIETWSourceCaps();
};

/// What the session keeps between operations so the DSM is loaded once: the loaded
/// library, and how to find one. Released by TIETwainParams::FreeResources.
struct TIETwainShared {
    std::unique_ptr<twain::DsmLibrary> Dsm;
    /// The user asked for the virtual scanners: the simulated DSM may be loaded when
    /// the machine has no other.
    bool VirtualScanners = false;
    /// The setting TwainDsm as the program read it, for the scanner driver host, which
    /// reads no settings; unset: the setting is read when the DSM is loaded.
    std::optional<QString> DsmSetting;
};

/// Process-wide settings of the TWAIN session, with their defaults.
struct TwainGlobals {
    /// Unload the DSM after every operation instead of keeping it.
    bool ReleaseTwainResources = false;
    /// Least size of a memory transfer buffer, bytes.
    std::uint32_t TwainTransferBufferSize = 1048576;
    /// Crop a page from memory strips to the rectangle the strips cover.
    bool TwainCropBufferedTransferedImage = true;
    /// Milliseconds the modal loop waits for the source without a transfer; 0: no limit.
    int TwainLoopTimeOut = 0;
    /// Set while a listing, a capability read or an acquisition runs: a second one
    /// returns false (or an empty result) at once.
    std::atomic<bool> IsInsideTwain{false};
};
TwainGlobals& twainGlobals();

/// The caller's side of one acquisition. Every callback runs on the thread of the
/// acquisition; a page callback that throws ends the batch and the exception leaves
/// IETW_Acquire after everything was closed.
struct TwainAcquireIo {
    /// A complete page in its page form (1-bit, grey or colour) with the resolution the
    /// source reported, rounded (0 when unknown).
    std::function<void(const QImage& page, int dpiX, int dpiY)> onPage;
    /// Progress of the current page, a whole percentage, reported when it changes.
    std::function<void(int percent)> onProgress;
    /// The stop request (`AcquireParams.Aborting`): the batch ends after the page in
    /// progress. May be null.
    const std::atomic<bool>* aborting = nullptr;
    /// Called about once a second while the session waits for the source (its own
    /// interface may be open for as long as the user needs), so that a caller watching
    /// for a driver that no longer answers can tell waiting from hanging.
    std::function<void()> onWaiting;
    /// Optional, together with onRowsEnd: a memory transfer whose size the source
    /// announced streams its page. After every strip: the page being assembled (its
    /// final form and size, white where no strip has come yet) and the rows
    /// [top, top + rows) that strip wrote; `first` on the page's first call. Such a page
    /// ends with onRowsEnd, or not at all when its transfer fails: the next `first` or
    /// the end of the acquisition drops it. Without them every page comes whole through
    /// onPage.
    std::function<void(const QImage& page, int top, int rows, bool first)> onRows;
    /// The end of a page begun through onRows: `page` is all of it, `kept` the part that
    /// is the page (all of it, or the strips' rectangle when the page is cropped); the
    /// resolution as onPage's.
    std::function<void(const QImage& page, const QRect& kept, int dpiX, int dpiY)> onRowsEnd;
};

/// The TWAIN parameter object: the source list, the selected source and the cache of
/// its capabilities, the application identity, and the outcome of the last failed
/// call. Its operations run the TWAIN session (each from its first to its last DSM
/// call on the calling thread) and guard against a second one with IsInsideTwain.
/// Not thread-safe: one thread uses it at a time.
class TIETwainParams {
public:
    TIETwainParams();
    ~TIETwainParams();
    TIETwainParams(const TIETwainParams&) = delete;
    TIETwainParams& operator=(const TIETwainParams&) = delete;

    bool VisibleDialog = true;     ///< enable the source with its own user interface
    bool ShowSettingsOnly = false; ///< enable the interface for settings only

    /// The application identity sent with every call (each text at most 33 bytes).
    QByteArray AppVersionInfo = "n/a";
    QByteArray AppManufacturer = "n/a";
    QByteArray AppProductFamily = "n/a";
    QByteArray AppProductName = "n/a";
    /// Negotiate nothing but the file transfer, and use it.
    bool CompatibilityMode = false;
    std::int16_t Language = -1;
    std::int16_t Country = 1;
    /// The source's custom data: sent after opening it when not empty, read back when
    /// its interface reports the settings done (settings-only mode).
    QByteArray SourceSettings;
    TIETwainShared TwainShared;
    /// Condition code of the last failed call (DAT_STATUS), and its text.
    std::int32_t LastError = 0;
    QByteArray LastErrorStr;
    /// Every step appends a line here when not empty.
    QString LogFile;

    // Acquisition values the scan job sets directly.
    bool AutoScan = false;            ///< CAP_AUTOSCAN
    bool ProgressIndicators = true;   ///< CAP_INDICATORS
    std::int32_t AcceptedImages = -2; ///< CAP_XFERCOUNT; -2: not negotiated
    TIEIntegerList StandardSize;      ///< ICAP_SUPPORTEDSIZES (TWSS_ codes)

    /// Builds the source list once (while it is not valid); nothing while another
    /// TWAIN operation runs.
    void FillSourceList();
    bool SourceListValid() const { return m_sourceListValid; }
    int SourceCount();
    /// ProductName of entry `index`; empty when out of range.
    QByteArray SourceName(int index);
    /// The identities of the list (after FillSourceList).
    const std::vector<twain::TW_IDENTITY>& Sources() const { return m_sources; }
    /// The first entry whose name equals `name` without regard to case, or -1.
    int SourceNameToIndex(const QByteArray& name);
    /// The entry whose name begins with the DSM's default source's name; 0 when none
    /// does, -1 for an empty list.
    int GetDefaultSource();

    int SelectedSource() const { return m_selected; }
    /// Selects entry `index`. When it differs from the current entry the capabilities
    /// are read again; they are also read when they are not valid yet. False when the
    /// index is out of range or the source cannot be read.
    bool setSelectedSource(int index);
    /// Makes entry `index` the selected one without a DSM call; when it is another
    /// entry, its capabilities count as not read (the driver host reads them).
    void setSelectedEntry(int index);

    /// Reads every capability of the selected source into the cache and clears the
    /// change flags. False when the source cannot be opened.
    bool GetFromScanner();
    bool CapabilitiesValid() const { return m_capabilitiesValid; }
    /// The capability cache, read from the source first when not valid; values written
    /// through it are sent with the next acquisition.
    TIETWSourceCaps& Capabilities();
    /// The cache as it is, without reading.
    TIETWSourceCaps& CapabilitiesCache() { return m_caps; }

    /// Unloads a kept DSM.
    void FreeResources();

    /// Writes a step's line to the log (LogFile and the logging category).
    void log(const QString& text) const;

    /// Everything of the object but the shared DSM, for the scanner driver host that
    /// runs the session (and back): the fields, the source list and the selected
    /// source, the capability cache with its change flags and valid flags.
    void writeState(QDataStream& out) const;
    /// Reads what writeState wrote; false (and nothing changed) when the data is not
    /// such a state.
    bool readState(QDataStream& in);

private:
    friend class TwainSession;

    std::vector<twain::TW_IDENTITY> m_sources;
    bool m_sourceListValid = false;
    int m_selected = 0;
    TIETWSourceCaps m_caps;
    bool m_capabilitiesValid = false;
};

/// One acquisition from the selected source (see TwainSession). True when at least one
/// page was transferred and the batch did not end in a failure, or when the source's
/// interface reported the settings done in settings-only mode. False at once while
/// another TWAIN operation runs.
bool IETW_Acquire(TIETwainParams& params, const TwainAcquireIo& io);

/// Wakes the running acquisition's wait for the source, so that a stop request set in
/// `TwainAcquireIo::aborting` is seen at once. Any thread.
void IETW_WakeAcquisition();

} // namespace scan
