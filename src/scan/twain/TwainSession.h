#pragma once

#include "platform/twain/TwainTypes.h"
#include "scan/TIETwainParams.h"
#include "scan/twain/TwainContainers.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace scan {

class StripAssembler;
class TwainMessageQueue;

/// The session record of one TWAIN operation (listing the sources, reading a source's
/// capabilities, or one acquisition), never kept. Its steps carry the names they have
/// in the log (`IETW_OpenSource` ...) and follow the TWAIN states as the standard counts
/// them: 1 nothing, 2 DSM loaded, 3 DSM open, 4 source open, 5 source enabled,
/// 6 transfer ready, 7 transferring. A step that finds the session in another state
/// does nothing and logs it.
///
/// Threading: one operation runs on one thread, from its first to its last DSM call;
/// what the source reports arrives through the callback on any thread and is queued
/// (TwainMessageQueue). The destructor closes whatever is still open in reverse
/// order, so an exception never leaves the source open.
///
/// Memory handed to the DSM (containers, transfer buffers) comes from the DSM's own
/// routines (DAT_ENTRYPOINT), or malloc/free with the pointer as handle when the DSM
/// has none; containers the source returns are freed with the DSM's routine.
class TwainSession {
public:
    enum class Mode { Native = 0, Memory = 1, File = 2 };

    /// `io` is the caller's side of an acquisition; null for a listing or a read.
    explicit TwainSession(TIETwainParams& params, const TwainAcquireIo* io = nullptr);
    ~TwainSession();
    TwainSession(const TwainSession&) = delete;
    TwainSession& operator=(const TwainSession&) = delete;

    // ---- Whole operations -------------------------------------------------------
    /// The identities the DSM lists (those with an empty ProductName dropped).
    std::vector<twain::TW_IDENTITY> listSources();
    /// The DSM's default source's name; empty when there is none.
    QByteArray defaultSourceName();
    /// Reads the selected source's capabilities into the parameters' cache.
    bool readCapabilities();
    /// One acquisition (the parameters' guard and error reset are the caller's).
    bool acquire();

    // ---- Steps ------------------------------------------------------------------
    bool IETW_LoadSourceManager();
    bool IETW_OpenSourceManager();
    void IETW_CloseSourceManager();
    void IETW_UnloadSourceManager();
    bool IETW_OpenSource();
    void IETW_CloseSource();
    void IETW_SetCapabilities();
    bool IETW_EnableSource();
    void IETW_DisableSource();
    void IETW_ModalEventLoop();
    bool IETW_MessageHook(twain::TW_UINT16 message);
    void IETW_EmptyMessageQueue();
    void IETW_XferReadyMulti();
    void IETW_AbortAllPendingXfers();

    int state() const { return m_state; }
    Mode mode() const { return m_mode; }
    /// The exception a page callback threw, if any.
    std::exception_ptr pageError() const { return m_pageError; }

private:
    struct Transfer;    // one image's transfer, see TwainTransfer.cpp
    class MemoryBuffer; // a memory transfer's buffer, see TwainTransfer.cpp

    // DSM calls (TwainSession.cpp)
    twain::TW_UINT16 call(twain::TW_IDENTITY* destination, twain::TW_UINT32 group,
                          twain::TW_UINT16 argument, twain::TW_UINT16 message, void* data);
    twain::TW_UINT16 callManager(twain::TW_UINT32 group, twain::TW_UINT16 argument,
                                 twain::TW_UINT16 message, void* data);
    twain::TW_UINT16 callSource(twain::TW_UINT32 group, twain::TW_UINT16 argument,
                                twain::TW_UINT16 message, void* data);
    int conditionCode(bool ofSource);
    void recordFailure(int condition);
    void closeAll();
    void fillAppIdentity();
    bool findSource(const QByteArray& name);
    void sendSourceSettings();
    void readSourceSettings();
    void log(const QString& text) const;
    bool stopRequested() const;

    // DSM memory
    twain::TW_HANDLE allocate(twain::TW_UINT32 size);
    void release(twain::TW_HANDLE handle);
    void* lock(twain::TW_HANDLE handle);
    void unlock(twain::TW_HANDLE handle);
    twain::TW_HANDLE handleOf(const QByteArray& bytes);

    // Capabilities (TwainCapabilities.cpp)
    std::optional<twaincaps::CapabilityData> getCapability(twain::TW_UINT16 capability);
    bool setCapability(twain::TW_UINT16 capability, twain::TW_UINT16 conType,
                       const QByteArray& container);
    bool setOneValue(twain::TW_UINT16 capability, twain::TW_UINT16 itemType, double value);
    bool setBool(twain::TW_UINT16 capability, bool value);
    bool setDoubleList(twain::TW_UINT16 capability, const TIEDoubleList& list);
    bool setIntegerList(twain::TW_UINT16 capability, const TIEIntegerList& list);
    bool ensureInches();
    void negotiateTransferMechanism(bool pixelTypeAccepted);
    void setFrame();
    void readAllCapabilities();

    // Transfers (TwainTransfer.cpp)
    bool transferImage(Transfer& image);
    bool transferNative(Transfer& image);
    bool transferMemory(Transfer& image);
    bool transferFile(Transfer& image);
    bool finishMemoryImage(Transfer& image, StripAssembler& assembler);
    void deliver(Transfer& image);
    /// Whether the caller takes memory pages row by row (TwainAcquireIo::onRows).
    bool streaming() const;
    /// Hands the caller the rows the last strip wrote, when it takes them.
    void streamRows(Transfer& image, const StripAssembler& assembler);
    void endTransfer();
    void transferFailed();
    void progress(int percent);
    QByteArray readAuthor();

    TIETwainParams& m_params;
    const TwainAcquireIo* m_io;
    TwainGlobals& m_globals;
    twain::TW_IDENTITY m_app{};
    twain::TW_IDENTITY m_source{};
    twain::TW_HANDLE m_parent = nullptr;
    int m_state = 1;
    twain::TW_UINT16 m_lastReturn = twain::TWRC_SUCCESS;
    Mode m_mode = Mode::Native;
    twain::TW_USERINTERFACE m_ui{};
    twain::DSMENTRYPROC m_entry = nullptr;
    twain::TW_ENTRYPOINT m_memory{};
    std::shared_ptr<TwainMessageQueue> m_queue;

    bool m_settingsOnly = false;
    bool m_imageTransferred = false;
    bool m_settingsDone = false;
    bool m_stopLoop = false;
    bool m_batchEnded = false;
    bool m_batchFailed = false; ///< the batch ended in a failure, not by the user
    bool m_transferring = false;
    bool m_vanilla = false;
    int m_lastPercent = -1;
    std::exception_ptr m_pageError;
    /// The pixels of the last streamed page, for the next one of the same size.
    QImage m_spare;
    std::chrono::steady_clock::time_point m_lastTransfer;
};

} // namespace scan
