/*
 * Compresses an RGB888 or RGBA8888 image to a JPEG byte array through libjpeg's memory
 * destination. encodeJpeg builds a JpegJob, which first assembles the marker list from the
 * parameter record (the record's markers plus ICC chunks). Its run method then configures the
 * compressor, writes the markers and feeds rows in batches of up to kRowsPerCall, converting them
 * when the input has alpha or the output is CMYK. A libjpeg error jumps back into run, which frees
 * the library state and partial output so encodeJpeg can throw with the library's message.
 */
#include "output/JpegEncoder.h"

#include "output/internal/IccSpace.h"

#include "common/Error.h"
#include "pages/OverWhite.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace output {

namespace {

constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp14 = JPEG_APP0 + 14;
constexpr int kApp1 = JPEG_APP0 + 1;
// Profile bytes per APP2 chunk. Each marker adds a 14-byte header (the signature with its zero,
// the chunk number and the count), which stays under the 65533-byte payload limit of a marker
// segment.
constexpr std::size_t kIccChunk = 32000;
constexpr int kRowsPerCall = 16;

struct Marker {
    int type;
    QByteArray data;
};

bool isExif(const Marker& m) {
    // The explicit length 6 keeps both zero bytes in the compared prefix.
    return m.type == kApp1 && m.data.startsWith(QByteArray("Exif\0\0", 6));
}

/// An ICC profile we can embed: a 128-byte header with the "acsp" signature, a
/// declared size within the data, and few enough chunks for the marker counter.
bool isValidIccProfile(const QByteArray& profile) {
    // The ICC header is 128 bytes, and its file signature sits at byte offset 36.
    if (profile.size() < 128 || profile.mid(36, 4) != "acsp") {
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(profile.constData());
    const quint32 declared = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    // The first four bytes are the declared size, big-endian. The chunk count is one byte in each
    // marker, so 255 × 32000 = 8160000 bytes is the largest profile accepted.
    return declared >= 128 && declared <= quint32(profile.size()) &&
           (declared + kIccChunk - 1) / kIccChunk <= 255;
}

/// The ICC signature of the colour space the JPEG's samples are in.
QByteArray jpegColourSpace(const pages::TIOParams& params) {
    switch (params.JPEG_ColorSpace) {
    case pages::ioJPEG_GRAYLEV:
        return QByteArrayLiteral("GRAY");
    case pages::ioJPEG_CMYK:
    case pages::ioJPEG_YCbCrK:
        return QByteArrayLiteral("CMYK");
    default:
        // ICC colour-space signatures are four characters, so RGB carries a trailing space.
        return QByteArrayLiteral("RGB ");
    }
}

std::vector<Marker> iccMarkers(const QByteArray& profile) {
    std::vector<Marker> out;
    const auto* p = reinterpret_cast<const unsigned char*>(profile.constData());
    // Only the declared size is split, and bytes past it are not embedded. For example, 100000
    // bytes give (100000 + 31999) / 32000 = 4 chunks, and the last one holds 4000 bytes.
    const qsizetype size =
        qsizetype(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]);
    const int count = int((size + qsizetype(kIccChunk) - 1) / qsizetype(kIccChunk));
    for (int k = 0; k < count; ++k) {
        QByteArray data("ICC_PROFILE\0", 12);
        data += char(k + 1);
        data += char(count);
        data += profile.mid(qsizetype(k) * qsizetype(kIccChunk), qsizetype(kIccChunk));
        out.push_back({kApp2, data});
    }
    return out;
}

/// The markers to write, in writing order: sorted by type, an EXIF segment ahead
/// of the other APP1 segments, APP14 left out (the library writes its own).
std::vector<Marker> markersToWrite(const pages::TIOParams& params) {
    // Embedding is skipped when the profile was already applied to the pixels, is malformed, or
    // describes another colour space than the samples written; the record's own APP2 markers are
    // then kept.
    const bool icc = !params.InputICCApplied && isValidIccProfile(params.InputICCProfile) &&
                     iccColourSpace(params.InputICCProfile) == jpegColourSpace(params);
    std::vector<Marker> out;
    for (const pages::JpegMarker& m : params.JPEG_MarkerList) {
        // With a profile to embed, every record APP2 marker is dropped, so no other profile chunks
        // sit beside the new ones.
        if (m.type == kApp14 || (icc && m.type == kApp2)) {
            continue;
        }
        out.push_back({m.type, m.data});
    }
    if (icc) {
        for (Marker& m : iccMarkers(params.InputICCProfile)) {
            out.push_back(std::move(m));
        }
    }
    // stable_sort keeps the record's order among markers of one type, so the ICC chunks stay in
    // their numbered sequence.
    std::stable_sort(out.begin(), out.end(), [](const Marker& a, const Marker& b) {
        if (a.type != b.type) {
            return a.type < b.type;
        }
        return isExif(a) && !isExif(b);
    });
    return out;
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The cast is valid because the library's jpeg_error_mgr is the first member of ErrorManager. The
// formatted message stays there for error() after the jump back into run.
[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr) {}

/// One compression. libjpeg reports errors by longjmp, so `run` keeps everything it
/// must clean up in members and creates no C++ objects between setjmp and the end
/// of the compression (the qpdf way of meeting libjpeg's error model).
class JpegJob {
public:
    JpegJob(const QImage& image, const pages::TIOParams& params)
        : m_image(image), m_params(params), m_markers(markersToWrite(params)) {
        const bool cmyk = params.JPEG_ColorSpace == pages::ioJPEG_CMYK ||
                          params.JPEG_ColorSpace == pages::ioJPEG_YCbCrK;
        m_components = cmyk ? 4 : 3;
        // RGB888 rows go to libjpeg as they are. RGBA rows need flattening and CMYK output needs
        // conversion, and both are done in m_rows.
        m_needsConversion = cmyk || image.format() != QImage::Format_RGB888;
        if (m_needsConversion) {
            m_rows.resize(std::size_t(kRowsPerCall) * std::size_t(image.width()) *
                          std::size_t(m_components));
        }
    }

    bool run();
    // libjpeg's memory destination allocated the buffer with malloc, so it is copied and then
    // released with free; only meaningful after run returned true.
    QByteArray takeOutput() {
        QByteArray out(reinterpret_cast<const char*>(m_buffer), qsizetype(m_size));
        std::free(m_buffer);
        m_buffer = nullptr;
        return out;
    }
    const char* error() const { return m_error.message; }

private:
    void configure();
    void writeMarkers();
    void writeRows();
    void convertRow(int y, unsigned char* dst) const;

    const QImage& m_image;
    const pages::TIOParams& m_params;
    std::vector<Marker> m_markers;
    std::vector<unsigned char> m_rows;
    int m_components = 3;
    bool m_needsConversion = false;
    bool m_multiPass = true; ///< optimised tables and progression allowed

    jpeg_compress_struct m_cinfo{};
    ErrorManager m_error{};
    unsigned char* m_buffer = nullptr;
    unsigned long m_size = 0;
};

bool JpegJob::run() {
    m_cinfo.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = onError;
    m_error.pub.output_message = onMessage;
    // setjmp returns 0 on the first pass; after onError's longjmp it returns 1, and the compressor
    // and any partial output are released.
    if (setjmp(m_error.jump)) {
        jpeg_destroy_compress(&m_cinfo);
        std::free(m_buffer);
        m_buffer = nullptr;
        return false;
    }
    jpeg_create_compress(&m_cinfo);
    jpeg_mem_dest(&m_cinfo, &m_buffer, &m_size);
    configure();
    // Markers may only be written after jpeg_start_compress and before the first scanline, hence
    // writeMarkers sits between them.
    jpeg_start_compress(&m_cinfo, TRUE);
    writeMarkers();
    writeRows();
    jpeg_finish_compress(&m_cinfo);
    jpeg_destroy_compress(&m_cinfo);
    return true;
}

JDIMENSION densityOf(int dpi) {
    // Zero or negative dpi falls back to kDefaultJpegDpi. The clamp fits the 16-bit density
    // fields, so 100000 dpi is written as 65535.
    return JDIMENSION(std::clamp(dpi > 0 ? dpi : kDefaultJpegDpi, 1, 65535));
}

void JpegJob::configure() {
    m_cinfo.image_width = JDIMENSION(m_image.width());
    m_cinfo.image_height = JDIMENSION(m_image.height());
    m_cinfo.input_components = m_components;
    // in_color_space must be set before jpeg_set_defaults, which derives its defaults from it.
    m_cinfo.in_color_space = m_components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&m_cinfo);
    switch (m_params.JPEG_ColorSpace) {
    case pages::ioJPEG_GRAYLEV:
        jpeg_set_colorspace(&m_cinfo, JCS_GRAYSCALE);
        break;
    case pages::ioJPEG_RGB:
        jpeg_set_colorspace(&m_cinfo, JCS_RGB);
        break;
    case pages::ioJPEG_CMYK:
        jpeg_set_colorspace(&m_cinfo, JCS_CMYK);
        break;
    case pages::ioJPEG_YCbCrK:
        jpeg_set_colorspace(&m_cinfo, JCS_YCCK);
        break;
    default:
        jpeg_set_colorspace(&m_cinfo, JCS_YCbCr);
    }
    m_cinfo.density_unit = 1;
    m_cinfo.X_density = UINT16(densityOf(m_params.DpiX));
    m_cinfo.Y_density = UINT16(densityOf(m_params.DpiY));
    m_cinfo.dct_method = m_params.JPEG_DCTMethod == pages::ioJPEG_IFAST   ? JDCT_IFAST
                         : m_params.JPEG_DCTMethod == pages::ioJPEG_FLOAT ? JDCT_FLOAT
                                                                          : JDCT_ISLOW;
    // Optimised tables and progressive scans make libjpeg keep every coefficient of the
    // image (about 3 bytes per pixel with 2 x 2 chroma sampling) for a second pass. A page
    // above kMaxMultiPassPixels is written in one baseline pass instead, which streams
    // with a few rows, so a huge page does not need twice its own size.
    m_multiPass = std::int64_t(m_image.width()) * m_image.height() <= kMaxMultiPassPixels;
    m_cinfo.optimize_coding = m_params.JPEG_OptimalHuffman && m_multiPass ? TRUE : FALSE;
    m_cinfo.smoothing_factor = std::clamp(m_params.JPEG_Smooth, 0, 100);
    jpeg_set_quality(&m_cinfo, std::clamp(m_params.JPEG_Quality, 1, 100), TRUE);
    // jpeg_set_colorspace resets the sampling factors, so they are set afterwards. Luma gets 1×1
    // for ioJPEG_NONE, 2×2 for ioJPEG_HIGH and 2×1 otherwise, and chroma stays 1×1.
    if (m_cinfo.jpeg_color_space == JCS_YCbCr) {
        const int h = m_params.JPEG_CromaSubsampling == pages::ioJPEG_NONE ? 1 : 2;
        const int v = m_params.JPEG_CromaSubsampling == pages::ioJPEG_HIGH ? 2 : 1;
        m_cinfo.comp_info[0].h_samp_factor = h;
        m_cinfo.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < 3; ++c) {
            m_cinfo.comp_info[c].h_samp_factor = 1;
            m_cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (m_params.JPEG_ColorSpace == pages::ioJPEG_CMYK) {
        // jpeg_set_colorspace turns the JFIF header off for CMYK; turning it back on writes the
        // density fields.
        m_cinfo.write_JFIF_header = TRUE;
    }
    if (m_params.JPEG_Progressive && m_multiPass) {
        jpeg_simple_progression(&m_cinfo);
    }
}

void JpegJob::writeMarkers() {
    for (const Marker& m : m_markers) {
        jpeg_write_marker(&m_cinfo, m.type, reinterpret_cast<const JOCTET*>(m.data.constData()),
                          unsigned(m.data.size()));
    }
}

/// RGB (alpha flattened onto white) or naive CMYK samples of row `y`.
void JpegJob::convertRow(int y, unsigned char* dst) const {
    const unsigned char* src = m_image.constScanLine(y);
    const int stride = m_image.format() == QImage::Format_RGBA8888 ? 4 : 3;
    for (int x = 0; x < m_image.width(); ++x, src += stride) {
        unsigned r = src[0], g = src[1], b = src[2];
        if (stride == 4) {
            const unsigned a = src[3];
            r = unsigned(pages::sampleOverWhite(int(r), int(a)));
            g = unsigned(pages::sampleOverWhite(int(g), int(a)));
            b = unsigned(pages::sampleOverWhite(int(b), int(a)));
        }
        if (m_components == 3) {
            *dst++ = JSAMPLE(r);
            *dst++ = JSAMPLE(g);
            *dst++ = JSAMPLE(b);
            continue;
        }
        // K is the distance of the brightest channel from white, and C, M, Y are each channel's
        // shortfall scaled to the remaining range. For example, (255, 128, 0) gives C 0, M 127, Y
        // 255, K 0. Black gives K 255 with C, M, Y 0, and the rest == 0 test avoids dividing by
        // zero.
        const unsigned k = 255 - std::max({r, g, b});
        const unsigned rest = 255 - k;
        *dst++ = JSAMPLE(rest == 0 ? 0 : (rest - r) * 255 / rest);
        *dst++ = JSAMPLE(rest == 0 ? 0 : (rest - g) * 255 / rest);
        *dst++ = JSAMPLE(rest == 0 ? 0 : (rest - b) * 255 / rest);
        *dst++ = JSAMPLE(k);
    }
}

void JpegJob::writeRows() {
    JSAMPROW rows[kRowsPerCall];
    const std::size_t rowBytes = std::size_t(m_image.width()) * std::size_t(m_components);
    // next_scanline is re-read each time round, so rows the library did not take are offered
    // again; a 40-row image goes in batches of 16, 16 and 8.
    while (m_cinfo.next_scanline < m_cinfo.image_height) {
        const int first = int(m_cinfo.next_scanline);
        const int count = std::min(kRowsPerCall, m_image.height() - first);
        for (int k = 0; k < count; ++k) {
            if (m_needsConversion) {
                rows[k] = m_rows.data() + std::size_t(k) * rowBytes;
                convertRow(first + k, rows[k]);
            } else {
                // libjpeg takes non-const rows but only reads them.
                rows[k] = const_cast<JSAMPROW>(m_image.constScanLine(first + k));
            }
        }
        jpeg_write_scanlines(&m_cinfo, rows, JDIMENSION(count));
    }
}

} // namespace

QByteArray encodeJpeg(const QImage& image, const pages::TIOParams& params) {
    // The check runs before any libjpeg work, so convertRow only meets the two layouts it handles.
    if (image.format() != QImage::Format_RGB888 && image.format() != QImage::Format_RGBA8888) {
        throw std::logic_error("encodeJpeg expects an RGB888 or RGBA8888 image");
    }
    JpegJob job(image, params);
    if (!job.run()) {
        throw common::Error(std::string("JPEG encoding failed: ") + job.error());
    }
    return job.takeOutput();
}

} // namespace output
