// The TWAIN session: calling the DSM, the DSM's and the source's life cycle, enabling
// the source and waiting for what it reports. Capabilities are in
// TwainCapabilities.cpp, the image transfers in TwainTransfer.cpp.
//
// On Linux the DSM speaks TWAIN 2: there is no window message loop; the source reports
// through the callback registered right after it is opened, on any thread, even inside
// MSG_ENABLEDS. The callback only queues the message; the modal loop takes it on the
// session's thread, so every DSM call of one operation is made on that one thread.

#include "scan/twain/TwainSession.h"

#include "platform/twain/DsmLibrary.h"
#include "scan/twain/TwainMessages.h"
#include "scan/twain/TwainText.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>

namespace scan {

using namespace twain;

namespace {

// Caps how long IETW_EmptyMessageQueue keeps draining, so a source that keeps posting messages
// cannot hold up disabling or closing for more than two seconds.
constexpr auto kEmptyQueueTime = std::chrono::milliseconds(2000);
/// How often the modal loop looks at a stop request that came without a wake-up.
constexpr auto kStopPollInterval = std::chrono::milliseconds(50);
/// How often the modal loop tells its caller that it waits for the source.
constexpr auto kSignOfLifeInterval = std::chrono::milliseconds(1000);
/// TWAIN booleans as the session writes them into TW_USERINTERFACE.
constexpr TW_BOOL kUiTrue = 0xffff;
constexpr TW_BOOL kUiFalse = 0;

// Turns a state number into its log text. Entry 0 only pads the table so that the index equals the
// state; anything outside 1..7 logs as "?".
const char* stateName(int state) {
    static const char* const kNames[] = {"",
                                         "1 (nothing)",
                                         "2 (DSM loaded)",
                                         "3 (DSM open)",
                                         "4 (source open)",
                                         "5 (source enabled)",
                                         "6 (transfer ready)",
                                         "7 (transferring)"};
    return state >= 1 && state <= 7 ? kNames[state] : "?";
}

/// Masks floating-point exceptions around a call into the DSM: a driver that unmasks
/// traps or changes the rounding mode must not change the session's arithmetic.
class FloatingPointGuard {
public:
    // feholdexcept saves the caller's environment into m_own, clears the flags and sets non-stop
    // mode. The destructor restores that saved environment with fesetenv, so flags the DSM raised
    // are dropped as well.
    FloatingPointGuard() { std::feholdexcept(&m_own); }
    ~FloatingPointGuard() { std::fesetenv(&m_own); }
    FloatingPointGuard(const FloatingPointGuard&) = delete;
    FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;

private:
    std::fenv_t m_own;
};

// Memory for a DSM without its own routines: the pointer is the handle.
TW_HANDLE plainAllocate(TW_UINT32 size) {
    // IETW_OpenSourceManager installs these four routines as one set. calloc zeroes the block,
    // lock hands back the handle itself, and unlock has nothing to do because a calloc block never
    // moves.
    return std::calloc(1, size);
}
void plainFree(TW_HANDLE handle) {
    std::free(handle);
}
TW_MEMREF plainLock(TW_HANDLE handle) {
    return handle;
}
void plainUnlock(TW_HANDLE) {}

} // namespace

// The queue is created here so that listenForMessages and stopListening always have one. m_globals
// supplies TwainLoopTimeOut and ReleaseTwainResources, which the session reads later.
TwainSession::TwainSession(TIETwainParams& params, const TwainAcquireIo* io)
    : m_params(params), m_io(io), m_globals(twainGlobals()),
      m_queue(std::make_shared<TwainMessageQueue>()) {}

TwainSession::~TwainSession() {
    // Unwinds whatever states are still open, so a session left by an exception or an early return
    // still disables and closes its source.
    closeAll();
}

void TwainSession::log(const QString& text) const {
    m_params.log(text);
}

bool TwainSession::stopRequested() const {
    // False without an io or without its aborting flag, as in a listing or a read; otherwise the
    // flag's current value.
    return m_io && m_io->aborting && m_io->aborting->load();
}

// ---- Calling the DSM ----------------------------------------------------------------

TW_UINT16 TwainSession::call(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 argument,
                             TW_UINT16 message, void* data) {
    // Before IETW_LoadSourceManager sets m_entry, and after IETW_UnloadSourceManager clears it,
    // every call fails without reaching a DSM.
    if (!m_entry) {
        return TWRC_FAILURE;
    }
    TW_UINT16 result = TWRC_FAILURE;
    try {
        // The guard lives only for the DSM call. Its destructor restores the environment before
        // the result is returned, and during unwinding before the catch block runs.
        const FloatingPointGuard guard;
        result = m_entry(&m_app, destination, group, argument, message, data);
    } catch (...) {
        // A driver written in C++ may let an exception out; the call counts as failed.
        log(QStringLiteral("exception inside DSM_Entry (DAT %1, MSG %2)")
                .arg(argument, 4, 16, QLatin1Char('0'))
                .arg(message, 4, 16, QLatin1Char('0')));
        result = TWRC_FAILURE;
    }
    return result;
}

TW_UINT16 TwainSession::callManager(TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message,
                                    void* data) {
    // Only TWRC_FAILURE triggers the status query; any other return code goes back unrecorded.
    const TW_UINT16 result = call(nullptr, group, argument, message, data);
    if (result == TWRC_FAILURE) {
        recordFailure(conditionCode(false));
    }
    return result;
}

TW_UINT16 TwainSession::callSource(TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message,
                                   void* data) {
    m_lastReturn = call(&m_source, group, argument, message, data);
    // A failing DAT_EVENT call leaves LastError untouched. Every other failing source call asks
    // for the source's status and records it. m_lastReturn keeps the code on the session after the
    // call returns.
    if (m_lastReturn == TWRC_FAILURE && argument != DAT_EVENT) {
        recordFailure(conditionCode(true));
    }
    return m_lastReturn;
}

int TwainSession::conditionCode(bool ofSource) {
    // Below state 3 there is no open DSM to ask, so the sequence-error code is returned without a
    // call.
    if (m_state < 3) {
        return TWCC_SEQERROR;
    }
    TW_STATUS status{};
    // The source can be asked only once it is open (state 4 or more); otherwise the DSM is asked.
    // The query goes through call, not callManager, so a failing status query never records or
    // queries again.
    const bool toSource = ofSource && m_state >= 4;
    if (call(toSource ? &m_source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status) !=
        TWRC_SUCCESS) {
        // When even the status query fails, TWCC_BUMMER stands in for the unknown cause.
        return TWCC_BUMMER;
    }
    return status.ConditionCode;
}

void TwainSession::recordFailure(int condition) {
    // Overwrites the previous error, so only the latest failure survives. acquire clears it after
    // capability negotiation.
    m_params.LastError = condition;
    m_params.LastErrorStr = twaintext::conditionText(condition);
    log(QStringLiteral("failed: condition %1 (%2)")
            .arg(condition)
            .arg(QString::fromLatin1(m_params.LastErrorStr)));
}

// ---- DSM memory ---------------------------------------------------------------------

TW_HANDLE TwainSession::allocate(TW_UINT32 size) {
    // m_memory is filled by IETW_OpenSourceManager, so these routines are meant for state 3 on.
    // The block is zeroed through lock because a DSM's handle need not be the address itself.
    const TW_HANDLE handle = m_memory.DSM_MemAllocate(size);
    if (handle) {
        if (void* bytes = lock(handle)) {
            std::memset(bytes, 0, size);
            unlock(handle);
        }
    }
    return handle;
}

void TwainSession::release(TW_HANDLE handle) {
    // A null handle is ignored, so releasing after a failed allocation, or a handle the source
    // never filled, does nothing.
    if (handle) {
        m_memory.DSM_MemFree(handle);
    }
}

void* TwainSession::lock(TW_HANDLE handle) {
    return handle ? m_memory.DSM_MemLock(handle) : nullptr;
}

void TwainSession::unlock(TW_HANDLE handle) {
    if (handle) {
        m_memory.DSM_MemUnlock(handle);
    }
}

TW_HANDLE TwainSession::handleOf(const QByteArray& bytes) {
    // If allocation fails, lock gets null and the copy is skipped, so the caller receives a null
    // handle.
    const TW_HANDLE handle = allocate(TW_UINT32(bytes.size()));
    if (void* target = lock(handle)) {
        std::memcpy(target, bytes.constData(), size_t(bytes.size()));
        unlock(handle);
    }
    return handle;
}

// ---- The DSM ------------------------------------------------------------------------

bool TwainSession::IETW_LoadSourceManager() {
    // Only state 1 loads. A repeated call logs and reports success if the DSM is already loaded.
    if (m_state != 1) {
        log(QStringLiteral("IETW_LoadSourceManager: already done"));
        return m_state >= 2;
    }
    TIETwainShared& shared = m_params.TwainShared;
    // The loaded DSM is kept in the shared parameters, so a later session reuses it instead of
    // searching again. DsmSetting, when present, overrides the setting the search starts with.
    if (!shared.Dsm) {
        DsmSearch search = DsmSearch::current(shared.VirtualScanners);
        if (shared.DsmSetting) {
            search.setting = *shared.DsmSetting;
        }
        shared.Dsm = loadDsm(search, [this](const QString& text) { log(text); });
    }
    if (!shared.Dsm) {
        log(QStringLiteral("IETW_LoadSourceManager: no DSM"));
        return false;
    }
    // The session keeps only the entry point; the library object stays in TwainShared.
    m_entry = shared.Dsm->entry();
    m_state = 2;
    log(QStringLiteral("IETW_LoadSourceManager: %1").arg(shared.Dsm->name()));
    return true;
}

void TwainSession::fillAppIdentity() {
    // The identity starts all zeros. The DSM assigns Id during MSG_OPENDSM, which is why Id is
    // logged only after opening.
    m_app = {};
    m_app.Version.MajorNum = 1;
    m_app.Version.MinorNum = 0;
    m_app.Version.Language = TW_UINT16(m_params.Language);
    m_app.Version.Country = TW_UINT16(m_params.Country);
    twaintext::setIdentityText(m_app.Version.Info, m_params.AppVersionInfo);
    // TWAIN 2: a DSM gives the callback and its memory routines only to an
    // application that says it speaks version 2.
    m_app.ProtocolMajor = 2;
    m_app.ProtocolMinor = 4;
    // DF_APP2 declares the application TWAIN 2. After opening, IETW_OpenSourceManager tests this
    // same field for DF_DSM2, set by a DSM that also speaks version 2.
    m_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    twaintext::setIdentityText(m_app.Manufacturer, m_params.AppManufacturer);
    twaintext::setIdentityText(m_app.ProductFamily, m_params.AppProductFamily);
    twaintext::setIdentityText(m_app.ProductName, m_params.AppProductName);
}

bool TwainSession::IETW_OpenSourceManager() {
    if (m_state != 2) {
        log(QStringLiteral("IETW_OpenSourceManager: not in state 2 but %1")
                .arg(stateName(m_state)));
        return m_state >= 3;
    }
    fillAppIdentity();
    // The parent is a null handle: no window system is involved on this platform.
    if (callManager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_parent) != TWRC_SUCCESS) {
        log(QStringLiteral("IETW_OpenSourceManager: failed"));
        return false;
    }
    m_state = 3;
    // The table is zeroed and its Size set before DAT_ENTRYPOINT is asked. The DSM's routines are
    // used only if it flagged DF_DSM2 and supplied all four. Otherwise the plain set replaces
    // every one, so one allocator's blocks are never freed by the other.
    m_memory = {};
    m_memory.Size = sizeof(TW_ENTRYPOINT);
    if ((m_app.SupportedGroups & DF_DSM2) &&
        call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &m_memory) == TWRC_SUCCESS &&
        m_memory.DSM_MemAllocate && m_memory.DSM_MemFree && m_memory.DSM_MemLock &&
        m_memory.DSM_MemUnlock) {
        log(QStringLiteral("IETW_OpenSourceManager: DSM memory routines"));
    } else {
        m_memory.DSM_MemAllocate = plainAllocate;
        m_memory.DSM_MemFree = plainFree;
        m_memory.DSM_MemLock = plainLock;
        m_memory.DSM_MemUnlock = plainUnlock;
        log(QStringLiteral("IETW_OpenSourceManager: own memory routines"));
    }
    log(QStringLiteral("IETW_OpenSourceManager: application id %1").arg(m_app.Id));
    return true;
}

void TwainSession::IETW_CloseSourceManager() {
    // Refuses while a source is still open; closeAll closes in order, so this holds there.
    if (m_state != 3) {
        log(QStringLiteral("IETW_CloseSourceManager: not in state 3"));
        return;
    }
    IETW_EmptyMessageQueue();
    callManager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent);
    // The state drops to 2 even when MSG_CLOSEDSM fails, so unloading can still go on.
    m_state = 2;
    log(QStringLiteral("IETW_CloseSourceManager"));
}

void TwainSession::IETW_UnloadSourceManager() {
    if (m_state != 2) {
        log(QStringLiteral("IETW_UnloadSourceManager: not in state 2"));
        return;
    }
    // m_entry is cleared whether or not the library stays loaded, so any later call fails at once.
    m_entry = nullptr;
    m_state = 1;
    // When ReleaseTwainResources is false, shared.Dsm stays set, and the next
    // IETW_LoadSourceManager skips the search.
    if (m_globals.ReleaseTwainResources) {
        m_params.TwainShared.Dsm.reset();
        log(QStringLiteral("IETW_UnloadSourceManager: unloaded"));
    } else {
        log(QStringLiteral("IETW_UnloadSourceManager: kept loaded"));
    }
}

// ---- The source ---------------------------------------------------------------------

bool TwainSession::findSource(const QByteArray& name) {
    // Walks the DSM's list and stops at the first ProductName equal to name byte for byte, so a
    // later duplicate is never reached. It uses call, not callManager, so a failing listing
    // records no error.
    TW_IDENTITY identity{};
    TW_UINT16 result = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (result == TWRC_SUCCESS) {
        if (twaintext::identityText(identity.ProductName) == name) {
            m_source = identity;
            return true;
        }
        // Zeroed before each MSG_GETNEXT so that no field of the previous entry remains.
        identity = {};
        result = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    return false;
}

bool TwainSession::IETW_OpenSource() {
    if (m_state != 3) {
        log(QStringLiteral("IETW_OpenSource: not in state 3 but %1").arg(stateName(m_state)));
        return m_state >= 4;
    }
    const QByteArray name = m_params.SourceName(m_params.SelectedSource());
    m_source = {};
    // With an empty name no search is made, and the zeroed m_source goes to MSG_OPENDS as it is.
    if (!name.isEmpty() && !findSource(name)) {
        // The source is gone: opening another one in its place would scan from a
        // device the user did not choose.
        log(QStringLiteral("IETW_OpenSource: %1 is not listed").arg(QString::fromLocal8Bit(name)));
        recordFailure(TWCC_NODS);
        return false;
    }
    if (callManager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source) != TWRC_SUCCESS) {
        log(QStringLiteral("IETW_OpenSource: failed"));
        return false;
    }
    m_state = 4;
    log(QStringLiteral("IETW_OpenSource: %1 (id %2)")
            .arg(QString::fromLocal8Bit(twaintext::identityText(m_source.ProductName)))
            .arg(m_source.Id));
    // The queue is tied to the source's Id before the callback is registered, since the source may
    // report as soon as it has the callback.
    listenForMessages(m_queue, m_source.Id);
    TW_CALLBACK callback{};
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&twainCallback);
    // A refused registration is only logged; the open still counts as successful.
    if (callSource(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback) != TWRC_SUCCESS) {
        log(QStringLiteral("IETW_OpenSource: the source takes no callback"));
    }
    // Stored settings reach the source right after opening, before acquire sets any capability.
    sendSourceSettings();
    return true;
}

void TwainSession::sendSourceSettings() {
    if (m_params.SourceSettings.isEmpty()) {
        return;
    }
    TW_CUSTOMDSDATA data{};
    data.InfoLength = TW_UINT32(m_params.SourceSettings.size());
    // The handle is the session's own memory and is freed right after MSG_SET whatever the result,
    // so the source must take the bytes during the call.
    data.hData = handleOf(m_params.SourceSettings);
    callSource(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
    release(data.hData);
    log(QStringLiteral("IETW_OpenSource: custom data sent (%1 bytes)").arg(data.InfoLength));
}

void TwainSession::readSourceSettings() {
    TW_CUSTOMDSDATA data{};
    // On success the source hands over a handle it filled. The bytes are copied, and the handle is
    // freed with release, the DSM's routine.
    if (callSource(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data) != TWRC_SUCCESS) {
        return;
    }
    // If the handle cannot be locked, SourceSettings keeps its old value.
    if (const void* bytes = lock(data.hData)) {
        m_params.SourceSettings =
            QByteArray(static_cast<const char*>(bytes), qsizetype(data.InfoLength));
        unlock(data.hData);
    }
    release(data.hData);
    log(QStringLiteral("custom data read (%1 bytes)").arg(data.InfoLength));
}

void TwainSession::IETW_CloseSource() {
    // An enabled source is disabled first. From state 6 or 7 nothing is closed, and only the log
    // shows it.
    if (m_state == 5) {
        IETW_DisableSource();
    }
    if (m_state != 4) {
        log(QStringLiteral("IETW_CloseSource: not in state 4"));
        return;
    }
    callManager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
    stopListening(m_queue);
    m_state = 3;
    log(QStringLiteral("IETW_CloseSource"));
}

bool TwainSession::IETW_EnableSource() {
    if (m_state != 4) {
        log(QStringLiteral("IETW_EnableSource: not in state 4"));
        return m_state >= 5;
    }
    // When no dialog is asked for, CAP_UICONTROLLABLE decides, and only a source reporting true
    // runs hidden. Example: capability missing → value empty → value_or(false) false → showUi
    // true.
    bool showUi = m_params.VisibleDialog;
    if (!showUi) {
        // A source that cannot run without its interface shows it.
        const auto controllable = getCapability(CAP_UICONTROLLABLE);
        const std::optional<bool> value =
            controllable ? twaincaps::toBool(*controllable) : std::nullopt;
        showUi = !value.value_or(false);
    }
    m_ui = {};
    m_ui.ShowUI = showUi ? kUiTrue : kUiFalse;
    m_ui.ModalUI = kUiTrue;
    m_ui.hParent = nullptr;
    // MSG_ENABLEDSUIONLY opens only the settings dialog; its confirmation arrives as MSG_CLOSEDSOK
    // in IETW_MessageHook.
    const TW_UINT16 message = m_settingsOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS;
    const TW_UINT16 result = callSource(DG_CONTROL, DAT_USERINTERFACE, message, &m_ui);
    // A cancel counts as failure too; any other code moves on to state 5.
    if (result == TWRC_FAILURE || result == TWRC_CANCEL) {
        log(QStringLiteral("IETW_EnableSource: failed (%1)").arg(result));
        return false;
    }
    m_state = 5;
    log(QStringLiteral("IETW_EnableSource: %1, user interface %2")
            .arg(m_settingsOnly ? QStringLiteral("settings only") : QStringLiteral("scan"))
            .arg(showUi ? QStringLiteral("shown") : QStringLiteral("hidden")));
    return true;
}

void TwainSession::IETW_DisableSource() {
    if (m_state != 5) {
        log(QStringLiteral("IETW_DisableSource: not in state 5"));
        return;
    }
    callSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &m_ui);
    m_state = 4;
    log(QStringLiteral("IETW_DisableSource"));
    // The state is already 4 here, even if MSG_DISABLEDS failed. The hook returns false below
    // state 5, so every message still queued is taken and discarded.
    IETW_EmptyMessageQueue();
}

void TwainSession::closeAll() {
    // Each step lowers m_state by one when it acts, so the checks fall from the current state down
    // to 1. A step that refuses leaves the state as it is, and the later checks do not match.
    if (m_state >= 6) {
        IETW_AbortAllPendingXfers();
    }
    if (m_state == 5) {
        IETW_DisableSource();
    }
    if (m_state == 4) {
        IETW_CloseSource();
    }
    if (m_state == 3) {
        IETW_CloseSourceManager();
    }
    if (m_state == 2) {
        IETW_UnloadSourceManager();
    }
    // Runs in every case, so the queue is detached even when the chain stopped early or the source
    // was never opened.
    stopListening(m_queue);
}

// ---- Waiting for the source ---------------------------------------------------------

void TwainSession::IETW_ModalEventLoop() {
    const auto start = std::chrono::steady_clock::now();
    m_lastTransfer = start;
    auto nextSignOfLife = start + kSignOfLifeInterval;
    log(QStringLiteral("IETW_ModalEventLoop: start"));
    // Runs while the source is enabled or transferring, no image has finished and no stop is set.
    // A hook call that disables the source ends the loop at the next check.
    while (m_state > 4 && !m_imageTransferred && !m_stopLoop) {
        if (stopRequested()) {
            // Nothing else ends the wait of a source that shows no interface.
            log(QStringLiteral("IETW_ModalEventLoop: stop requested"));
            m_stopLoop = true;
            break;
        }
        // Each wait lasts at most 50 ms, so a stop request is seen that soon even when no message
        // arrives.
        auto deadline = std::chrono::steady_clock::now() + kStopPollInterval;
        std::chrono::steady_clock::time_point timeOut{};
        // The time-out counts in milliseconds from the last batch, not from the start, and 0 or
        // less means no limit. Example: 30000 with a batch ending at t = 10 s ends the loop at t =
        // 40 s.
        if (m_globals.TwainLoopTimeOut > 0) {
            timeOut = m_lastTransfer + std::chrono::milliseconds(m_globals.TwainLoopTimeOut);
            if (std::chrono::steady_clock::now() >= timeOut) {
                log(QStringLiteral("IETW_ModalEventLoop: time-out"));
                break;
            }
            // The wait never runs past the time-out, so the next pass detects it.
            deadline = std::min(deadline, timeOut);
        }
        // Messages are handled here on the session's thread, not in the callback.
        if (const auto message = m_queue->wait(deadline)) {
            IETW_MessageHook(*message);
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after every wait, whether or not a message came, so onWaiting runs about once a
        // second.
        if (m_io && m_io->onWaiting && now >= nextSignOfLife) {
            nextSignOfLife = now + kSignOfLifeInterval;
            m_io->onWaiting();
        }
    }
    log(QStringLiteral("IETW_ModalEventLoop: end"));
}

bool TwainSession::IETW_MessageHook(TW_UINT16 message) {
    // Below state 5 every message is ignored and false returned. From state 5 on, every message
    // counts as handled, unknown ones included.
    if (m_state < 5) {
        return false;
    }
    switch (message) {
    case MSG_XFERREADY:
        // While m_transferring is set, another MSG_XFERREADY is dropped rather than starting a
        // second batch.
        if (!m_transferring) {
            log(QStringLiteral("IETW_MessageHook: MSG_XFERREADY"));
            m_state = 6;
            IETW_XferReadyMulti();
            // A batch that failed and left the source enabled is disabled here, which ends the
            // modal loop.
            if (m_batchFailed && m_state == 5) {
                IETW_DisableSource();
            }
            // Restarts the time-out clock the modal loop measures from.
            m_lastTransfer = std::chrono::steady_clock::now();
        }
        return true;
    case MSG_CLOSEDSREQ:
        log(QStringLiteral("IETW_MessageHook: MSG_CLOSEDSREQ"));
        // Disabling drops to state 4, which ends the modal loop.
        IETW_DisableSource();
        return true;
    case MSG_CLOSEDSOK:
        log(QStringLiteral("IETW_MessageHook: MSG_CLOSEDSOK"));
        // The source is disabled first, then its settings are read back into SourceSettings while
        // it is still open in state 4.
        m_settingsDone = true;
        IETW_DisableSource();
        readSourceSettings();
        return true;
    case MSG_DEVICEEVENT:
        log(QStringLiteral("IETW_MessageHook: MSG_DEVICEEVENT (ignored)"));
        return true;
    case MSG_NULL:
        return true;
    default:
        log(QStringLiteral("IETW_MessageHook: message %1 ignored").arg(message));
        return true;
    }
}

void TwainSession::IETW_EmptyMessageQueue() {
    // Takes messages without waiting, and stops when the queue is empty, when the state falls to 3
    // or below, or after two seconds.
    const auto end = std::chrono::steady_clock::now() + kEmptyQueueTime;
    while (m_state > 3 && std::chrono::steady_clock::now() < end) {
        const auto message = m_queue->take();
        if (!message) {
            return;
        }
        IETW_MessageHook(*message);
    }
}

// ---- Whole operations ---------------------------------------------------------------

std::vector<TW_IDENTITY> TwainSession::listSources() {
    // Needs only states 2 and 3, and skips entries with an empty ProductName. closeAll unwinds on
    // every path.
    std::vector<TW_IDENTITY> sources;
    if (!IETW_LoadSourceManager() || !IETW_OpenSourceManager()) {
        closeAll();
        return sources;
    }
    TW_IDENTITY identity{};
    TW_UINT16 result = callManager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (result == TWRC_SUCCESS) {
        if (identity.ProductName[0] != '\0') {
            sources.push_back(identity);
        }
        identity = {};
        result = callManager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    log(QStringLiteral("FillSourceList: %1 sources").arg(sources.size()));
    closeAll();
    return sources;
}

// Empty when loading, opening or MSG_GETDEFAULT fails; closeAll runs in every case.
QByteArray TwainSession::defaultSourceName() {
    QByteArray name;
    if (IETW_LoadSourceManager() && IETW_OpenSourceManager()) {
        TW_IDENTITY identity{};
        if (callManager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity) == TWRC_SUCCESS) {
            name = twaintext::identityText(identity.ProductName);
        }
    }
    closeAll();
    return name;
}

// Opens only up to state 4; the source is read but never enabled.
bool TwainSession::readCapabilities() {
    if (!IETW_LoadSourceManager() || !IETW_OpenSourceManager() || !IETW_OpenSource()) {
        closeAll();
        return false;
    }
    readAllCapabilities();
    closeAll();
    return true;
}

bool TwainSession::acquire() {
    // The mode is chosen from the cached capabilities before opening: file in compatibility mode
    // or when file transfer is supported, else memory when buffered transfer is supported, else
    // native.
    const TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    if (m_params.CompatibilityMode || caps.FileTransfer) {
        m_mode = Mode::File;
    } else {
        m_mode = caps.BufferedTransfer ? Mode::Memory : Mode::Native;
    }
    m_settingsOnly = m_params.ShowSettingsOnly;
    if (!IETW_LoadSourceManager() || !IETW_OpenSourceManager() || !IETW_OpenSource()) {
        closeAll();
        return false;
    }
    IETW_SetCapabilities();
    // What a refused set reported is no reason for this acquisition to fail: the
    // text the user may read names only what ends it.
    m_params.LastError = 0;
    m_params.LastErrorStr.clear();
    if (!IETW_EnableSource()) {
        closeAll();
        return false;
    }
    // Returns once the source is disabled, an image is done, a stop is set or the time-out passes;
    // closeAll then unwinds what is still open.
    IETW_ModalEventLoop();
    closeAll();
    // Success needs a transferred image with neither a failed batch nor a page-callback exception,
    // or a confirmed settings-only run. Example: settings only with MSG_CLOSEDSOK sets
    // m_settingsDone, so true without any image.
    const bool pages = m_imageTransferred && !m_batchFailed && !m_pageError;
    return pages || (m_settingsDone && m_settingsOnly);
}

} // namespace scan
