#pragma once

#include "platform/twain/TwainTypes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace scan {

/// The session's message queue: what the source tells the application (MSG_XFERREADY,
/// MSG_CLOSEDSREQ, MSG_CLOSEDSOK, MSG_DEVICEEVENT) arrives through the DSM's callback
/// on any thread, even inside the call that enables the source, and waits here until
/// the session's thread takes it. Thread-safe.
class TwainMessageQueue {
public:
    void push(twain::TW_UINT16 message);
    /// The next message, without waiting.
    std::optional<twain::TW_UINT16> take();
    /// The next message; waits until one comes, wake() is called or `deadline` passes.
    std::optional<twain::TW_UINT16> wait(std::chrono::steady_clock::time_point deadline);
    /// Ends a wait early (a stop request).
    void wake();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<twain::TW_UINT16> m_messages;
    bool m_woken = false;
};

/// The callback registered with the DSM (DAT_CALLBACK/MSG_REGISTER_CALLBACK). It only
/// queues the message for the session listening now and returns TWRC_SUCCESS; it never
/// calls the DSM and lets no exception out. Messages from another source than the one
/// listening, or when none listens, are dropped.
twain::TW_UINT16 twainCallback(twain::TW_IDENTITY* origin, twain::TW_IDENTITY* destination,
                               twain::TW_UINT32 group, twain::TW_UINT16 argument,
                               twain::TW_UINT16 message, twain::TW_MEMREF data);

/// Makes `queue` the one the callback fills, for messages from the source with the
/// identity `sourceId` (0: any). One session listens at a time.
void listenForMessages(const std::shared_ptr<TwainMessageQueue>& queue, twain::TW_UINT32 sourceId);
/// Stops filling `queue` (when it is the one listening).
void stopListening(const std::shared_ptr<TwainMessageQueue>& queue);
/// Wakes the queue listening now, if any.
void wakeListeningQueue();

} // namespace scan
