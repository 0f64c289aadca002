/*
 * Runs the TWAIN parameter object's operations: listing sources, choosing the default one,
 * selecting, reading capabilities and acquiring. Each operation that opens a TwainSession first
 * takes an InsideTwain guard on the process-wide flag and backs out if another operation holds it.
 * The source list and the capability cache are filled lazily. The cache is reused until a
 * different entry is selected or a read fails. IETW_Acquire fills both before taking its own
 * guard, because each of those steps takes the guard itself and a nested attempt would fail.
 */
#include "scan/TIETwainParams.h"

#include "platform/twain/DsmLibrary.h"
#include "platform/twain/TwainLog.h"
#include "scan/twain/TwainMessages.h"
#include "scan/twain/TwainSession.h"
#include "scan/twain/TwainText.h"

namespace scan {

namespace {

/// Holds the process-wide IsInsideTwain for one operation; clears it however the
/// operation ends.
class InsideTwain {
public:
    // Entered only when exchange finds the flag clear. The destructor clears it only for the guard
    // that set it, so a refused guard never releases another operation's hold.
    InsideTwain() : m_entered(!twainGlobals().IsInsideTwain.exchange(true)) {}
    ~InsideTwain() {
        if (m_entered) {
            twainGlobals().IsInsideTwain = false;
        }
    }
    InsideTwain(const InsideTwain&) = delete;
    InsideTwain& operator=(const InsideTwain&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    bool m_entered;
};

} // namespace

// These scaling and orientation values stand until the source is read.
TIETWSourceCaps::TIETWSourceCaps() {
    XScaling.Items = {1.0};
    XScaling.CurrentValue = 1.0;
    YScaling.Items = {1.0};
    YScaling.CurrentValue = 1.0;
    Orientation.Items = {0};
}

TwainGlobals& twainGlobals() {
    // A function-local static, created on first use and shared by the whole process.
    static TwainGlobals globals;
    return globals;
}

TIETwainParams::TIETwainParams() : LogFile(twain::configuredLogFile()) {}

TIETwainParams::~TIETwainParams() = default;

void TIETwainParams::log(const QString& text) const {
    twain::writeLog(LogFile, text);
}

void TIETwainParams::FillSourceList() {
    // Once the list is valid it is never rebuilt; nothing in these operations marks it invalid
    // again.
    if (m_sourceListValid) {
        return;
    }
    const InsideTwain inside;
    if (!inside) {
        log(QStringLiteral("FillSourceList: another TWAIN operation runs"));
        return;
    }
    TwainSession session(*this);
    m_sources = session.listSources();
    m_sourceListValid = true;
}

int TIETwainParams::SourceCount() {
    return int(m_sources.size());
}

QByteArray TIETwainParams::SourceName(int index) {
    if (index < 0 || index >= SourceCount()) {
        return {};
    }
    return twaintext::identityText(m_sources[size_t(index)].ProductName);
}

int TIETwainParams::SourceNameToIndex(const QByteArray& name) {
    for (int i = 0; i < SourceCount(); ++i) {
        if (SourceName(i).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int TIETwainParams::GetDefaultSource() {
    if (SourceCount() == 0) {
        return -1;
    }
    const InsideTwain inside;
    if (!inside) {
        // When the DSM is busy the first entry is returned instead of asking it.
        return 0;
    }
    TwainSession session(*this);
    const QByteArray name = session.defaultSourceName();
    for (int i = 0; !name.isEmpty() && i < SourceCount(); ++i) {
        // A prefix match: a default named "Scanner" selects the first entry whose name begins with
        // it.
        if (SourceName(i).startsWith(name)) {
            return i;
        }
    }
    return 0;
}

bool TIETwainParams::setSelectedSource(int index) {
    if (index < 0 || index >= SourceCount()) {
        return false;
    }
    // Re-selecting the same entry keeps the cache, so only a change of entry or an earlier failed
    // read triggers GetFromScanner.
    if (index != m_selected) {
        m_capabilitiesValid = false;
        m_selected = index;
    }
    return m_capabilitiesValid || GetFromScanner();
}

void TIETwainParams::setSelectedEntry(int index) {
    if (index != m_selected) {
        m_capabilitiesValid = false;
        m_selected = index;
    }
}

bool TIETwainParams::GetFromScanner() {
    const InsideTwain inside;
    if (!inside) {
        log(QStringLiteral("GetFromScanner: another TWAIN operation runs"));
        return false;
    }
    TwainSession session(*this);
    // A failed read leaves the flag false, so Capabilities() retries on its next call.
    m_capabilitiesValid = session.readCapabilities();
    return m_capabilitiesValid;
}

TIETWSourceCaps& TIETwainParams::Capabilities() {
    if (!m_capabilitiesValid) {
        GetFromScanner();
    }
    return m_caps;
}

void TIETwainParams::FreeResources() {
    // Destroying the held library unloads the DSM; the next session loads it again.
    TwainShared.Dsm.reset();
}

bool IETW_Acquire(TIETwainParams& params, const TwainAcquireIo& io) {
    if (!params.SourceListValid()) {
        params.FillSourceList();
    }
    if (!params.CapabilitiesValid()) {
        params.GetFromScanner();
    }
    const InsideTwain inside;
    if (!inside) {
        params.log(QStringLiteral("IETW_Acquire: another TWAIN operation runs"));
        return false;
    }
    // The text the user reads after a failed scan names what ended this one.
    params.LastError = 0;
    params.LastErrorStr.clear();
    params.log(QStringLiteral("IETW_Acquire: start"));
    bool result = false;
    std::exception_ptr pageError;
    {
        // The block ends the session's lifetime, so it is closed before the result is logged and
        // any page callback exception is rethrown.
        TwainSession session(params, &io);
        result = session.acquire();
        pageError = session.pageError();
    }
    params.log(QStringLiteral("IETW_Acquire: %1")
                   .arg(result ? QStringLiteral("done") : QStringLiteral("failed")));
    if (pageError) {
        std::rethrow_exception(pageError);
    }
    return result;
}

void IETW_WakeAcquisition() {
    // Delegates to the session's listening queue, which the acquisition's wait depends on.
    wakeListeningQueue();
}

} // namespace scan
