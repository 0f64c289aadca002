#pragma once

#include "scan/TIEAcquireSource.h"
#include "scan/TIETwainParams.h"
#include "scan/TIEWia.h"

#include <QSet>
#include <QStringList>

#include <array>
#include <atomic>

namespace scan {

enum TIEAcquirePixelType {
    ieapMonochrome = 0,
    ieap8BitGrayScale = 1,
    ieap16BitGrayScale = 2,
    ieapFullColor = 3,
    ieapFullColor16 = 4,
    ieapOther = 5,
};

using TIEAcquireApis = QSet<TIEAcquireApi>;

/// The acquisition front: the list of sources of every interface, the current source
/// and the parameters of the next acquisition. For an image-acquisition (WIA) source
/// the parameters are written to the device at once, in the order they are set; for a
/// TWAIN source they are kept for the session.
///
/// Lives on the user-interface thread.
class TIEAcquireParams {
public:
    /// `manager` serves the WIA side; null means that service is absent.
    explicit TIEAcquireParams(wia::DeviceManager* manager);

    /// Clears `dest` and adds one source string per TWAIN source, then per WIA
    /// device (only the names with `nameOnly`); sorted without regard to letter case
    /// when more than one interface is asked for.
    void FillListWithSources(QStringList& dest, const TIEAcquireApis& apis, bool nameOnly);
    /// Makes the source named by a source string (or, for other texts, by a plain name
    /// among the TWAIN sources, then the WIA devices) current. False when it cannot be
    /// selected or connected. Throws SourceStringError for a malformed source string.
    bool SetSourceByStr(const QString& rawDeviceStr);
    TIEAcquireSource SelectedSource() const { return m_selected; }
    TIEAcquireApi SelectedSourceApi() const { return m_selected.Api; }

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
    void setAcquireFrameEnabled(bool enabled) { m_frameEnabled = enabled; }
    /// Frame edge by index (0 left, 1 top, 2 right, 3 bottom), in inches. For a WIA
    /// source right and bottom are distances from the bed's right and bottom edges.
    double AcquireFrame(int index) const;
    void setAcquireFrame(int index, double inches);
    /// Reads of the feeder state of a WIA source.
    bool FeederLoaded();
    bool PaperDetectable();

    /// Stop request: a running acquisition ends at the next page boundary and keeps
    /// the pages delivered. Cleared when an acquisition starts. Any thread may set it.
    std::atomic<bool> Aborting{false};

    TIETwainParams& TwainParams() { return m_twain; }
    TIEWia& Wia() { return m_wia; }

    /// Runs the session of the current source's interface. Pages and progress arrive
    /// through the callbacks on this thread. False when nothing could be acquired (see
    /// LastErrorText); a second call while one runs returns false at once.
    bool Acquire(const TIEMultiPageCallback& pageCallback, const TIEProgressCallback& progress,
                 const std::atomic<bool>* stopNow);

    /// The failure of the last acquisition in words: the device's status for a WIA
    /// source (or an exception's text), else the text of the last failed TWAIN
    /// operation, which may stem from an earlier job.
    QString LastErrorText() const;

private:
    bool isWia() const { return m_selected.Api == ieaWIA; }
    void updateSelect(std::int32_t set, std::int32_t clear);

    TIETwainParams m_twain;
    TIEWia m_wia;
    TIEAcquireSource m_selected;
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
    bool m_inside = false;
    QString m_lastError;
};

} // namespace scan
