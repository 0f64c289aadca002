#include "pages/ThumbnailCache.h"

#include "pages/Thumbnail.h"

namespace pages {

ThumbnailCache::ThumbnailCache(QObject* parent)
    : QObject(parent), m_cache(static_cast<int>(kMaxBytes >> 10)),
      m_currentSize(std::make_shared<std::atomic<int>>(m_size)) {
    m_pool.setMaxThreadCount(kMaxThreads);
}

ThumbnailCache::~ThumbnailCache() {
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
        [this, page, serial, size, current = m_currentSize] {
            // A page that only this job still holds has left the list; a size that has
            // changed makes the thumbnail useless.
            const bool wanted = page.use_count() > 1 && *current == size;
            const QImage full = wanted ? page->image() : QImage();
            const QImage thumb = wanted ? makeThumbnail(full, size) : QImage();
            const bool failed = wanted && thumb.isNull();
            QMetaObject::invokeMethod(
                this, [=, this] { deliver(serial, page.get(), size, thumb, failed); },
                Qt::QueuedConnection);
        },
        ++m_priority);
    return lookup;
}

void ThumbnailCache::deliver(quint64 serial, const Page* page, int size, const QImage& image,
                             bool failed) {
    m_pending.remove(serial);
    if (!image.isNull() || failed) {
        const qint64 cost = std::max<qint64>(1, image.sizeInBytes() >> 10);
        m_cache.insert(serial, new Entry{image, size, failed}, static_cast<int>(cost));
    }
    emit ready(page);
}

} // namespace pages
