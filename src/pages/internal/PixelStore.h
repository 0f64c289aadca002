#pragma once

#include "pages/PageImage.h"
#include "pages/PageMemory.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pages::internal {

/// The pixels of one page, in memory or spilled to a file of the cache folder.
///
/// Locking: the store's mutex guards every field below marked "store"; `m_io` is held
/// while the pixels move between memory and file, so a reader of a spilled slot waits
/// for a spill in progress. A thread never blocks on a slot's `m_io` while it holds the
/// store's mutex (it only tries), which rules out lock-order deadlocks.
///
/// The page journal asks for files of the pixels too (`reservePixels`, `keepPixels`): a
/// spilled page's file serves both, so no page is compressed twice, and a file the
/// journal names is handed to its keeper instead of being deleted.
class PixelSlot {
public:
    explicit PixelSlot(const QImage& image);
    /// Pixels that are in `file` already; read when first asked for. With `ownsFile` the
    /// file is deleted when the slot no longer needs it, as a spilled page's; otherwise
    /// it is never touched.
    PixelSlot(const PixelFile& file, bool ownsFile);
    ~PixelSlot();
    PixelSlot(const PixelSlot&) = delete;
    PixelSlot& operator=(const PixelSlot&) = delete;

    /// The pixels, read back from the cache file if they were spilled. A null image when
    /// the slot is empty or the cache file cannot be read.
    QImage image();
    void setImage(const QImage& image);
    QSize size() const;
    PixelForm form() const;
    /// True while the pixels are in memory (for tests).
    bool isResident() const;
    /// Changes with every setImage; unique across the process.
    quint64 serial() const { return m_serial.load(); }

    /// Marks the current pixels as wanted by `keepPixels` later and returns their
    /// serial: if the image is replaced meanwhile, the old pixels (or their file) are
    /// held for that call. Each reservation ends with one `keepPixels` or
    /// `unreservePixels` of the serial. Thread-safe.
    quint64 reservePixels();
    void unreservePixels(quint64 serial);

    /// The reserved pixels `serial` as a file: the spill file when the pixels have one,
    /// else a new one written now (on the calling thread, a worker's). Files that belong
    /// to the slot are handed to `keeper` instead of being deleted once the slot lets go
    /// of them; a file written for pixels the slot no longer holds belongs to the caller
    /// at once (`callerOwns`). An empty path for an empty image. Throws nothing; no value
    /// when the file cannot be written (the disk is full). Thread-safe.
    struct KeptPixels {
        PixelFile file;
        bool callerOwns = false;
    };
    std::optional<KeptPixels> keepPixels(quint64 serial,
                                         const std::shared_ptr<PixelFileKeeper>& keeper);

private:
    friend class PixelStore;

    /// What is needed to rebuild the QImage around decompressed bytes.
    struct Shape {
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        qsizetype bytesPerLine = 0;
        QList<QRgb> colourTable;
        int dotsPerMeterX = 0;
        int dotsPerMeterY = 0;
    };
    /// Pixels replaced while reserved: the image, or the file it was spilled to.
    struct Retired {
        quint64 serial = 0;
        Shape shape;
        QImage image;
        QString path;
        bool kept = false;
        std::weak_ptr<PixelFileKeeper> keeper;
    };
    /// A file the slot lets go of: to the keeper, deleted, or left alone.
    struct LetGo {
        QString path;
        bool kept = false;
        bool owned = true;
        std::weak_ptr<PixelFileKeeper> keeper;
        void run() const;
    };
    static Shape shapeOf(const QImage& image);
    static PixelFile fileOf(const QString& path, const Shape& shape);
    /// The current file as something to let go of, and the slot without it. Call with
    /// the store's mutex held.
    LetGo takeFile();
    bool reserved(quint64 serial) const;

    std::mutex m_io;
    std::atomic<quint64> m_serial{0};
    QImage m_image;          // store: null while spilled
    Shape m_shape;           // store
    bool m_dirty = false;    // store: the pixels differ from the cache file (or there is none)
    QString m_spillPath;     // store
    qint64 m_spillBytes = 0; // store: counted as spilled (files the slot owns)
    bool m_ownsFile = true;  // store: m_spillPath is the slot's to delete
    bool m_kept = false;     // store: m_spillPath goes to m_keeper when let go of
    std::weak_ptr<PixelFileKeeper> m_keeper;   // store
    std::vector<quint64> m_reserved;           // store: serials reserved, one entry each
    std::vector<Retired> m_retired;            // store
    bool m_listed = false;                     // store: in the store's recency list
    std::list<PixelSlot*>::iterator m_recency; // store
};

} // namespace pages::internal
