/*
 * Serves thumbnails through a lookup-then-make cycle on the owning thread. thumbnail() answers
 * from a QCache keyed by image serial; when there is no entry at the current size, it records the
 * serial as pending and queues a job on the pool. The job builds the image with the maker on a
 * worker thread and posts deliver() back through a queued call, which stores the image or failure
 * and emits ready. m_pending keeps a second job for the same serial from starting while one is
 * out, and the shared atomic size lets jobs see a size change made after they were queued.
 */
#include "pages/ThumbnailCache.h"

#include "pages/Thumbnail.h"

namespace pages {

// The cache's capacity is counted in KiB: 64 MiB >> 10 gives 65536 units, matching the per-entry
// cost that deliver computes.
ThumbnailCache::ThumbnailCache(QObject* parent, Maker maker)
    : QObject(parent), m_cache(static_cast<int>(kMaxBytes >> 10)),
      m_currentSize(std::make_shared<std::atomic<int>>(m_size)),
      m_maker(maker ? std::move(maker) : Maker(makeThumbnail)) {}

ThumbnailCache::~ThumbnailCache() {
    // Queued jobs are dropped and running ones are waited for, because each job captures this.
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailCache::setSize(int size) {
    m_size = size;
    *m_currentSize = size;
}

ThumbnailCache::Lookup ThumbnailCache::thumbnail(const PageRef& page) {
    Lookup lookup;
    if (!page) {
        return lookup;
    }
    const quint64 serial = page->imageSerial();
    if (const Entry* entry = m_cache.object(serial)) {
        if (entry->failed) {
            lookup.failed = true;
            lookup.error = entry->error;
            return lookup;
        }
        if (entry->size == m_size) {
            lookup.image = entry->image;
            return lookup;
        }
        lookup.older = entry->image;
    }
    if (m_pending.contains(serial)) {
        return lookup;
    }
    m_pending.insert(serial);
    const int size = m_size;
    // Pages asked for last are made first: they are the ones in view now.
    m_pool.start(
        [this, page, serial, size, current = m_currentSize, maker = m_maker] {
            // A page that only this job still holds has left the list; a size that has
            // changed makes the thumbnail useless.
            const bool wanted = page.use_count() > 1 && *current == size;
            QImage thumb;
            std::optional<QString> error;
            if (wanted) {
                try {
                    thumb = maker(page->image(), size);
                    if (thumb.isNull()) {
                        error = QStringLiteral("the page's pixels cannot be read");
                    }
                } catch (...) {
                    error = QString::fromUtf8(common::currentFailure().what());
                }
            }
            // An unwanted job still delivers, so its serial leaves m_pending; a null image without
            // an error is not cached, so the next lookup queues the job again.
            QMetaObject::invokeMethod(
                this, [=, this] { deliver(serial, page.get(), size, thumb, error); },
                Qt::QueuedConnection);
        },
        ++m_priority);
    return lookup;
}

void ThumbnailCache::deliver(quint64 serial, const Page* page, int size, const QImage& image,
                             const std::optional<QString>& error) {
    m_pending.remove(serial);
    if (!image.isNull() || error) {
        // Cost is in KiB, at least 1, so a failure entry with a null image still takes a unit of
        // the capacity.
        const qint64 cost = std::max<qint64>(1, image.sizeInBytes() >> 10);
        m_cache.insert(serial, new Entry{image, size, error.has_value(), error.value_or(QString())},
                       static_cast<int>(cost));
    }
    emit ready(page);
}

} // namespace pages
