#include "internal/MuContext.h"

#include <mutex>
#include <new>

namespace pdfhelper {

namespace {

constexpr std::size_t kMaxMessageBytes = 4096;

/// MuPDF's own locks for its shared state (resource store, glyph cache, ...): one mutex
/// per lock number, as its threading model asks of a program that uses cloned contexts.
std::mutex g_locks[FZ_LOCK_MAX];

extern "C" void lockMutex(void*, int lock) {
    g_locks[lock].lock();
}

extern "C" void unlockMutex(void*, int lock) {
    g_locks[lock].unlock();
}

extern "C" void ignoreMessage(void*, const char*) {}

/// The base context every call clones. Made once, never dropped: clones may still be in
/// use on other threads while the process ends.
fz_context* baseContext() {
    static fz_context* base = [] {
        static fz_locks_context locks{nullptr, lockMutex, unlockMutex};
        fz_context* ctx = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
        if (ctx != nullptr) {
            fz_set_warning_callback(ctx, ignoreMessage, nullptr);
            fz_set_error_callback(ctx, ignoreMessage, nullptr);
            fz_try(ctx) {
                fz_register_document_handlers(ctx);
            }
            fz_catch(ctx) {
                fz_drop_context(ctx);
                ctx = nullptr;
            }
        }
        return ctx;
    }();
    return base;
}

} // namespace

CallContext::CallContext() {
    fz_context* base = baseContext();
    m_ctx = base != nullptr ? fz_clone_context(base) : nullptr;
    if (m_ctx == nullptr) {
        throw std::bad_alloc();
    }
    fz_set_warning_callback(m_ctx, collect, this);
    fz_set_error_callback(m_ctx, collect, this);
}

CallContext::~CallContext() {
    fz_drop_context(m_ctx);
}

const std::string& CallContext::messages() {
    fz_flush_warnings(m_ctx);
    return m_messages;
}

void CallContext::collect(void* user, const char* message) {
    auto* self = static_cast<CallContext*>(user);
    if (message == nullptr || self->m_messages.size() >= kMaxMessageBytes) {
        return;
    }
    try {
        self->m_messages.append(message).push_back('\n');
    } catch (const std::bad_alloc&) {
        // Messages are a courtesy; losing them must not end the call.
    }
}

} // namespace pdfhelper
