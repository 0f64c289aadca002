/*
 * Lets tests run libtiff entirely in memory: a byte vector with a position stands in as the file
 * behind TIFFClientOpen. decodeStrip writes a one-strip TIFF whose raw strip is the caller's bytes
 * and reads it back through libtiff's decoder. encodeStrip goes the other way and returns
 * libtiff's own compressed strip. Both tag the image from a StripFormat through setLayout before
 * writing. MessageCapture swaps libtiff's process-wide error and warning handlers for one that
 * appends formatted text to a single static list, and restores the earlier handlers when
 * destroyed.
 */
#include "LibtiffSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace tifftest {

namespace {

// Function-local static, created on first use and shared by the handler and every MessageCapture.
std::vector<std::string>& captured() {
    static std::vector<std::string> messages;
    return messages;
}

// Installed as both the error and the warning handler. Entries read "module: text", with an empty
// module when libtiff passes null. vsnprintf cuts longer messages to 1023 characters.
void recordMessage(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    captured().push_back(std::string(module != nullptr ? module : "") + ": " + text);
}

/// A TIFF file in a byte vector, for TIFFClientOpen.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    toff_t position = 0;
};

// Copies at most what lies between position and the end. A position at or past the end copies 0
// bytes, which libtiff takes as end of file. For example, with 10 bytes, position 8 and size 4, it
// copies 2 bytes and leaves position at 10.
tsize_t readProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto available =
        file->position < file->bytes.size() ? file->bytes.size() - file->position : std::size_t{0};
    const auto count = std::min<std::size_t>(available, static_cast<std::size_t>(size));
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return static_cast<tsize_t>(count);
}

// Grows the vector when a write runs past its end, so libtiff may seek beyond the data and write
// there. resize zero-fills any gap.
tsize_t writeProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto end = file->position + static_cast<std::size_t>(size);
    if (end > file->bytes.size()) {
        file->bytes.resize(end);
    }
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<std::size_t>(size));
    file->position = end;
    return size;
}

// Any whence other than SEEK_SET or SEEK_CUR is handled as SEEK_END. The position may land past
// the data; readProc and writeProc both cope with that.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (whence == SEEK_SET) {
        file->position = offset;
    } else if (whence == SEEK_CUR) {
        file->position += offset;
    } else {
        file->position = file->bytes.size() + offset;
    }
    return file->position;
}

// Nothing to release, because the MemoryFile belongs to the caller.
int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Returning 0 reports that the file cannot be mapped, so libtiff reads through readProc.
int mapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, tdata_t, toff_t) {}

// Rewinds first because the same MemoryFile is opened for writing and then again for reading.
// Without the rewind, the reader would start where the writer ended.
TIFF* openMemory(MemoryFile& file, const char* mode) {
    file.position = 0;
    return TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                          mapProc, unmapProc);
}

// Both callers pass height as rowsPerStrip, so one strip holds every row. The Group 3 options and
// predictor tags are set only when they apply, so other codecs never receive them.
void setLayout(TIFF* tiff, const StripFormat& format, std::uint32_t rowsPerStrip) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, format.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, format.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, format.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, format.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, format.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, format.fillOrder);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, format.compression);
    if (format.compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, format.group3Options);
    }
    if (format.predictor != PREDICTOR_NONE) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, format.predictor);
    }
}

} // namespace

// Installs both handlers in the initialiser list while saving the old ones, then empties the
// shared list so that only messages from this capture on are kept.
MessageCapture::MessageCapture()
    : m_oldError(TIFFSetErrorHandler(recordMessage)),
      m_oldWarning(TIFFSetWarningHandler(recordMessage)) {
    captured().clear();
}

MessageCapture::~MessageCapture() {
    TIFFSetErrorHandler(m_oldError);
    TIFFSetWarningHandler(m_oldWarning);
}

const std::vector<std::string>& MessageCapture::messages() const {
    return captured();
}

// Writes the bytes raw, so no encoder touches them, then decodes them with libtiff. ok is true
// only when exactly rowBytes()*height bytes came back. The capture spans both writer and reader,
// so their messages are returned together.
DecodeResult decodeStrip(const StripFormat& format, const std::vector<std::uint8_t>& encoded) {
    MessageCapture capture;
    MemoryFile file;
    TIFF* writer = openMemory(file, "w");
    if (writer == nullptr) {
        throw std::runtime_error("libtiff cannot open a memory file");
    }
    setLayout(writer, format, format.height);
    std::vector<std::uint8_t> copy = encoded; // TIFFWriteRawStrip takes a non-const buffer
    TIFFWriteRawStrip(writer, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    TIFFClose(writer);

    DecodeResult result;
    TIFF* reader = openMemory(file, "r");
    if (reader == nullptr) {
        throw std::runtime_error("libtiff cannot reopen the memory file");
    }
    // For example, width 10 at 1 bit gives rowBytes 2, and height 3 gives 6 bytes. The zero fill
    // means a short decode leaves zeros after what was decoded.
    const std::size_t size = format.rowBytes() * format.height;
    result.pixels.assign(size, 0);
    const tmsize_t got =
        TIFFReadEncodedStrip(reader, 0, result.pixels.data(), static_cast<tmsize_t>(size));
    result.ok = got == static_cast<tmsize_t>(size);
    TIFFClose(reader);
    result.messages = capture.messages();
    return result;
}

// Lets libtiff compress the rows, then reopens the file and reads the strip back raw, sized by
// TIFFRawStripSize.
std::vector<std::uint8_t> encodeStrip(const StripFormat& format,
                                      const std::vector<std::uint8_t>& rows) {
    MemoryFile file;
    TIFF* writer = openMemory(file, "w");
    if (writer == nullptr) {
        throw std::runtime_error("libtiff cannot open a memory file");
    }
    setLayout(writer, format, format.height);
    std::vector<std::uint8_t> copy = rows;
    TIFFWriteEncodedStrip(writer, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    TIFFClose(writer);

    TIFF* reader = openMemory(file, "r");
    const std::size_t rawSize = TIFFRawStripSize(reader, 0);
    std::vector<std::uint8_t> raw(rawSize);
    TIFFReadRawStrip(reader, 0, raw.data(), static_cast<tmsize_t>(rawSize));
    TIFFClose(reader);
    return raw;
}

// Rows are taken as packed with stride (width+7)/8; a width that is a multiple of 8 has no pad
// bits. For example, width 10 gives stride 2 and mask 0xff<<6 = 0xC0, so the second byte of each
// row keeps its top two bits. Trailing bytes that do not make a full row are left alone.
void clearPadBits(std::vector<std::uint8_t>& rows, int width) {
    const int stride = (width + 7) / 8;
    if (width % 8 == 0) {
        return;
    }
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - width % 8));
    for (std::size_t end = static_cast<std::size_t>(stride); end <= rows.size(); end += stride) {
        rows[end - 1] &= mask;
    }
}

} // namespace tifftest
