#pragma once

// MuPDF contexts and errors for the library's calls.
//
// MuPDF reports errors by longjmp (fz_try/fz_catch). Our code keeps that inside
// `guarded`, which runs a block of MuPDF calls and turns a caught error into a C++
// `MuError` after the jump has landed. A guarded block must not hold C++ objects with
// destructors of its own: it only assigns to raw pointers owned by `Owned` holders that
// live outside it.

#include <mupdf/fitz.h>

#include <stdexcept>
#include <string>

namespace pdfhelper {

/// An error MuPDF raised, with its code (FZ_ERROR_...) and message.
class MuError : public std::runtime_error {
public:
    MuError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

/// The context of one call on one thread: a clone of the library's base context, so it
/// shares the resource store and the locks with every other call. MuPDF's warnings and
/// error messages are collected (up to a few KiB) instead of going to stderr.
/// Throws std::bad_alloc when no context can be made.
class CallContext {
public:
    CallContext();
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    fz_context* get() const { return m_ctx; }
    /// The collected messages, one per line.
    const std::string& messages();

private:
    static void collect(void* user, const char* message);

    fz_context* m_ctx = nullptr;
    std::string m_messages;
};

/// Runs `block` (MuPDF calls only, see above) and throws MuError when MuPDF raised one.
template <typename Block> void guarded(fz_context* ctx, Block&& block) {
    // Set only after the jump has landed; volatile, since setjmp may leave registers behind.
    volatile bool failed = false;
    fz_try(ctx) {
        block();
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        throw MuError(fz_caught(ctx), fz_caught_message(ctx));
    }
}

/// Owns one reference of a MuPDF object; dropped with the context it was made with.
template <typename T, void (*Drop)(fz_context*, T*)> class Owned {
public:
    explicit Owned(fz_context* ctx, T* object = nullptr) : m_ctx(ctx), object(object) {}
    ~Owned() {
        if (object != nullptr) {
            Drop(m_ctx, object);
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const { return object; }

private:
    fz_context* m_ctx;

public:
    /// Assigned inside guarded blocks.
    T* object;
};

using OwnedPixmap = Owned<fz_pixmap, fz_drop_pixmap>;
using OwnedDisplayList = Owned<fz_display_list, fz_drop_display_list>;
using OwnedImage = Owned<fz_image, fz_drop_image>;
using OwnedDevice = Owned<fz_device, fz_drop_device>;
using OwnedPage = Owned<fz_page, fz_drop_page>;

} // namespace pdfhelper
