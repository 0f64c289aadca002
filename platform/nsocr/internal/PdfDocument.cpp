/*
 * Builds a searchable PDF one recognised page at a time. The first addPage creates a private
 * folder under the work folder and starts a Tesseract PDF renderer that writes "document.pdf"
 * there; each later addPage renders into that same file while holding the mutex. saveTo is refused
 * while a run holds the document or after a write failure. Otherwise it ends the renderer, reads
 * the rendered file's tail, asks buildInfoUpdate for an incremental update and copies the file
 * plus that update to the destination. The destructor removes the private folder.
 */
#include "internal/PdfDocument.h"

#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nsocr {

namespace {

constexpr const char* kBaseName = "document";
/// Enough of the file's end to hold the renderer's trailer and startxref.
constexpr std::uintmax_t kTailBytes = 4096;

// mkdtemp replaces the XXXXXX in the buffer itself, so on success pattern holds the created
// folder's real name. An empty result (no work folder set, or mkdtemp failed) is what begin turns
// into kErrFileWrite.
std::string makePrivateFolder(const std::filesystem::path& base) {
    if (base.empty()) {
        return {};
    }
    std::string pattern = (base / "document-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700.
    if (!mkdtemp(pattern.data())) {
        return {};
    }
    return pattern;
}

// Copies the rendered file byte for byte, then appends the update. The rendered file is this
// object's own, so failing to open it is kErrInternal; failing to open the destination is
// kErrFileWrite.
Code copyWithUpdate(const std::string& from, const std::string& to, const std::string& update) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return kErrInternal;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) {
        return kErrFileWrite;
    }
    out << in.rdbuf();
    out.write(update.data(), static_cast<std::streamsize>(update.size()));
    out.close();
    if (in.bad() || !out.good()) {
        // The file was ours from the moment it was truncated: leave no half document.
        std::error_code ec;
        std::filesystem::remove(to, ec);
        return kErrFileWrite;
    }
    return kOk;
}

// Reads the last min(size, 4096) bytes: for a 10000-byte file it seeks to 5904 and reads 4096. A
// failed open or a short read leaves the stream failed, which gives nullopt.
std::optional<std::string> readTail(const std::string& path, std::uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t length = std::min(size, kTailBytes);
    std::string tail(static_cast<std::size_t>(length), '\0');
    in.seekg(static_cast<std::streamoff>(size - length));
    in.read(tail.data(), static_cast<std::streamsize>(length));
    if (!in) {
        return std::nullopt;
    }
    return tail;
}

} // namespace

PdfDocument::PdfDocument(std::shared_ptr<const std::atomic<bool>> imageLayer)
    : m_imageLayer(std::move(imageLayer)) {}

PdfDocument::~PdfDocument() {
    // The renderer is destroyed first so its open file is closed before the folder holding it is
    // removed; removal errors are ignored.
    m_renderer.reset();
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

void PdfDocument::setWorkFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(m_mutex);
    // Once the private folder exists the renderer is already writing inside it, so a later work
    // folder is ignored.
    if (m_folder.empty()) {
        m_workFolder = folder;
    }
}

// Called from addPage with m_mutex held, only for the first page. The image-layer flag is read
// here, once, and inverted into the renderer's text-only argument.
Code PdfDocument::begin(const char* dataPath) {
    m_folder = makePrivateFolder(m_workFolder);
    if (m_folder.empty()) {
        return kErrFileWrite;
    }
    const std::string base = m_folder + "/" + kBaseName;
    m_renderer =
        std::make_unique<tesseract::TessPDFRenderer>(base.c_str(), dataPath, !*m_imageLayer);
    // The title written here is replaced by the document information on saving.
    if (!m_renderer->happy() || !m_renderer->BeginDocument("")) {
        return kErrFileWrite;
    }
    return kOk;
}

Code PdfDocument::addPage(tesseract::TessBaseAPI& api) {
    std::lock_guard lock(m_mutex);
    // After saving (m_finished) no page can be added (kErrBusy); after any failure every call
    // gives kErrFileWrite.
    if (m_finished || m_failed) {
        return m_failed ? kErrFileWrite : kErrBusy;
    }
    Code code = kOk;
    if (!m_renderer) {
        code = begin(api.GetDatapath());
    }
    // When begin failed, code is not kOk and the renderer is never touched, even if it was never
    // created.
    if (code == kOk && !m_renderer->AddImage(&api)) {
        code = kErrFileWrite;
    }
    if (code != kOk) {
        // A failed begin or AddImage marks the document failed for good, because the partly
        // written file can no longer be trusted.
        m_failed = true;
        return code;
    }
    ++m_pages;
    return kOk;
}

int PdfDocument::pageCount() const {
    std::lock_guard lock(m_mutex);
    return m_pages;
}

void PdfDocument::beginUse() {
    std::lock_guard lock(m_mutex);
    ++m_users;
}

void PdfDocument::endUse() {
    std::lock_guard lock(m_mutex);
    --m_users;
}

// Runs under saveTo's lock and only does work the first time. Destroying the renderer closes its
// file, so the size and tail read afterwards describe the finished file.
Code PdfDocument::finish() {
    if (m_finished) {
        return kOk;
    }
    const bool ended = m_renderer->EndDocument() && m_renderer->happy();
    m_renderer.reset(); // closes the file
    m_finished = true;
    if (!ended) {
        m_failed = true;
        return kErrFileWrite;
    }
    return kOk;
}

// Checks in order: in use, failed, empty. A repeated save after success rereads the same finished
// file and appends fresh info with the current time.
Code PdfDocument::saveTo(const std::string& path, const DocumentInfo& info) {
    std::lock_guard lock(m_mutex);
    if (m_users > 0) {
        return kErrBusy;
    }
    if (m_failed) {
        return kErrFileWrite;
    }
    if (m_pages == 0) {
        return kErrEmptyDocument;
    }
    if (const Code code = finish(); code != kOk) {
        return code;
    }
    const std::string rendered = m_folder + "/" + kBaseName + ".pdf";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(rendered, ec);
    // A file_size error yields no tail, and no tail yields no update, so both end as kErrInternal.
    const auto tail = ec ? std::nullopt : readTail(rendered, size);
    const auto update =
        tail ? buildInfoUpdate(*tail, size, info, std::time(nullptr)) : std::nullopt;
    if (!update) {
        return kErrInternal;
    }
    return copyWithUpdate(rendered, path, *update);
}

} // namespace nsocr
