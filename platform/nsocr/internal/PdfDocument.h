#pragma once

#include "NsocrApi.h"
#include "internal/PdfInfoUpdate.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tesseract {
class TessBaseAPI;
class TessPDFRenderer;
} // namespace tesseract

namespace nsocr {

/// A searchable PDF being assembled: each recognised page is rendered at once
/// (page image plus invisible text) into a file in a private folder of its own
/// inside the work folder (made at the first page, removed with the document), so
/// the recognizers can be reused for the next pages. Saving finishes that file and
/// copies it to the destination with the document information appended as an
/// incremental update (the renderer itself writes only a title and its producer).
///
/// Thread-safe. Pages must be added in page order.
class PdfDocument {
public:
    /// `imageLayer` (page image under the text, or text only) is read when the first
    /// page is rendered, not now.
    explicit PdfDocument(std::shared_ptr<const std::atomic<bool>> imageLayer);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    /// The folder the private folder is made in; takes effect until the first page.
    void setWorkFolder(const std::filesystem::path& folder);

    /// Renders the page `api` has just recognised as the next page.
    Code addPage(tesseract::TessBaseAPI& api);
    int pageCount() const;

    /// A recognition that adds pages holds the document in use; it cannot be saved
    /// meanwhile.
    void beginUse();
    void endUse();

    /// Writes the finished document with `info` to `path` (UTF-8), replacing the file.
    /// kErrEmptyDocument without pages, kErrBusy while in use, kErrFileWrite on I/O errors.
    Code saveTo(const std::string& path, const DocumentInfo& info);

private:
    Code begin(const char* dataPath);
    Code finish();

    mutable std::mutex m_mutex;
    std::shared_ptr<const std::atomic<bool>> m_imageLayer;
    std::filesystem::path m_workFolder;
    std::string m_folder; ///< private folder in m_workFolder; empty until the first page
    std::unique_ptr<tesseract::TessPDFRenderer> m_renderer;
    bool m_finished = false;
    bool m_failed = false;
    int m_pages = 0;
    int m_users = 0;
};

} // namespace nsocr
