// The page store: keeps the pixels of the pages used most recently in memory, up to a
// byte budget, and spills the others into this instance's cache folder.
//
// A spilled page is one zstd frame of the image's raw bytes (rows with their padding),
// written and read in chunks so no second full-size buffer is needed. Level 1 compresses
// a clean A4 scan to a few per cent at well over 1 GB/s. The file stays valid until the
// page's pixels change, so a page that is read back and dropped again costs nothing.
// Spilling runs on the thread that pushed the store over its budget, usually the loader
// or scanner thread that is adding pages.

#include "pages/internal/PixelStore.h"

#include "pages/internal/PageBuffer.h"

#include "common/ClientRoutines.h"
#include "pages/PageMemory.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcPageStore, "folionix.pages.store")

namespace pages::internal {

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr int kZstdLevel = 1;

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxDeleter {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

/// Compresses `image`'s bytes into a new file of `folder`; returns its path, or an empty
/// string (and no file) on failure.
QString writeSpill(const QImage& image, const QString& folder, qint64& fileBytes) {
    QTemporaryFile file(folder + QStringLiteral("/page-XXXXXX.zst"));
    file.setAutoRemove(true);
    std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
    if (!file.open() || !cctx) {
        return {};
    }
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kZstdLevel);
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), static_cast<unsigned long long>(image.sizeInBytes()));
    std::vector<char> out(ZSTD_CStreamOutSize());
    const size_t total = static_cast<size_t>(image.sizeInBytes());
    size_t pos = 0;
    bool finished = false;
    while (!finished) {
        // Feed the input in chunks; the last chunk ends the frame.
        const size_t end = std::min(total, pos + kChunkBytes);
        const bool last = end == total;
        ZSTD_inBuffer in{image.constBits(), end, pos};
        do {
            ZSTD_outBuffer dst{out.data(), out.size(), 0};
            const size_t rest =
                ZSTD_compressStream2(cctx.get(), &dst, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(rest) || file.write(out.data(), static_cast<qint64>(dst.pos)) !=
                                          static_cast<qint64>(dst.pos)) {
                return {};
            }
            finished = last && rest == 0;
        } while (last ? !finished : in.pos < in.size);
        pos = in.pos;
    }
    if (!file.flush()) {
        return {};
    }
    fileBytes = file.size();
    file.setAutoRemove(false);
    return file.fileName();
}

/// Reads a spilled page back into an image of `shape`; a null image on any mismatch.
QImage readSpill(const QString& path, const QImage::Format format, QSize size,
                 qsizetype bytesPerLine) {
    QFile file(path);
    std::unique_ptr<ZSTD_DCtx, DCtxDeleter> dctx(ZSTD_createDCtx());
    QImage image = newPageImage(size.width(), size.height(), format);
    if (!file.open(QIODevice::ReadOnly) || !dctx || image.isNull() ||
        image.bytesPerLine() != bytesPerLine) {
        return {};
    }
    ZSTD_outBuffer dst{image.bits(), static_cast<size_t>(image.sizeInBytes()), 0};
    std::vector<char> chunk(ZSTD_DStreamInSize());
    size_t status = 1;
    while (status != 0) {
        const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got <= 0) {
            return {};
        }
        ZSTD_inBuffer in{chunk.data(), static_cast<size_t>(got), 0};
        while (in.pos < in.size && status != 0) {
            status = ZSTD_decompressStream(dctx.get(), &dst, &in);
            if (ZSTD_isError(status) || (dst.pos == dst.size && status != 0 && in.pos < in.size)) {
                return {};
            }
        }
    }
    return dst.pos == dst.size ? image : QImage();
}

} // namespace

/// The process-wide store. Its mutex guards the recency list, the counters and the
/// "store" fields of every slot.
class PixelStore {
public:
    static PixelStore& instance() {
        static PixelStore store;
        return store;
    }

    struct Victim {
        PixelSlot* slot;
        QImage image;
    };

    std::mutex mutex;
    std::list<PixelSlot*> recency; // front: used most recently; only resident slots
    qint64 resident = 0;
    qint64 spilled = 0;
    qint64 budget = kDefaultPageMemoryBudget;
    qint64 reserved = 0; // page memory held outside the store (the editor's images)
    bool spillBroken = false;

    void touch(PixelSlot* slot) {
        if (slot->m_listed) {
            recency.splice(recency.begin(), recency, slot->m_recency);
        } else {
            recency.push_front(slot);
            slot->m_recency = recency.begin();
            slot->m_listed = true;
        }
    }

    void unlist(PixelSlot* slot) {
        if (slot->m_listed) {
            recency.erase(slot->m_recency);
            slot->m_listed = false;
        }
    }

    /// Takes the pixels of the least recently used slots out of memory until the store
    /// is within its budget. Clean slots (their file is valid) are dropped at once; dirty
    /// ones are returned with their `m_io` held, to be written by `spill`. Call with
    /// `mutex` held.
    std::vector<Victim> pickVictims(const PixelSlot* keep) {
        std::vector<Victim> victims;
        if (spillBroken) {
            return victims;
        }
        auto it = recency.end();
        while (resident + reserved > budget && it != recency.begin()) {
            --it;
            PixelSlot* slot = *it;
            if (slot == keep || !slot->m_io.try_lock()) {
                continue;
            }
            resident -= slot->m_image.sizeInBytes();
            Victim victim{slot, std::move(slot->m_image)};
            slot->m_image = QImage();
            slot->m_listed = false;
            it = recency.erase(it);
            if (!slot->m_dirty) {
                slot->m_io.unlock();
                continue;
            }
            victims.push_back(std::move(victim));
        }
        return victims;
    }

    /// Writes the victims' pixels to the cache folder; a victim that cannot be written
    /// goes back into memory. Call without `mutex`.
    void spill(std::vector<Victim>& victims) {
        const QString folder = victims.empty() ? QString() : cacheFolder();
        for (Victim& v : victims) {
            qint64 bytes = 0;
            const QString path = folder.isEmpty() ? QString() : writeSpill(v.image, folder, bytes);
            {
                std::lock_guard lock(mutex);
                if (path.isEmpty()) {
                    qCWarning(lcPageStore) << "cannot write page pixels to the cache folder"
                                           << folder << "; pages stay in memory";
                    spillBroken = true;
                    v.slot->m_image = std::move(v.image);
                    resident += v.slot->m_image.sizeInBytes();
                    touch(v.slot);
                } else {
                    v.slot->m_spillPath = path;
                    v.slot->m_spillBytes = bytes;
                    v.slot->m_dirty = false;
                    spilled += bytes;
                }
            }
            v.slot->m_io.unlock();
        }
    }

private:
    PixelStore() = default;

    QString cacheFolder() {
        std::call_once(m_folderOnce, [this] { m_folder = common::InstanceCacheFolder(); });
        return m_folder;
    }

    std::once_flag m_folderOnce;
    QString m_folder;
};

PixelSlot::PixelSlot(const QImage& image) {
    setImage(image);
}

PixelSlot::~PixelSlot() {
    PixelStore& store = PixelStore::instance();
    std::lock_guard io(m_io); // waits for a spill of this slot in progress
    QString path;
    {
        std::lock_guard lock(store.mutex);
        store.resident -= m_image.sizeInBytes();
        store.unlist(this);
        store.spilled -= m_spillBytes;
        path = m_spillPath;
    }
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

PixelSlot::Shape PixelSlot::shapeOf(const QImage& image) {
    return {image.size(),       image.format(),        image.bytesPerLine(),
            image.colorTable(), image.dotsPerMeterX(), image.dotsPerMeterY()};
}

QImage PixelSlot::image() {
    PixelStore& store = PixelStore::instance();
    {
        std::lock_guard lock(store.mutex);
        if (!m_image.isNull()) {
            store.touch(this);
            return m_image;
        }
        if (m_shape.size.isEmpty()) {
            return {};
        }
    }
    std::unique_lock io(m_io);
    QString path;
    Shape shape;
    {
        std::lock_guard lock(store.mutex);
        if (!m_image.isNull()) { // read back by another thread meanwhile
            store.touch(this);
            return m_image;
        }
        path = m_spillPath;
        shape = m_shape;
    }
    QImage loaded = readSpill(path, shape.format, shape.size, shape.bytesPerLine);
    if (loaded.isNull()) {
        qCWarning(lcPageStore) << "cannot read page pixels back from" << path;
        return {};
    }
    loaded.setColorTable(shape.colourTable);
    loaded.setDotsPerMeterX(shape.dotsPerMeterX);
    loaded.setDotsPerMeterY(shape.dotsPerMeterY);
    std::vector<PixelStore::Victim> victims;
    {
        std::lock_guard lock(store.mutex);
        m_image = loaded;
        store.resident += m_image.sizeInBytes();
        store.touch(this);
        victims = store.pickVictims(this);
    }
    io.unlock();
    store.spill(victims);
    return loaded;
}

void PixelSlot::setImage(const QImage& newImage) {
    static std::atomic<quint64> serials{0};
    const QImage image = inPageBuffer(newImage);
    PixelStore& store = PixelStore::instance();
    std::unique_lock io(m_io);
    QString oldPath;
    std::vector<PixelStore::Victim> victims;
    {
        std::lock_guard lock(store.mutex);
        store.resident += image.sizeInBytes() - m_image.sizeInBytes();
        store.spilled -= m_spillBytes;
        oldPath = std::exchange(m_spillPath, QString());
        m_spillBytes = 0;
        m_image = image;
        m_shape = shapeOf(image);
        m_dirty = true;
        m_serial = ++serials;
        if (image.isNull()) {
            store.unlist(this);
        } else {
            store.touch(this);
        }
        victims = store.pickVictims(this);
    }
    io.unlock();
    if (!oldPath.isEmpty()) {
        QFile::remove(oldPath);
    }
    store.spill(victims);
}

QSize PixelSlot::size() const {
    std::lock_guard lock(PixelStore::instance().mutex);
    return m_shape.size;
}

PixelForm PixelSlot::form() const {
    std::lock_guard lock(PixelStore::instance().mutex);
    return pixelForm(m_shape.format);
}

bool PixelSlot::isResident() const {
    std::lock_guard lock(PixelStore::instance().mutex);
    return !m_image.isNull();
}

} // namespace pages::internal

namespace pages {

void setPageMemoryBudget(qint64 bytes) {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::vector<internal::PixelStore::Victim> victims;
    {
        std::lock_guard lock(store.mutex);
        store.budget = std::max<qint64>(bytes, 0);
        victims = store.pickVictims(store.recency.empty() ? nullptr : store.recency.front());
    }
    store.spill(victims);
}

qint64 pageMemoryBudget() {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::lock_guard lock(store.mutex);
    return store.budget;
}

void changeReservedPageMemory(qint64 delta) {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::vector<internal::PixelStore::Victim> victims;
    {
        std::lock_guard lock(store.mutex);
        store.reserved = std::max<qint64>(0, store.reserved + delta);
        victims = store.pickVictims(nullptr);
    }
    store.spill(victims);
}

qint64 residentPageBytes() {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::lock_guard lock(store.mutex);
    return store.resident;
}

qint64 spilledPageBytes() {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::lock_guard lock(store.mutex);
    return store.spilled;
}

} // namespace pages
