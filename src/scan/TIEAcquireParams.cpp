/*
 * Dispatches the acquisition panel's values and commands to the session of the current source's
 * interface. The factory builds the sessions once, and each source is found by its interface code.
 * Each setter first stores its value in a field here and then forwards it through set(), which
 * does nothing while no source is current. Getters prefer the session's answer and fall back to
 * the stored field. A source must be made current with SetSourceByStr before values reach a
 * device. Acquire and Cancel share the Aborting flag with the running session.
 */
#include "scan/TIEAcquireParams.h"

#include <QScopeGuard>

namespace scan {

namespace {

/// The interfaces in the order their sources are listed.
constexpr std::array<TIEAcquireApi, 3> kListOrder{ieaTwain, ieaWIA, ieaDCIM};

} // namespace

// m_twain is declared before m_sessions, so it is already constructed when the factory receives
// it. An empty factory yields no sessions, and every lookup then returns null.
TIEAcquireParams::TIEAcquireParams(const AcquisitionFactory& factory)
    : m_sessions(factory ? factory(m_twain) : AcquisitionSessions{}) {}

// Linear search that returns the first non-null session whose api() matches; null entries in the
// list are skipped.
AcquisitionSession* TIEAcquireParams::session(TIEAcquireApi api) const {
    for (const auto& s : m_sessions) {
        if (s && s->api() == api) {
            return s.get();
        }
    }
    return nullptr;
}

AcquisitionSession* TIEAcquireParams::current() const {
    // The ieaNone check spares the search when nothing was ever selected successfully.
    return m_selected.Api == ieaNone ? nullptr : session(m_selected.Api);
}

TIEWia& TIEAcquireParams::Wia() {
    // Callers always get a reference: the stand-by m_absentWia when no session of the WIA
    // interface exists.
    auto* wia = dynamic_cast<TIEWia*>(session(ieaWIA));
    return wia ? *wia : m_absentWia;
}

// Entries are listed TWAIN first, then WIA, then DCIM; Location is the entry's index in its
// session's list, which is what select() later receives. The sort applies whenever more than one
// interface is asked for, even if only one of them has a session.
void TIEAcquireParams::FillListWithSources(QStringList& dest, const TIEAcquireApis& apis,
                                           bool nameOnly) {
    dest.clear();
    for (TIEAcquireApi api : kListOrder) {
        AcquisitionSession* s = apis.contains(api) ? session(api) : nullptr;
        if (!s) {
            continue;
        }
        const std::vector<AcquireSourceEntry>& entries = s->sources();
        for (size_t i = 0; i < entries.size(); ++i) {
            const TIEAcquireSource source{api, std::int32_t(i), entries[i].name.toUtf8(),
                                          entries[i].type};
            dest << (nameOnly ? entries[i].name : AcquireSourceToStr(source));
        }
    }
    if (apis.size() > 1) {
        dest.sort(Qt::CaseInsensitive);
    }
}

bool TIEAcquireParams::SetSourceByStr(const QString& rawDeviceStr) {
    TIEAcquireSource source;
    // Plain names are looked up only among TWAIN sources and then WIA devices, never DCIM. The
    // loop condition stops at the first entry whose name matches without regard to case or whose
    // id matches exactly.
    if (IsAcquireSourceStr(rawDeviceStr)) {
        source = StrToAcquireSource(rawDeviceStr);
    } else {
        for (TIEAcquireApi api : {ieaTwain, ieaWIA}) {
            AcquisitionSession* s = session(api);
            const std::vector<AcquireSourceEntry> entries =
                s ? s->sources() : std::vector<AcquireSourceEntry>{};
            for (size_t i = 0; i < entries.size() && source.Api == ieaNone; ++i) {
                if (entries[i].name.compare(rawDeviceStr, Qt::CaseInsensitive) == 0 ||
                    entries[i].id == rawDeviceStr) {
                    source = {api, std::int32_t(i), entries[i].name.toUtf8(), entries[i].type};
                }
            }
            if (source.Api != ieaNone) {
                break;
            }
        }
    }
    // A source string with an unknown API code decodes to ieaNone and ends here as NotConnected.
    AcquisitionSession* s = source.Api == ieaNone ? nullptr : session(source.Api);
    if (!s) {
        m_selectStatus = ScanStatus::NotConnected;
        return false;
    }
    // The status is kept whether or not selection succeeds, and m_selected changes only on Good.
    m_selectStatus = s->select(source.Location);
    if (m_selectStatus != ScanStatus::Good) {
        return false; // the previous source stays current
    }
    m_selected = source;
    return true;
}

QString TIEAcquireParams::SourceDetails(const QString& rawDeviceStr) {
    if (!IsAcquireSourceStr(rawDeviceStr)) {
        return {};
    }
    const TIEAcquireSource source = StrToAcquireSource(rawDeviceStr);
    AcquisitionSession* s = source.Api == ieaNone ? nullptr : session(source.Api);
    return s ? s->sourceDetails(source.Location) : QString();
}

void TIEAcquireParams::set(PanelValue which, const QVariant& value) {
    if (AcquisitionSession* s = current()) {
        s->setValue(which, value);
    }
}

// The TWAIN parameters receive the flag directly, so it holds even when no TWAIN source is
// current.
void TIEAcquireParams::setVisibleDialog(bool visible) {
    m_visibleDialog = visible;
    m_twain.VisibleDialog = visible;
    set(PanelValue::VisibleDialog, visible);
}

// For example, setXResolution(300) with no current source stores 300, and this getter returns it
// until a session reports its own value.
double TIEAcquireParams::XResolution() {
    AcquisitionSession* s = current();
    const auto value = s ? s->value(PanelValue::XResolution) : std::nullopt;
    return value ? value->toDouble() : m_xResolution;
}

void TIEAcquireParams::setXResolution(double dpi) {
    m_xResolution = dpi;
    set(PanelValue::XResolution, dpi);
}

double TIEAcquireParams::YResolution() {
    AcquisitionSession* s = current();
    const auto value = s ? s->value(PanelValue::YResolution) : std::nullopt;
    return value ? value->toDouble() : m_yResolution;
}

void TIEAcquireParams::setYResolution(double dpi) {
    m_yResolution = dpi;
    set(PanelValue::YResolution, dpi);
}

void TIEAcquireParams::setContrast(double contrast) {
    m_contrast = contrast;
    set(PanelValue::Contrast, contrast);
}

bool TIEAcquireParams::FeederEnabled() {
    AcquisitionSession* s = current();
    const auto value = s ? s->value(PanelValue::FeederEnabled) : std::nullopt;
    return value ? value->toBool() : m_feederEnabled;
}

void TIEAcquireParams::setFeederEnabled(bool enabled) {
    m_feederEnabled = enabled;
    set(PanelValue::FeederEnabled, enabled);
}

void TIEAcquireParams::setAutoFeed(bool enabled) {
    m_autoFeed = enabled;
    set(PanelValue::AutoFeed, enabled);
}

void TIEAcquireParams::setPixelType(TIEAcquirePixelType type) {
    m_pixelType = type;
    set(PanelValue::PixelType, int(type));
}

void TIEAcquireParams::setDuplexEnabled(bool enabled) {
    m_duplexEnabled = enabled;
    set(PanelValue::DuplexEnabled, enabled);
}

void TIEAcquireParams::setAcquireFrameEnabled(bool enabled) {
    m_frameEnabled = enabled;
    set(PanelValue::AcquireFrameEnabled, enabled);
}

// Indexes outside 0 to 3 read as 0.0, and setAcquireFrame ignores them.
double TIEAcquireParams::AcquireFrame(int index) const {
    return index >= 0 && index < 4 ? m_frame[static_cast<size_t>(index)] : 0.0;
}

void TIEAcquireParams::setAcquireFrame(int index, double inches) {
    if (index < 0 || index > 3) {
        return;
    }
    // Relies on the four frame entries of PanelValue following FrameLeft in the order left, top,
    // right, bottom.
    m_frame[static_cast<size_t>(index)] = inches;
    set(PanelValue(int(PanelValue::FrameLeft) + index), inches);
}

// Not stored here: with no current source the index is dropped, and there is no getter.
void TIEAcquireParams::setPaperSize(int index) {
    set(PanelValue::PaperSize, index);
}

// False both when no source is current and when the session gives no value.
bool TIEAcquireParams::FeederLoaded() {
    AcquisitionSession* s = current();
    return s && s->value(PanelValue::FeederLoaded).value_or(false).toBool();
}

bool TIEAcquireParams::PaperDetectable() {
    AcquisitionSession* s = current();
    return s && s->value(PanelValue::PaperDetectable).value_or(false).toBool();
}

bool TIEAcquireParams::Acquire(const TIEMultiPageCallback& pageCallback,
                               const TIEProgressCallback& progress) {
    // exchange returns the previous flag, so a second caller sees true and leaves without touching
    // the error text or Aborting. The scope guard clears the flag on every exit, including
    // exceptions.
    if (m_inside.exchange(true)) {
        return false;
    }
    const auto leave = qScopeGuard([this] { m_inside = false; });
    // Cleared before the run so that a stop request left over from an earlier acquisition does not
    // end this one at once.
    Aborting = false;
    m_lastError.clear();
    AcquisitionSession* s = current();
    if (!s) {
        return false; // nothing to acquire from: the TWAIN text tells (Part 2.1)
    }
    try {
        return s->acquire({pageCallback, progress, &Aborting});
    } catch (const std::exception& e) {
        // An exception from the session becomes the error text that LastErrorText reports ahead of
        // the session's own.
        m_lastError = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// A page-end stop only raises the flag that the session polls through the pointer passed to
// acquire(); the other levels go to the session itself.
void TIEAcquireParams::Cancel(StopLevel level) {
    if (level == StopLevel::AtPageEnd) {
        Aborting = true;
        return;
    }
    if (AcquisitionSession* s = current()) {
        s->cancel(level);
    }
}

// Precedence: the stored exception text, then the current session's text, then the text of the
// last failed TWAIN operation when no source is current.
QString TIEAcquireParams::LastErrorText() const {
    if (!m_lastError.isEmpty()) {
        return m_lastError;
    }
    const AcquisitionSession* s = current();
    return s ? s->lastErrorText() : QString::fromLocal8Bit(m_twain.LastErrorStr);
}

} // namespace scan
