#pragma once

#include "PdfHelperApi.h"
#include "internal/MuContext.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pdfhelper {

/// A failure with its reason for the caller's status.
struct Failure {
    Reason reason = kReasonNone;
    std::string text;
    std::int32_t page = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// Thrown by the document operations; the entry points turn it into their status.
class FailureError : public std::runtime_error {
public:
    explicit FailureError(Failure failure)
        : std::runtime_error(failure.text), m_failure(std::move(failure)) {}
    const Failure& failure() const { return m_failure; }

private:
    Failure m_failure;
};

/// Memory for one rendering, lent by a document and given back when the lease ends.
class RenderBuffer {
public:
    unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    friend class Document;
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
};

/// One opened, authenticated PDF. Every access to the MuPDF document (loading a page,
/// recording its drawing, looking up page objects) happens under `lock()`; display lists
/// recorded from it can be drawn outside the lock on any thread.
class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    /// Opens and authenticates the source's document. Throws FailureError (file open,
    /// damaged, password).
    static std::shared_ptr<Document> open(CallContext& call, const PdfHelperSource& source,
                                          const std::string& password);

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_mutex); }

    /// Under the lock.
    fz_document* doc() const { return m_doc; }
    int pageCount() const { return m_pageCount; }
    /// Whether MuPDF had to repair the file so far (it may repair while loading pages).
    bool repaired(fz_context* ctx);

    /// A buffer of at least `bytes` for a rendering, reused from earlier pages of this
    /// document when one is free: fresh memory costs a page fault per 4 KiB, a large
    /// share of a page's time. Thread-safe; give it back with `giveBack`.
    RenderBuffer borrow(std::size_t bytes);
    void giveBack(RenderBuffer buffer);

private:
    Document() = default;

    std::mutex m_mutex;
    fz_document* m_doc = nullptr;
    std::FILE* m_file = nullptr; ///< closed after the document is dropped
    bool m_pageTreeLoaded = false;
    int m_pageCount = 0;
    std::mutex m_buffersMutex;
    std::vector<RenderBuffer> m_buffers; ///< free ones, at most one per rendering thread
};

/// The documents kept across the page calls of a load, keyed by file identity (path,
/// device, inode, size, modification time) or stream key, and password. A few at most;
/// the least recently used goes first. Thread-safe.
class DocumentCache {
public:
    static DocumentCache& instance();

    /// The document for `source`, opened now or kept from an earlier call. Throws
    /// FailureError when it cannot be opened.
    std::shared_ptr<Document> acquire(CallContext& call, const PdfHelperSource& source,
                                      const std::string& password);
    /// Forgets the documents of `source` (all passwords); they close when no call uses
    /// them any more.
    void release(const PdfHelperSource& source);

private:
    struct Key {
        std::string path; ///< empty for a stream
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t streamKey = 0;
        std::string password;
        bool operator==(const Key&) const = default;
        bool sameSource(const Key& other) const {
            return path == other.path && streamKey == other.streamKey;
        }
    };
    /// Opened once by the first caller; the others wait on `openMutex`.
    struct Slot {
        std::mutex openMutex;
        std::shared_ptr<Document> document;
    };
    struct Entry {
        Key key;
        std::shared_ptr<Slot> slot;
    };

    static Key keyOf(const PdfHelperSource& source, const std::string& password);
    std::shared_ptr<Slot> slotFor(const Key& key);
    void forget(const std::shared_ptr<Slot>& slot);

    std::mutex m_mutex;
    std::list<Entry> m_entries; ///< most recently used first
};

} // namespace pdfhelper
