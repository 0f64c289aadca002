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
#include <QFileInfo>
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
        const QString folder = victims.empty() ? QString() : this->folder();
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

    /// This instance's cache folder; asked for again when it has gone (a window's end
    /// releases it, and a process that opens another window gets a new one).
    QString folder() {
        std::lock_guard lock(m_folderMutex);
        if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
            m_folder = common::InstanceCacheFolder();
        }
        return m_folder;
    }

private:
    PixelStore() = default;

    std::mutex m_folderMutex;
    QString m_folder;
};

namespace {

std::atomic<quint64> g_serials{0};

} // namespace

void PixelSlot::LetGo::run() const {
    if (path.isEmpty()) {
        return;
    }
    if (kept) {
        if (const auto k = keeper.lock()) {
            k->release(path);
            return;
        }
    }
    if (owned) {
        QFile::remove(path);
    }
}

PixelSlot::PixelSlot(const QImage& image) {
    setImage(image);
}

PixelSlot::PixelSlot(const PixelFile& file, bool ownsFile) {
    PixelStore& store = PixelStore::instance();
    const qint64 bytes = ownsFile ? QFileInfo(file.path).size() : 0;
    std::lock_guard lock(store.mutex);
    m_shape = {file.size,        file.format,        file.bytesPerLine,
               file.colourTable, file.dotsPerMeterX, file.dotsPerMeterY};
    m_spillPath = file.path;
    m_spillBytes = bytes;
    m_ownsFile = ownsFile;
    m_dirty = false;
    m_serial = ++g_serials;
    store.spilled += bytes;
}

PixelSlot::~PixelSlot() {
    PixelStore& store = PixelStore::instance();
    std::lock_guard io(m_io); // waits for a spill of this slot in progress
    std::vector<LetGo> letGo;
    {
        std::lock_guard lock(store.mutex);
        store.resident -= m_image.sizeInBytes();
        store.unlist(this);
        letGo.push_back(takeFile());
        for (const Retired& r : m_retired) {
            letGo.push_back({r.path, r.kept, true, r.keeper});
        }
        m_retired.clear();
    }
    for (const LetGo& file : letGo) {
        file.run();
    }
}

PixelSlot::Shape PixelSlot::shapeOf(const QImage& image) {
    return {image.size(),       image.format(),        image.bytesPerLine(),
            image.colorTable(), image.dotsPerMeterX(), image.dotsPerMeterY()};
}

PixelFile PixelSlot::fileOf(const QString& path, const Shape& shape) {
    return {path,
            shape.size,
            shape.format,
            shape.bytesPerLine,
            shape.colourTable,
            shape.dotsPerMeterX,
            shape.dotsPerMeterY};
}

PixelSlot::LetGo PixelSlot::takeFile() {
    LetGo file{std::exchange(m_spillPath, QString()), m_kept, m_ownsFile, m_keeper};
    PixelStore::instance().spilled -= m_spillBytes;
    m_spillBytes = 0;
    m_kept = false;
    m_keeper.reset();
    m_ownsFile = true;
    return file;
}

bool PixelSlot::reserved(quint64 serial) const {
    return std::find(m_reserved.begin(), m_reserved.end(), serial) != m_reserved.end();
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
    const QImage image = inPageBuffer(newImage);
    PixelStore& store = PixelStore::instance();
    std::unique_lock io(m_io);
    LetGo old;
    std::vector<PixelStore::Victim> victims;
    {
        std::lock_guard lock(store.mutex);
        store.resident += image.sizeInBytes() - m_image.sizeInBytes();
        if (reserved(m_serial) && !m_shape.size.isEmpty()) {
            // The journal still wants these pixels: keep them, or the file holding them,
            // until it has taken them.
            Retired r{m_serial, m_shape, m_dirty ? m_image : QImage(), {}, false, {}};
            if (!m_dirty) {
                const LetGo file = takeFile();
                r.path = file.path;
                r.kept = file.kept;
                r.keeper = file.keeper;
            } else {
                takeFile();
            }
            m_retired.push_back(std::move(r));
        } else {
            old = takeFile();
        }
        m_image = image;
        m_shape = shapeOf(image);
        m_dirty = true;
        m_serial = ++g_serials;
        if (image.isNull()) {
            store.unlist(this);
        } else {
            store.touch(this);
        }
        victims = store.pickVictims(this);
    }
    io.unlock();
    old.run();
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

quint64 PixelSlot::reservePixels() {
    std::lock_guard lock(PixelStore::instance().mutex);
    const quint64 serial = m_serial.load();
    m_reserved.push_back(serial);
    return serial;
}

void PixelSlot::unreservePixels(quint64 serial) {
    LetGo dropped;
    {
        std::lock_guard lock(PixelStore::instance().mutex);
        const auto it = std::find(m_reserved.begin(), m_reserved.end(), serial);
        if (it != m_reserved.end()) {
            m_reserved.erase(it);
        }
        if (!reserved(serial)) {
            const auto r = std::find_if(m_retired.begin(), m_retired.end(),
                                        [serial](const Retired& x) { return x.serial == serial; });
            if (r != m_retired.end()) {
                dropped = {r->path, r->kept, true, r->keeper};
                m_retired.erase(r);
            }
        }
    }
    dropped.run();
}

std::optional<PixelSlot::KeptPixels>
PixelSlot::keepPixels(quint64 serial, const std::shared_ptr<PixelFileKeeper>& keeper) {
    PixelStore& store = PixelStore::instance();
    QImage image;
    Shape shape;
    bool current = false;
    {
        std::lock_guard io(m_io); // a spill of this slot in progress ends first
        std::lock_guard lock(store.mutex);
        const auto it = std::find(m_reserved.begin(), m_reserved.end(), serial);
        if (it != m_reserved.end()) {
            m_reserved.erase(it);
        }
        if (m_serial == serial) {
            if (m_shape.size.isEmpty()) {
                return KeptPixels{};
            }
            if (!m_dirty && !m_spillPath.isEmpty() && m_ownsFile) {
                m_kept = true;
                m_keeper = keeper;
                return KeptPixels{fileOf(m_spillPath, m_shape), false};
            }
            image = m_image;
            shape = m_shape;
            current = true;
        } else {
            const auto r = std::find_if(m_retired.begin(), m_retired.end(),
                                        [serial](const Retired& x) { return x.serial == serial; });
            if (r == m_retired.end()) {
                return std::nullopt; // never reserved: a caller's fault
            }
            Retired taken = std::move(*r);
            if (!reserved(serial)) {
                m_retired.erase(r);
            } else {
                *r = taken; // reserved once more: another call takes it again
            }
            if (!taken.path.isEmpty()) {
                // The file now belongs to the caller alone; if the keeper had it already,
                // the caller is that keeper.
                return KeptPixels{fileOf(taken.path, taken.shape), true};
            }
            image = taken.image;
            shape = taken.shape;
        }
    }
    if (image.isNull()) {
        // Not in memory although unsaved: cannot happen while m_io orders spills.
        return std::nullopt;
    }
    // Compressed without the slot's lock, so the window's thread never waits for it.
    qint64 bytes = 0;
    const QString folder = store.folder();
    const QString path = folder.isEmpty() ? QString() : writeSpill(image, folder, bytes);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    if (current) {
        std::optional<KeptPixels> spilledMeanwhile;
        {
            std::lock_guard io(m_io);
            std::lock_guard lock(store.mutex);
            if (m_serial == serial && m_dirty && m_spillPath.isEmpty()) {
                // The file is the slot's spill file from now on: a later spill costs
                // nothing.
                m_spillPath = path;
                m_spillBytes = bytes;
                m_ownsFile = true;
                m_dirty = false;
                m_kept = true;
                m_keeper = keeper;
                store.spilled += bytes;
                return KeptPixels{fileOf(path, shape), false};
            }
            if (m_serial == serial && !m_dirty && !m_spillPath.isEmpty() && m_ownsFile) {
                // The store spilled the same pixels while they were compressed here:
                // keep its file, so the page is on disk once.
                m_kept = true;
                m_keeper = keeper;
                spilledMeanwhile = KeptPixels{fileOf(m_spillPath, m_shape), false};
            }
        }
        if (spilledMeanwhile) {
            QFile::remove(path);
            return spilledMeanwhile;
        }
    }
    return KeptPixels{fileOf(path, shape), true};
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

QString pageStoreFolder() {
    return internal::PixelStore::instance().folder();
}

qint64 spilledPageBytes() {
    internal::PixelStore& store = internal::PixelStore::instance();
    std::lock_guard lock(store.mutex);
    return store.spilled;
}

} // namespace pages
