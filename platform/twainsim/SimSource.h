#pragma once

#include "platform/twain/TwainTypes.h"
#include "platform/twainsim/SimCapabilities.h"
#include "platform/twainsim/SimPicture.h"
#include "platform/twainsim/SimScript.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace twainsim {

/// The journal: one line per call and per event, for tests to read.
class Journal {
public:
    void add(const std::string& line);
    std::string text() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

/// The DSM's memory routines: counted blocks, the pointer being the handle.
class Memory {
public:
    twain::TW_HANDLE allocate(twain::TW_UINT32 size);
    void release(twain::TW_HANDLE handle);
    void* lock(twain::TW_HANDLE handle);
    void unlock(twain::TW_HANDLE handle);
    /// Blocks allocated and not freed yet.
    long outstanding() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<void*, std::size_t> m_blocks;
};

/// What all sources share: the lock every call holds, the journal, the memory and
/// the application's identity.
struct Context {
    std::mutex mutex;
    std::condition_variable changed; ///< for the sources' timed waits
    Journal journal;
    Memory memory;
    twain::TW_IDENTITY app{};
    bool shuttingDown = false;
};

/// One scripted source from MSG_OPENDS to MSG_CLOSEDS: its TWAIN states 4 to 7, its
/// capabilities, the batch of images it scans and the scripted user of its interface.
/// A triplet in a state where the standard does not allow it fails with
/// TWCC_SEQERROR and a "SEQERROR" journal line.
class Source {
public:
    Source(const SourceScript& script, const twain::TW_IDENTITY& identity, Context& context);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    /// One call addressed to this source, with `lock` on the context's mutex held. The
    /// call's details are appended to `detail` for the journal; the condition code is
    /// kept for DAT_STATUS.
    twain::TW_UINT16 entry(twain::TW_UINT32 group, twain::TW_UINT16 argument,
                           twain::TW_UINT16 message, void* data, std::unique_lock<std::mutex>& lock,
                           std::string& detail);

    const twain::TW_IDENTITY& identity() const { return m_identity; }
    int state() const { return m_state; }
    /// The condition code DAT_STATUS would report now.
    twain::TW_UINT16 condition() const { return m_condition; }
    /// Stops the scripted user's thread; `lock` is released while it ends.
    void stop(std::unique_lock<std::mutex>& lock);
    /// The custom data the scripted interface hands out.
    static std::string customData(const std::string& name);

private:
    struct Image {
        bool prepared = false;
        PageGeometry geometry;
        twain::TW_UINT16 pixelType = twain::TWPT_RGB;
        std::uint32_t bytesPerRow = 0; ///< memory strips: padded to 4 bytes
        int rowsSent = 0;
        bool done = false;
        std::uint64_t bytesSent = 0;
        bool paceStarted = false;
        /// When the application first asked for the image's data: the device's clock.
        std::chrono::steady_clock::time_point start;
    };

    /// Starts the device's clock at the first request for the image's data, before
    /// anything is drawn: drawing is the device's time, not extra time.
    void startPace();
    twain::TW_UINT16 fail(twain::TW_UINT16 condition);
    twain::TW_UINT16 sequenceError(twain::TW_UINT16 argument, twain::TW_UINT16 message);
    bool inState(int low, int high) const { return m_state >= low && m_state <= high; }

    twain::TW_UINT16 capability(twain::TW_UINT16 message, twain::TW_CAPABILITY& request,
                                std::string& detail);
    twain::TW_UINT16 userInterface(twain::TW_UINT16 message, twain::TW_USERINTERFACE& ui,
                                   std::unique_lock<std::mutex>& lock, std::string& detail);
    twain::TW_UINT16 pendingTransfers(twain::TW_UINT16 message, twain::TW_PENDINGXFERS& pending,
                                      std::string& detail);
    twain::TW_UINT16 imageInfo(twain::TW_IMAGEINFO& info);
    twain::TW_UINT16 memoryTransfer(twain::TW_IMAGEMEMXFER& strip,
                                    std::unique_lock<std::mutex>& lock, std::string& detail);
    twain::TW_UINT16 nativeTransfer(twain::TW_HANDLE* handle, std::unique_lock<std::mutex>& lock,
                                    std::string& detail);
    twain::TW_UINT16 fileTransfer(std::unique_lock<std::mutex>& lock, std::string& detail);
    twain::TW_UINT16 customDsData(twain::TW_UINT16 message, twain::TW_CUSTOMDSDATA& data,
                                  std::string& detail);

    /// Checks a transfer's start: the scripted fault or cancel of this image.
    std::optional<twain::TW_UINT16> startOfTransfer(std::string& detail);
    void prepareImage();
    /// Waits until `bytes` more bytes may leave at the scripted data rate.
    void pace(std::uint64_t bytes, std::unique_lock<std::mutex>& lock);
    int imagesInBatch() const;
    int pending() const;
    void startUser(bool showUi, bool settingsOnly);
    void play(int delayMs, twain::TW_UINT16 message);
    void send(twain::TW_UINT16 message, std::unique_lock<std::mutex>& lock);

    SourceScript m_script;
    twain::TW_IDENTITY m_identity;
    Context& m_context;
    SimCapabilities m_caps;
    int m_state = 4;
    twain::TW_UINT16 m_condition = twain::TWCC_SUCCESS;
    twain::TWAINCALLBACKPROC m_callback = nullptr;
    bool m_showUi = false;
    twain::TW_FRAME m_frame{};
    bool m_frameSet = false;
    std::string m_fileName;
    twain::TW_UINT16 m_fileFormat;
    std::string m_customData;

    int m_imagesDone = 0; ///< images of this batch transferred
    int m_nextImage = 0;  ///< index of the image being transferred
    bool m_cancelled = false;
    bool m_badBufferDone = false;
    Image m_image;

    std::thread m_user;
    bool m_stop = false;
};

} // namespace twainsim
