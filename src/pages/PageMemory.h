#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace pages {

/// Page pixels are kept in memory up to a budget; beyond it the pixels of the pages used
/// least recently are written losslessly (zstd over the raw rows) into this instance's
/// cache folder and read back when `Page::image()` next asks for them. The budget bounds
/// the memory of the page list whatever the number of pages. When the cache folder
/// cannot be used, pages stay in memory.
///
/// All functions are thread-safe.

/// The default budget: 512 MiB, about twenty A4 colour pages at 300 dpi.
constexpr qint64 kDefaultPageMemoryBudget = qint64(512) << 20;

/// Sets the budget in bytes (at least one page always stays in memory); pages over the
/// new budget are spilled at once.
void setPageMemoryBudget(qint64 bytes);
qint64 pageMemoryBudget();

/// Counts `delta` bytes of page pixels held outside the store (the editor's working
/// images) against the budget, or gives them back (negative); pages over the budget are
/// spilled at once.
void changeReservedPageMemory(qint64 delta);

/// Bytes of page pixels currently held in memory by the page store.
qint64 residentPageBytes();
/// Bytes the spilled pages take in the cache folder.
qint64 spilledPageBytes();
/// The folder the page store writes its files to: this instance's cache folder (empty
/// when it cannot be had).
QString pageStoreFolder();

/// A page's pixels in one file: a zstd frame of the image's raw bytes (every row with
/// its padding, `bytesPerLine` each), and what rebuilds the image around them. Spilled
/// pages and the page journal (PageJournal.h) use this form; the journal records the
/// description.
struct PixelFile {
    QString path;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    qsizetype bytesPerLine = 0;
    QList<QRgb> colourTable;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
};

/// Takes over the pixel files of pages that the page store has handed out with
/// `internal::PixelSlot::keepPixels`: when such a page lets go of its file (its image
/// changes or the page goes), the store gives the path to the keeper instead of deleting
/// the file, because the keeper's records may still name it. Called on any thread; must
/// not call back into the page store. When the keeper is gone, the files are deleted as
/// usual.
class PixelFileKeeper {
public:
    virtual ~PixelFileKeeper() = default;
    virtual void release(const QString& path) = 0;
};

} // namespace pages
