#pragma once

#include "common/TaskRunner.h"
#include "pages/Page.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pages {

/// Makes page thumbnails on background threads (a pool of the task runner's kind, at
/// most `kMaxThreads`) and keeps the recently used ones, so a thumbnail view can ask for
/// every visible page on each paint.
///
/// Lives on the thread that owns it (the user-interface thread); `ready` is emitted
/// there. Thumbnails are keyed by the page's image serial, so a page whose image changes
/// gets a new thumbnail and a new page never sees an old page's one. A failure while a
/// thumbnail is made (the page's pixels cannot be read back, an exception) marks that
/// thumbnail as failed with its reason; the page itself is untouched. Destroying the
/// cache drops queued work and waits for the thumbnails being made.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxThreads = 8;
    /// Thumbnail memory kept, in bytes (about 340 thumbnails of 260 pixels).
    static constexpr qint64 kMaxBytes = qint64(64) << 20;

    /// Makes one thumbnail (`makeThumbnail` unless a test puts another in); runs on the
    /// pool's threads and may throw.
    using Maker = std::function<QImage(const QImage& page, int size)>;

    explicit ThumbnailCache(QObject* parent = nullptr, Maker maker = {});
    ~ThumbnailCache() override;

    /// Thumbnails fit into `size` x `size` pixels; changing it makes new ones on demand.
    void setSize(int size);
    int size() const { return m_size; }

    /// What is known of a page's thumbnail.
    struct Lookup {
        QImage image;        ///< at the current size; null while it is being made
        QImage older;        ///< one of another size, to show (scaled) meanwhile
        bool failed = false; ///< the page's pixels could not be read
        QString error;       ///< why, when failed (technical, English)
    };
    /// Looks up the page's thumbnail and, when there is none at the current size, has
    /// it made in the background; `ready` follows.
    Lookup thumbnail(const PageRef& page);
    /// Thumbnails being made or waiting for a thread.
    int pending() const { return static_cast<int>(m_pending.size()); }

signals:
    /// The thumbnail of `page` (or the knowledge that it cannot be made) is ready.
    void ready(const pages::Page* page);

private:
    struct Entry {
        QImage image;
        int size = 0;
        bool failed = false;
        QString error;
    };
    void deliver(quint64 serial, const Page* page, int size, const QImage& image,
                 const std::optional<QString>& error);

    QCache<quint64, Entry> m_cache;
    QSet<quint64> m_pending;
    int m_size = 260;
    int m_priority = 0;
    /// Shared with the jobs, so a job made for an old size can give up early.
    std::shared_ptr<std::atomic<int>> m_currentSize;
    Maker m_maker;
    common::ThreadPool m_pool{kMaxThreads};
};

} // namespace pages
