#pragma once

#include "scan/AcquisitionFactory.h"
#include "scan/AcquisitionSession.h"
#include "scan/TIEAcquireSource.h"
#include "scan/TIETwainParams.h"
#include "scan/TIEWia.h"

#include <QSet>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>

namespace scan {

using TIEAcquireApis = QSet<TIEAcquireApi>;

/// The acquisition front: the list of sources of every interface, the current source
/// and the parameters of the next acquisition. Every member goes to the session of
/// the current source's interface (one dispatch, current()): an image-acquisition
/// (WIA) session writes it to the device at once, in the order the members are set; a
/// TWAIN session keeps it for its acquisition.
///
/// Lives on the user-interface thread.
class TIEAcquireParams {
public:
    /// The sessions come from `factory`: the platform's (createAcquisitionSessions)
    /// or, in tests, one over devices of their own.
    explicit TIEAcquireParams(const AcquisitionFactory& factory = createAcquisitionSessions);

    /// Clears `dest` and adds one source string per TWAIN source, then per WIA
    /// device (only the names with `nameOnly`); sorted without regard to letter case
    /// when more than one interface is asked for.
    void FillListWithSources(QStringList& dest, const TIEAcquireApis& apis, bool nameOnly);
    /// Makes the source named by a source string (or, for other texts, by a plain name
    /// among the TWAIN sources, then the WIA devices) current. False when it cannot be
    /// selected or connected; the previous source then stays current (see
    /// LastSelectStatus). Throws SourceStringError for a malformed source string.
    bool SetSourceByStr(const QString& rawDeviceStr);
    TIEAcquireSource SelectedSource() const { return m_selected; }
    /// The source a source string names and its own options as text for a bug report
    /// (the current source stays current); empty when it cannot be opened.
    QString SourceDetails(const QString& rawDeviceStr);
    TIEAcquireApi SelectedSourceApi() const { return m_selected.Api; }
    /// Why the last SetSourceByStr failed.
    ScanStatus LastSelectStatus() const { return m_selectStatus; }

    bool VisibleDialog() const { return m_visibleDialog; }
    void setVisibleDialog(bool visible);
    double XResolution();
    void setXResolution(double dpi);
    double YResolution();
    void setYResolution(double dpi);
    double Contrast() const { return m_contrast; }
    void setContrast(double contrast);
    bool FeederEnabled();
    void setFeederEnabled(bool enabled);
    bool AutoFeed() const { return m_autoFeed; }
    void setAutoFeed(bool enabled);
    TIEAcquirePixelType PixelType() const { return m_pixelType; }
    void setPixelType(TIEAcquirePixelType type);
    bool DuplexEnabled() const { return m_duplexEnabled; }
    void setDuplexEnabled(bool enabled);
    bool AcquireFrameEnabled() const { return m_frameEnabled; }
    void setAcquireFrameEnabled(bool enabled);
    /// Frame edge by index (0 left, 1 top, 2 right, 3 bottom), in inches. For a WIA
    /// source right and bottom are distances from the bed's right and bottom edges.
    double AcquireFrame(int index) const;
    void setAcquireFrame(int index, double inches);
    /// The paper entry of the panel (paperSizeNames()); after the resolution. A WIA
    /// source frames the paper from the top-left corner of its bed.
    void setPaperSize(int index);
    /// Reads of the feeder state of the current source.
    bool FeederLoaded();
    bool PaperDetectable();

    /// Stop request: a running acquisition ends at the next page boundary and keeps
    /// the pages delivered. Cleared when an acquisition starts. Any thread may set it.
    std::atomic<bool> Aborting{false};

    TIETwainParams& TwainParams() { return m_twain; }
    /// The image-acquisition session (an absent service when the platform has none).
    TIEWia& Wia();
    /// The session of an interface, or null.
    AcquisitionSession* session(TIEAcquireApi api) const;

    /// Runs the session of the current source's interface. Pages and progress arrive
    /// through the callbacks on this thread. False when nothing could be acquired (see
    /// LastErrorText); a second call while one runs returns false at once.
    bool Acquire(const TIEMultiPageCallback& pageCallback, const TIEProgressCallback& progress);
    /// Asks the running acquisition to stop (any thread; see StopLevel).
    void Cancel(StopLevel level);

    /// The failure of the last acquisition in words: the device's status for a WIA
    /// source (or an exception's text), else the text of the last failed TWAIN
    /// operation, which may stem from an earlier job.
    QString LastErrorText() const;

private:
    /// The session of the current source's interface; null when none is current.
    AcquisitionSession* current() const;
    void set(PanelValue which, const QVariant& value);

    TIETwainParams m_twain;
    AcquisitionSessions m_sessions;
    TIEWia m_absentWia{nullptr};
    TIEAcquireSource m_selected;
    ScanStatus m_selectStatus = ScanStatus::Good;
    bool m_visibleDialog = false;
    double m_xResolution = 0;
    double m_yResolution = 0;
    double m_contrast = 0;
    bool m_feederEnabled = false;
    bool m_autoFeed = false;
    TIEAcquirePixelType m_pixelType = ieapFullColor;
    bool m_duplexEnabled = false;
    bool m_frameEnabled = false;
    std::array<double, 4> m_frame{};
    std::atomic<bool> m_inside{false};
    QString m_lastError;
};

} // namespace scan
