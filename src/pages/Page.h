#pragma once

#include "pages/PageImage.h"
#include "pages/PageMemory.h"
#include "pages/TIOParams.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace pages {

class Page;
namespace internal {
class PixelSlot;
/// The pixels of `page`, for the page journal.
PixelSlot& pixelsOf(const Page& page);
} // namespace internal

/// One entry of the page list: the full-size image in the form in which it arrived,
/// its label, the file it came from and its parameter record.
///
/// The pixels live in the page store (PageMemory.h): in memory while the page is used,
/// otherwise in a compressed file of the cache folder, read back by `image()`.
///
/// Threading: `image()`, `setImage()`, `size()` and `form()` may be called from any
/// thread (loaders create pages and writers read them on worker threads); everything
/// else belongs to the thread that owns the page list. The record is written by the
/// save and hand-off jobs while the list is guarded against edits by the busy state.
class Page {
public:
    explicit Page(QImage image, TIOParams params = {}, QString sourcePath = {});
    /// A page whose pixels are in `file` already (read when first asked for). With
    /// `ownsFile` the page deletes the file once it no longer needs it, as it does with
    /// the files it spills; otherwise it never touches it.
    Page(const PixelFile& file, bool ownsFile, TIOParams params = {}, QString sourcePath = {});
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    /// The full image (implicitly shared; cheap to copy). May read the pixels back from
    /// the cache folder; a null image only for an empty page or when that file cannot
    /// be read.
    QImage image() const;
    /// Replaces the image; the image must be in a page form (see PageImage.h).
    void setImage(const QImage& image);

    QSize size() const;
    PixelForm form() const;

    TIOParams& params() { return m_params; }
    const TIOParams& params() const { return m_params; }

    /// "No 001" ...; empty until the page is labelled, and for pages the editor added.
    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }

    /// Full path of the file the page was loaded from; empty for scanned pages.
    const QString& sourcePath() const { return m_sourcePath; }

    /// A number that changes with every new image of this page and is never shared by
    /// two pages of the process: caches of derived images (thumbnails) key on it.
    quint64 imageSerial() const;

    /// True while the pixels are held in memory (for tests and diagnostics).
    bool isResident() const;

    /// True when the page has been saved (as PDF, TIFF or searchable PDF) with the image
    /// it has now; a new image makes it unsaved again. Threading: the list's thread.
    bool isSaved() const;
    void markSaved();

private:
    friend internal::PixelSlot& internal::pixelsOf(const Page& page);

    std::unique_ptr<internal::PixelSlot> m_pixels;
    quint64 m_savedSerial = 0;
    TIOParams m_params;
    QString m_label;
    QString m_sourcePath;
};

using PageRef = std::shared_ptr<Page>;
/// An ordered set of pages handed to a writer or a job.
using PageSequence = std::vector<PageRef>;

/// The label text of the page at zero-based position `index`: "No 001", "No 1000".
QString pageLabel(int index);

} // namespace pages
