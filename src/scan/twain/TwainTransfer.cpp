// Transferring every pending image of a batch: native (a TIFF on Linux, a bitmap on
// Windows), memory (strips into the page) or file.
//
// What the source hands over is checked before it is used: sizes against the page
// memory limit before anything is allocated, strips against the bytes written and the
// page's bounds, a native image's extent against its own headers. A batch that a jam,
// a double feed, a transfer failure, missing image information or a zero size ends
// makes the acquisition fail even after delivered pages, so the user learns that the
// feeder stopped; the pages stay with the caller.

#include "scan/twain/TwainSession.h"

#include "common/ClientRoutines.h"
#include "pages/ImageFileLoader.h"
#include "scan/twain/NativeImage.h"
#include "scan/twain/StripAssembler.h"
#include "scan/twain/TwainText.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scan {

using namespace twain;

namespace {

/// Memory transfer buffers above this are not allocated, whatever the source prefers.
constexpr TW_UINT32 kMaxBufferSize = 64u << 20;

int roundedDpi(TW_FIX32 value) {
    const double dpi = twaincaps::fromFix32(value);
    return dpi > 0 && dpi < 1e6 ? int(std::lround(dpi)) : 0;
}

} // namespace

/// One image of the batch.
struct TwainSession::Transfer {
    TW_IMAGEINFO info{};
    Mode mode = Mode::Native;
    QImage page;
    int dpiX = 0;
    int dpiY = 0;
    bool done = false; ///< the source said TWRC_XFERDONE
    /// The page went out row by row as its strips came (TwainAcquireIo::onRows); `kept`
    /// is the part of `page` that is the page.
    bool streamed = false;
    QRect kept;
};

void TwainSession::progress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent != m_lastPercent && m_io && m_io->onProgress) {
        m_lastPercent = percent;
        m_io->onProgress(percent);
    }
}

QByteArray TwainSession::readAuthor() {
    const auto author = getCapability(CAP_AUTHOR);
    return author ? author->text : QByteArray();
}

void TwainSession::IETW_AbortAllPendingXfers() {
    TW_PENDINGXFERS pending{};
    if (m_state == 7) {
        callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        m_state = pending.Count != 0 ? 6 : 5;
    }
    if (m_state == 6) {
        pending = {};
        callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        m_state = 5;
    }
    log(QStringLiteral("IETW_AbortAllPendingXfers"));
    IETW_EmptyMessageQueue();
}

void TwainSession::transferFailed() {
    m_state = 6;
    m_batchEnded = true;
    if (m_params.LastError == TWCC_NOMEDIA) {
        // The feeder ran out of paper: the batch is over, as after a cancel.
        m_stopLoop = true;
        return;
    }
    // A failure, a jam or a double feed: the user must learn that the batch stopped.
    m_batchFailed = true;
}

void TwainSession::endTransfer() {
    TW_PENDINGXFERS pending{};
    callSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    m_state = pending.Count != 0 ? 6 : 5;
    log(QStringLiteral("MSG_ENDXFER: %1 pending").arg(pending.Count));
}

void TwainSession::IETW_XferReadyMulti() {
    if (m_state != 6) {
        log(QStringLiteral("IETW_XferReadyMulti: not in state 6"));
        return;
    }
    m_transferring = true;
    m_batchEnded = false;
    while (true) {
        if (stopRequested()) {
            log(QStringLiteral("IETW_XferReadyMulti: stop requested"));
            m_batchEnded = true;
            IETW_AbortAllPendingXfers();
            break;
        }
        Transfer image;
        if (m_batchEnded ||
            callSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &image.info) != TWRC_SUCCESS) {
            m_batchFailed = m_batchFailed || !m_batchEnded;
            m_batchEnded = true;
            IETW_AbortAllPendingXfers();
            break;
        }
        const TW_IMAGEINFO& info = image.info;
        log(QStringLiteral("IETW_XferReadyMulti: image of %1 x %2, %3 bits")
                .arg(info.ImageWidth)
                .arg(info.ImageLength)
                .arg(info.BitsPerPixel));
        image.mode = m_mode;
        if (m_mode != Mode::File &&
            (info.PixelType > TWPT_RGB || info.Planar || info.Compression != TWCP_NONE)) {
            image.mode = Mode::Native;
        }
        const bool transferred = transferImage(image);
        if (image.done) {
            image.dpiX = roundedDpi(image.info.XResolution);
            image.dpiY = roundedDpi(image.info.YResolution);
            if (!transferred) {
                m_batchFailed = true;
                m_batchEnded = true;
            } else {
                deliver(image);
            }
        }
        if (m_state == 7) {
            endTransfer();
        }
        if (m_state != 6) {
            m_stopLoop = true;
            IETW_AbortAllPendingXfers();
            break;
        }
    }
    m_transferring = false;
}

bool TwainSession::transferImage(Transfer& image) {
    const TW_IMAGEINFO& info = image.info;
    if (info.ImageWidth == 0 || info.ImageLength == 0) {
        log(QStringLiteral("image of zero size"));
        recordFailure(TWCC_BADVALUE);
        m_batchFailed = true;
        m_batchEnded = true;
        return false;
    }
    const int samples = std::max<int>(info.SamplesPerPixel, 1);
    const int bits = std::max<int>(info.BitsPerSample[0], 1);
    if (info.ImageWidth > 0 && info.ImageLength > 0 &&
        StripAssembler::pageBytes(info.ImageWidth, info.ImageLength, samples > 1 ? 3 : 1,
                                  samples == 1 && bits == 1 ? 1 : 8) > pages::kMaxImageBytes) {
        log(QStringLiteral("image of %1 x %2 pixels refused: too large")
                .arg(info.ImageWidth)
                .arg(info.ImageLength));
        recordFailure(TWCC_LOWMEMORY);
        m_batchFailed = true;
        m_batchEnded = true;
        return false;
    }
    switch (image.mode) {
    case Mode::Native:
        return transferNative(image);
    case Mode::Memory:
        return transferMemory(image);
    case Mode::File:
        return transferFile(image);
    }
    return false;
}

bool TwainSession::transferNative(Transfer& image) {
    TW_HANDLE handle = nullptr;
    const TW_UINT16 result = callSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (result == TWRC_XFERDONE) {
        m_state = 7;
        image.done = true;
        m_imageTransferred = true;
        if (const auto* bytes = static_cast<const std::uint8_t*>(lock(handle))) {
            if (const auto extent = twainnative::nativeImageExtent(bytes)) {
                // A view of the DSM's block: decoded before the block is freed.
                const QByteArray data = QByteArray::fromRawData(
                    reinterpret_cast<const char*>(bytes), qsizetype(*extent));
                DecodedPage decoded = twainnative::decodeNativeImage(data);
                image.page = std::move(decoded.image);
            }
            unlock(handle);
        }
        release(handle);
        if (image.page.isNull()) {
            log(QStringLiteral("native image not readable"));
            recordFailure(TWCC_BUMMER);
            return false;
        }
        log(QStringLiteral("native image %1 x %2")
                .arg(image.page.width())
                .arg(image.page.height()));
        return true;
    }
    release(handle);
    if (result == TWRC_FAILURE) {
        transferFailed();
    } else if (result == TWRC_CANCEL) {
        m_stopLoop = true;
        m_state = 7;
        m_batchEnded = true;
    } else {
        m_state = 6;
    }
    return false;
}

/// A memory transfer's buffer in the DSM's memory, handed over as a handle or, locked
/// for its whole life, as a pointer.
class TwainSession::MemoryBuffer {
public:
    MemoryBuffer(const TW_ENTRYPOINT& memory, TW_UINT32 size, bool asHandle)
        : m_memory(memory), m_asHandle(asHandle) {
        allocate(size);
    }
    ~MemoryBuffer() { release(); }
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    bool valid() const { return m_handle && (m_asHandle || m_pointer); }
    TW_UINT32 size() const { return m_size; }
    /// What a strip request carries.
    TW_MEMORY descriptor() const {
        return {TWMF_APPOWNS | (m_asHandle ? TWMF_HANDLE : TWMF_POINTER), m_size,
                m_asHandle ? m_handle : m_pointer};
    }
    /// The bytes the source wrote; `done()` when they have been read.
    const std::uint8_t* data() {
        return static_cast<const std::uint8_t*>(m_asHandle ? m_memory.DSM_MemLock(m_handle)
                                                           : m_pointer);
    }
    void done() {
        if (m_asHandle) {
            m_memory.DSM_MemUnlock(m_handle);
        }
    }
    void reallocate(TW_UINT32 size) {
        release();
        allocate(size);
    }

private:
    void allocate(TW_UINT32 size) {
        m_size = size;
        m_handle = m_memory.DSM_MemAllocate(size);
        void* bytes = m_handle ? m_memory.DSM_MemLock(m_handle) : nullptr;
        if (bytes) {
            std::memset(bytes, 0, size);
        }
        if (m_asHandle && bytes) {
            m_memory.DSM_MemUnlock(m_handle);
        } else {
            m_pointer = bytes;
        }
    }
    void release() {
        if (!m_handle) {
            return;
        }
        if (m_pointer) {
            m_memory.DSM_MemUnlock(m_handle);
        }
        m_memory.DSM_MemFree(m_handle);
        m_handle = nullptr;
        m_pointer = nullptr;
    }

    const TW_ENTRYPOINT& m_memory;
    bool m_asHandle;
    TW_UINT32 m_size = 0;
    TW_HANDLE m_handle = nullptr;
    void* m_pointer = nullptr;
};

bool TwainSession::transferMemory(Transfer& image) {
    const TW_IMAGEINFO& info = image.info;
    TW_SETUPMEMXFER setup{};
    callSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    const bool preferredGiven = setup.Preferred != 0 && setup.Preferred != TWON_DONTCARE32;
    const TW_UINT32 preferred =
        preferredGiven ? std::min<TW_UINT32>(setup.Preferred, kMaxBufferSize) : 0;
    MemoryBuffer buffer(m_memory, std::max(preferred, m_globals.TwainTransferBufferSize),
                        m_params.CapabilitiesCache().UseMemoryHandle);
    StripAssembler assembler(info.ImageWidth, info.ImageLength, info.SamplesPerPixel,
                             info.BitsPerSample[0], m_vanilla);
    if (streaming()) {
        // The caller copies a streamed page's rows as they come: its pixels serve again.
        assembler.reuse(std::move(m_spare));
    }
    bool reallocated = false;
    std::int64_t rowsReceived = 0;
    m_lastPercent = -1;
    while (buffer.valid()) {
        TW_IMAGEMEMXFER strip{};
        strip.Compression = TWON_DONTCARE16;
        strip.BytesPerRow = strip.Columns = strip.Rows = TWON_DONTCARE32;
        strip.XOffset = strip.YOffset = strip.BytesWritten = TWON_DONTCARE32;
        strip.Memory = buffer.descriptor();
        const TW_UINT16 result = callSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (result == TWRC_FAILURE && m_params.LastError == TWCC_BADVALUE && preferredGiven &&
            buffer.size() != preferred && !reallocated) {
            // The source wants its own buffer size: once.
            log(QStringLiteral("buffer of %1 bytes refused; %2 bytes")
                    .arg(buffer.size())
                    .arg(preferred));
            buffer.reallocate(preferred);
            reallocated = true;
            continue;
        }
        if (result == TWRC_CANCEL) {
            m_stopLoop = true;
            m_state = 7;
            m_batchEnded = true;
            return false;
        }
        if (result != TWRC_SUCCESS && result != TWRC_XFERDONE) {
            transferFailed();
            return false;
        }
        m_state = 7;
        const bool added = assembler.add(strip, buffer.data(), buffer.size());
        buffer.done();
        if (!added) {
            log(QStringLiteral("memory transfer: page too large"));
            recordFailure(TWCC_LOWMEMORY);
            m_batchFailed = true;
            m_batchEnded = true;
            return false;
        }
        streamRows(image, assembler);
        const TW_UINT32 rows = strip.Rows;
        rowsReceived += rows == TWON_DONTCARE32 ? 0 : rows;
        if (info.ImageLength > 0) {
            progress(int(100 * rowsReceived / info.ImageLength));
        }
        if (result == TWRC_XFERDONE) {
            return finishMemoryImage(image, assembler);
        }
    }
    recordFailure(TWCC_LOWMEMORY);
    m_batchFailed = true;
    m_batchEnded = true;
    return false;
}

bool TwainSession::finishMemoryImage(Transfer& image, StripAssembler& assembler) {
    image.done = true;
    m_imageTransferred = true;
    log(QStringLiteral("memory transfer done; author %1")
            .arg(QString::fromLocal8Bit(readAuthor())));
    int width = image.info.ImageWidth;
    int length = image.info.ImageLength;
    if (width < 0 || length < 0) {
        // The size the source knows now.
        TW_IMAGEINFO after{};
        if (callSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &after) == TWRC_SUCCESS) {
            width = after.ImageWidth;
            length = after.ImageLength;
            image.info.XResolution = after.XResolution;
            image.info.YResolution = after.YResolution;
        }
    }
    if (image.streamed) {
        // The caller has the rows already and cuts the page itself: no copy here.
        const QImage& whole = assembler.page();
        image.kept = assembler.keptRect(whole.rect(), m_globals.TwainCropBufferedTransferedImage);
        image.page = assembler.finish(width, length, false);
    } else {
        image.page = assembler.finish(width, length, m_globals.TwainCropBufferedTransferedImage);
    }
    if (image.page.isNull()) {
        recordFailure(assembler.supported() ? TWCC_LOWMEMORY : TWCC_BUMMER);
        return false;
    }
    return true;
}

bool TwainSession::transferFile(Transfer& image) {
    // A fresh name of our own for every file: a fixed name could be a link planted by
    // someone else, or a file of another run.
    const QString folder = common::InstanceCacheFolder();
    QTemporaryFile target(folder + QStringLiteral("/twain-XXXXXX.img"));
    if (folder.isEmpty() || !target.open() ||
        QFile::encodeName(target.fileName()).size() >= qsizetype(sizeof(TW_STR255))) {
        log(QStringLiteral("no file for the transfer"));
        recordFailure(TWCC_DENIED);
        m_batchFailed = true;
        m_batchEnded = true;
        return false;
    }
    target.close();
    const QString path = target.fileName();
    TW_SETUPFILEXFER setup{};
    callSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
    std::memset(setup.FileName, 0, sizeof setup.FileName);
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(setup.FileName, encoded.constData(), size_t(encoded.size()));
    if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP && setup.Format != TWFF_JFIF &&
        setup.Format != TWFF_PNG) {
        setup.Format = TWFF_BMP;
    }
    callSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    const TW_UINT16 result = callSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    if (result == TWRC_XFERDONE) {
        m_state = 7;
        image.done = true;
        m_imageTransferred = true;
        // Read by its content: the source may write another format than asked for.
        pages::loadImageFile(path, [&image](const pages::PageRef& page) {
            image.page = page->image();
            return false;
        });
        QFile::remove(path);
        if (image.page.isNull()) {
            log(QStringLiteral("transferred file not readable"));
            recordFailure(TWCC_BUMMER);
            return false;
        }
        return true;
    }
    QFile::remove(path);
    if (result == TWRC_FAILURE) {
        transferFailed();
    } else if (result == TWRC_CANCEL) {
        m_stopLoop = true;
        m_state = 7;
        m_batchEnded = true;
    } else {
        m_state = 6;
    }
    return false;
}

bool TwainSession::streaming() const {
    return m_io && m_io->onRows && m_io->onRowsEnd;
}

void TwainSession::streamRows(Transfer& image, const StripAssembler& assembler) {
    const QRect rows = assembler.lastPlaced();
    if (!streaming() || rows.isEmpty() || m_batchEnded) {
        return;
    }
    const bool first = !image.streamed;
    image.streamed = true;
    try {
        m_io->onRows(assembler.page(), rows.top(), rows.height(), first);
    } catch (...) {
        m_pageError = std::current_exception();
        m_batchEnded = true;
    }
}

void TwainSession::deliver(Transfer& image) {
    if (m_batchEnded || !m_io || (image.streamed ? !streaming() : !m_io->onPage)) {
        return;
    }
    try {
        if (image.streamed) {
            m_io->onRowsEnd(image.page, image.kept, image.dpiX, image.dpiY);
            m_spare = std::move(image.page);
        } else {
            m_io->onPage(image.page, image.dpiX, image.dpiY);
        }
    } catch (...) {
        m_pageError = std::current_exception();
        m_batchEnded = true;
        return;
    }
    image.page = QImage();
    if (stopRequested()) {
        m_batchEnded = true;
    }
}

} // namespace scan
