#pragma once

#include "pages/PageImage.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <list>
#include <mutex>

namespace pages::internal {

/// The pixels of one page, in memory or spilled to a file of the cache folder.
///
/// Locking: the store's mutex guards every field below marked "store"; `m_io` is held
/// while the pixels move between memory and file, so a reader of a spilled slot waits
/// for a spill in progress. A thread never blocks on a slot's `m_io` while it holds the
/// store's mutex (it only tries), which rules out lock-order deadlocks.
class PixelSlot {
public:
    explicit PixelSlot(const QImage& image);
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
    static Shape shapeOf(const QImage& image);
    QImage install(const QImage& image, bool dirty);

    std::mutex m_io;
    std::atomic<quint64> m_serial{0};
    QImage m_image;          // store: null while spilled
    Shape m_shape;           // store
    bool m_dirty = false;    // store: the pixels differ from the cache file (or there is none)
    QString m_spillPath;     // store
    qint64 m_spillBytes = 0; // store
    bool m_listed = false;   // store: in the store's recency list
    std::list<PixelSlot*>::iterator m_recency; // store
};

} // namespace pages::internal
