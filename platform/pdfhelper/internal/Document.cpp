#include "internal/Document.h"

#include <mupdf/pdf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pdfhelper {

namespace {

/// At most this many documents stay parsed between calls (one per load; a few loads may
/// overlap, e.g. a window and a thumbnail of another file).
constexpr std::size_t kMaxDocuments = 4;

/// A MuPDF stream over the caller's read and seek callbacks.
struct CallbackStream {
    PdfHelperSource source;
    unsigned char buffer[64 * 1024];
};

extern "C" int nextBytes(fz_context* ctx, fz_stream* stm, std::size_t) {
    auto* state = static_cast<CallbackStream*>(stm->state);
    const std::int64_t n =
        state->source.read(state->source.streamContext, state->buffer, sizeof state->buffer);
    if (n < 0) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "the stream could not be read");
    }
    if (n == 0) {
        return EOF;
    }
    const std::size_t got = std::min<std::size_t>(std::size_t(n), sizeof state->buffer);
    stm->rp = state->buffer;
    stm->wp = state->buffer + got;
    stm->pos += std::int64_t(got);
    return *stm->rp++;
}

extern "C" void seekBytes(fz_context* ctx, fz_stream* stm, std::int64_t offset, int whence) {
    auto* state = static_cast<CallbackStream*>(stm->state);
    const std::int64_t position =
        state->source.seek(state->source.streamContext, offset, std::int32_t(whence));
    if (position < 0) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "the stream could not be positioned");
    }
    stm->pos = position;
    stm->rp = stm->wp = state->buffer;
}

extern "C" void dropState(fz_context*, void* state) {
    delete static_cast<CallbackStream*>(state);
}

/// The stream over the source's callbacks; MuPDF owns the state from here on.
fz_stream* openCallbackStream(fz_context* ctx, const PdfHelperSource& source) {
    auto* state = new CallbackStream{source, {}};
    fz_stream* volatile stm = nullptr;
    volatile bool failed = false;
    fz_try(ctx) {
        stm = fz_new_stream(ctx, state, nextBytes, dropState);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) {
        delete state; // fz_new_stream drops the state itself only once it has the stream
        throw MuError(fz_caught(ctx), fz_caught_message(ctx));
    }
    stm->seek = seekBytes;
    return stm;
}

Failure failure(Reason reason, std::string text) {
    Failure f;
    f.reason = reason;
    f.text = std::move(text);
    return f;
}

} // namespace

std::shared_ptr<Document> Document::open(CallContext& call, const PdfHelperSource& source,
                                         const std::string& password) {
    fz_context* ctx = call.get();
    std::shared_ptr<Document> document(new Document);
    fz_stream* stm = nullptr;
    try {
        if (source.fileName != nullptr) {
            // Our own handle, closed on exec, so a program started meanwhile does not
            // inherit it; MuPDF reads through it without closing it.
            document->m_file = std::fopen(source.fileName, "rbe");
            if (document->m_file == nullptr) {
                throw FailureError(failure(kReasonFileOpen, std::strerror(errno)));
            }
            std::FILE* file = document->m_file;
            guarded(ctx, [&] { stm = fz_open_file_ptr_no_close(ctx, file); });
        } else {
            stm = openCallbackStream(ctx, source);
        }
        Document* d = document.get();
        guarded(ctx, [&] {
            fz_try(ctx) {
                d->m_doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
            }
            fz_always(ctx) {
                fz_drop_stream(ctx, stm);
                stm = nullptr;
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        });
    } catch (const MuError& e) {
        throw FailureError(failure(kReasonDamaged, e.what()));
    }

    fz_document* doc = document->m_doc;
    bool authenticated = true;
    try {
        guarded(ctx, [&] {
            if (fz_needs_password(ctx, doc)) {
                authenticated = fz_authenticate_password(ctx, doc, password.c_str()) != 0;
            }
        });
    } catch (const MuError& e) {
        throw FailureError(failure(kReasonDamaged, e.what()));
    }
    if (!authenticated) {
        throw FailureError(failure(kReasonPassword, password.empty()
                                                        ? "the document needs a password"
                                                        : "the password is wrong"));
    }
    try {
        Document* d = document.get();
        guarded(ctx, [&] { d->m_pageCount = fz_count_pages(ctx, doc); });
    } catch (const MuError& e) {
        throw FailureError(failure(kReasonDamaged, e.what()));
    }
    // The page tree as a map makes each page's lookup constant; without it a flat tree
    // of thousands of pages is searched from its start for every page.
    if (pdf_document* pdf = pdf_specifics(ctx, doc)) {
        Document* d = document.get();
        try {
            guarded(ctx, [&] {
                pdf_load_page_tree(ctx, pdf);
                d->m_pageTreeLoaded = true;
            });
        } catch (const MuError&) {
            // Lookups then walk the tree; slower, not wrong.
        }
    }
    return document;
}

Document::~Document() {
    try {
        CallContext call;
        fz_context* ctx = call.get();
        if (m_doc != nullptr) {
            if (m_pageTreeLoaded) {
                if (pdf_document* pdf = pdf_specifics(ctx, m_doc)) {
                    pdf_drop_page_tree(ctx, pdf);
                }
            }
            fz_drop_document(ctx, m_doc);
        }
    } catch (const std::bad_alloc&) {
        // Without a context the document cannot be dropped; its memory goes with the
        // process, its file is still closed below.
    }
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

bool Document::repaired(fz_context* ctx) {
    pdf_document* pdf = pdf_specifics(ctx, m_doc);
    return pdf != nullptr && pdf_was_repaired(ctx, pdf);
}

RenderBuffer Document::borrow(std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(m_buffersMutex);
        const auto fits = std::find_if(m_buffers.begin(), m_buffers.end(),
                                       [&](const RenderBuffer& b) { return b.m_size >= bytes; });
        if (fits != m_buffers.end()) {
            RenderBuffer buffer = std::move(*fits);
            m_buffers.erase(fits);
            return buffer;
        }
    }
    RenderBuffer buffer;
    buffer.m_data.reset(new unsigned char[bytes]);
    buffer.m_size = bytes;
    return buffer;
}

void Document::giveBack(RenderBuffer buffer) {
    std::lock_guard<std::mutex> lock(m_buffersMutex);
    m_buffers.push_back(std::move(buffer));
    // Two pages render at once; more free buffers would only hold memory.
    constexpr std::size_t kKept = 2;
    if (m_buffers.size() > kKept) {
        std::sort(m_buffers.begin(), m_buffers.end(),
                  [](const RenderBuffer& a, const RenderBuffer& b) { return a.m_size > b.m_size; });
        m_buffers.resize(kKept);
    }
}

DocumentCache& DocumentCache::instance() {
    static DocumentCache cache;
    return cache;
}

DocumentCache::Key DocumentCache::keyOf(const PdfHelperSource& source,
                                        const std::string& password) {
    Key key;
    key.password = password;
    if (source.fileName == nullptr) {
        key.streamKey = source.streamKey;
        return key;
    }
    key.path = source.fileName;
    struct stat info {};
    if (::stat(source.fileName, &info) != 0) {
        throw FailureError(failure(kReasonFileOpen, std::strerror(errno)));
    }
    key.device = std::uint64_t(info.st_dev);
    key.inode = std::uint64_t(info.st_ino);
    key.size = std::int64_t(info.st_size);
    key.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return key;
}

std::shared_ptr<DocumentCache::Slot> DocumentCache::slotFor(const Key& key) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.key == key; });
    if (same != m_entries.end()) {
        m_entries.splice(m_entries.begin(), m_entries, same);
        return same->slot;
    }
    // The file changed since it was parsed: its old documents are of no use any more.
    m_entries.remove_if([&](const Entry& e) {
        return e.key.sameSource(key) &&
               (e.key.device != key.device || e.key.inode != key.inode || e.key.size != key.size ||
                e.key.modifiedNs != key.modifiedNs);
    });
    m_entries.push_front(Entry{key, std::make_shared<Slot>()});
    while (m_entries.size() > kMaxDocuments) {
        m_entries.pop_back();
    }
    return m_entries.front().slot;
}

void DocumentCache::forget(const std::shared_ptr<Slot>& slot) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.remove_if([&](const Entry& e) { return e.slot == slot; });
}

std::shared_ptr<Document> DocumentCache::acquire(CallContext& call, const PdfHelperSource& source,
                                                 const std::string& password) {
    if (source.fileName == nullptr && source.streamKey == 0) {
        return Document::open(call, source, password);
    }
    const Key key = keyOf(source, password);
    const std::shared_ptr<Slot> slot = slotFor(key);
    std::lock_guard<std::mutex> opening(slot->openMutex);
    if (!slot->document) {
        try {
            slot->document = Document::open(call, source, password);
        } catch (...) {
            forget(slot); // a later call, perhaps with a password, tries again
            throw;
        }
    }
    return slot->document;
}

void DocumentCache::release(const PdfHelperSource& source) {
    Key key;
    if (source.fileName != nullptr) {
        key.path = source.fileName;
    } else {
        key.streamKey = source.streamKey;
    }
    std::list<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const auto next = std::next(it);
            if (it->key.sameSource(key)) {
                dropped.splice(dropped.end(), m_entries, it);
            }
            it = next;
        }
    }
    // The documents close here, outside the cache's lock, unless a call still uses them.
}

} // namespace pdfhelper
