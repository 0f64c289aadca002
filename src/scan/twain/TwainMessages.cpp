/*
 * Carries TWAIN messages from the DSM callback, which may run on any thread, to the session
 * thread. TwainMessageQueue is a mutex-guarded FIFO with a condition variable. One process-wide
 * Listener slot, also mutex-guarded, holds the queue the callback fills and the source id it
 * accepts. listenForMessages and stopListening swap that slot, and wakeListeningQueue interrupts a
 * pending wait.
 */
#include "scan/twain/TwainMessages.h"

namespace scan {

using namespace twain;

void TwainMessageQueue::push(TW_UINT16 message) {
    {
        const std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    // Notifying after the lock is released means a woken waiter does not block at once on the
    // mutex.
    m_changed.notify_all();
}

std::optional<TW_UINT16> TwainMessageQueue::take() {
    const std::lock_guard lock(m_mutex);
    if (m_messages.empty()) {
        return std::nullopt;
    }
    const TW_UINT16 message = m_messages.front();
    m_messages.pop_front();
    return message;
}

std::optional<TW_UINT16> TwainMessageQueue::wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [this] { return !m_messages.empty() || m_woken; });
    // The flag is cleared on every return, so one wake() ends one wait, and a wake() with no
    // waiter makes the next wait return at once. A queued message is still returned when woken.
    m_woken = false;
    if (m_messages.empty()) {
        return std::nullopt;
    }
    const TW_UINT16 message = m_messages.front();
    m_messages.pop_front();
    return message;
}

void TwainMessageQueue::wake() {
    {
        const std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_changed.notify_all();
}

namespace {

struct Listener {
    std::mutex mutex;
    std::shared_ptr<TwainMessageQueue> queue;
    TW_UINT32 sourceId = 0;
};

Listener& listener() {
    static Listener instance;
    return instance;
}

} // namespace

TW_UINT16 twainCallback(TW_IDENTITY* origin, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 message,
                        TW_MEMREF) {
    try {
        Listener& l = listener();
        std::shared_ptr<TwainMessageQueue> queue;
        {
            const std::lock_guard lock(l.mutex);
            if (origin && l.sourceId != 0 && origin->Id != l.sourceId) {
                return TWRC_SUCCESS;
            }
            // The pointer is copied under the lock and pushed outside it, so stopListening can
            // clear the slot meanwhile without destroying the queue mid-push. A null origin passes
            // the source filter.
            queue = l.queue;
        }
        if (queue) {
            queue->push(message);
        }
    } catch (...) {
        // A driver's thread must never see an exception of ours.
    }
    return TWRC_SUCCESS;
}

void listenForMessages(const std::shared_ptr<TwainMessageQueue>& queue, TW_UINT32 sourceId) {
    Listener& l = listener();
    const std::lock_guard lock(l.mutex);
    l.queue = queue;
    l.sourceId = sourceId;
}

void stopListening(const std::shared_ptr<TwainMessageQueue>& queue) {
    Listener& l = listener();
    const std::lock_guard lock(l.mutex);
    // Only the registered queue clears the slot, so an older session that stops late cannot
    // unregister a newer one.
    if (l.queue == queue) {
        l.queue.reset();
        l.sourceId = 0;
    }
}

void wakeListeningQueue() {
    Listener& l = listener();
    std::shared_ptr<TwainMessageQueue> queue;
    {
        const std::lock_guard lock(l.mutex);
        queue = l.queue;
    }
    if (queue) {
        queue->wake();
    }
}

} // namespace scan
