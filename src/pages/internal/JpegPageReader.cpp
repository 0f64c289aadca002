// JPEG pages through libjpeg.
//
// libjpeg reports fatal errors through error_exit, which must not return; we leave with
// longjmp back into readJpegData. Everything that lives across the decoding calls sits in
// one DecodeState owned by readJpegData and is touched only through a reference, so no
// object of a skipped frame needs its destructor and no local of the setjmp frame
// changes between setjmp and longjmp.

#include "pages/internal/JpegPageReader.h"

#include "pages/internal/PageBuffer.h"
#include "pages/internal/ResolutionProbe.h"

#include <QtGlobal>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace pages::internal {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    /// The first warning's text; empty when there was none.
    char warning[JMSG_LENGTH_MAX] = {};
    /// A warning about the image data came before any of it was decoded.
    bool nothingDecoded = false;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

bool isDataWarning(int code) {
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
           code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL;
}

void emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return; // trace messages
    }
    // Warnings are damaged or missing data that libjpeg decodes around (a file cut short
    // ends in grey): the page loads, and the caller tells the user. When the image data
    // fails before its first band of rows, nothing of the image is there.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->warning[0] == '\0') {
        (*cinfo->err->format_message)(cinfo, err->warning);
    }
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (isDataWarning(err->pub.msg_code) && decompress->input_scan_number <= 1 &&
        decompress->input_iMCU_row == 0) {
        err->nothingDecoded = true;
    }
}

struct DecodeState {
    QImage image;
    TIOParams params;
    std::vector<JSAMPLE> cmykRow;
    bool tooLarge = false;
};

void saveMarkers(jpeg_decompress_struct& cinfo) {
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    for (int m = 1; m < 16; ++m) {
        jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    }
}

/// Reassembles an ICC profile from its APP2 "ICC_PROFILE" chunks (sequence 1..count).
QByteArray iccProfile(const std::vector<JpegMarker>& markers) {
    static const QByteArray kName = QByteArrayLiteral("ICC_PROFILE\0");
    std::vector<QByteArray> chunks;
    for (const JpegMarker& m : markers) {
        if (m.type != JPEG_APP0 + 2 || !m.data.startsWith(kName) || m.data.size() < 14) {
            continue;
        }
        const int sequence = static_cast<uchar>(m.data[12]);
        const int count = static_cast<uchar>(m.data[13]);
        if (chunks.empty()) {
            chunks.resize(static_cast<size_t>(count));
        }
        if (sequence < 1 || count != static_cast<int>(chunks.size())) {
            return {};
        }
        chunks[static_cast<size_t>(sequence - 1)] = m.data.mid(14);
    }
    QByteArray profile;
    for (const QByteArray& chunk : chunks) {
        if (chunk.isEmpty()) {
            return {};
        }
        profile += chunk;
    }
    return profile;
}

void readMetadata(const jpeg_decompress_struct& cinfo, TIOParams& params) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        params.JPEG_MarkerList.push_back(
            {m->marker, QByteArray(reinterpret_cast<const char*>(m->data),
                                   static_cast<qsizetype>(m->data_length))});
    }
    params.InputICCProfile = iccProfile(params.JPEG_MarkerList);
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
        const double scale = cinfo.density_unit == 1 ? 1.0 : 2.54;
        params.DpiX = dpiFromDotsPerMeter(cinfo.X_density * scale / 0.0254);
        params.DpiY = dpiFromDotsPerMeter(cinfo.Y_density * scale / 0.0254);
        return;
    }
    for (const JpegMarker& m : params.JPEG_MarkerList) {
        if (m.type == JPEG_APP0 + 1) {
            const Dpi dpi = exifResolution(m.data);
            if (dpi.x > 0 || dpi.y > 0) {
                params.DpiX = dpi.x;
                params.DpiY = dpi.y;
                break;
            }
        }
    }
}

/// CMYK as Adobe writes it (inverted) or as plain CMYK, to RGB.
void cmykToRgb(const JSAMPLE* in, uchar* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned c = in[4 * x];
        unsigned m = in[4 * x + 1];
        unsigned y = in[4 * x + 2];
        unsigned k = in[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[3 * x] = static_cast<uchar>(c * k / 255);
        out[3 * x + 1] = static_cast<uchar>(m * k / 255);
        out[3 * x + 2] = static_cast<uchar>(y * k / 255);
    }
}

/// All libjpeg calls of one decode; may leave through longjmp.
void decode(jpeg_decompress_struct& cinfo, const QByteArray& data, DecodeState& state) {
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    saveMarkers(cinfo);
    jpeg_read_header(&cinfo, TRUE);
    // The saved markers live in memory that jpeg_finish_decompress releases.
    readMetadata(cinfo, state.params);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const qint64 bytes = qint64(cinfo.image_width) * cinfo.image_height * (grey ? 1 : 3);
    if (bytes > kMaxImageBytes || cinfo.image_width > INT32_MAX || cinfo.image_height > INT32_MAX) {
        state.tooLarge = true;
        return;
    }
    jpeg_start_decompress(&cinfo);
    state.image =
        newPageImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                     grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (state.image.isNull()) {
        state.tooLarge = true;
        return;
    }
    if (cmyk) {
        state.cmykRow.resize(size_t(cinfo.output_width) * 4);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar* line = state.image.scanLine(static_cast<int>(cinfo.output_scanline));
        JSAMPROW row = cmyk ? state.cmykRow.data() : line;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            cmykToRgb(state.cmykRow.data(), line, cinfo.output_width, cinfo.saw_Adobe_marker);
        }
    }
    jpeg_finish_decompress(&cinfo);
}

} // namespace

bool looksLikeJpeg(const QByteArray& head) {
    return head.startsWith("\xFF\xD8\xFF");
}

LoadResult readJpegData(const QByteArray& data, const QString& fullPath) {
    LoadResult result;
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    DecodeState state;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        result.error = QStringLiteral("JPEG: ") + QString::fromLocal8Bit(err.message);
        return result;
    }
    jpeg_create_decompress(&cinfo);
    decode(cinfo, data, state);
    jpeg_destroy_decompress(&cinfo);
    if (state.tooLarge) {
        result.error = QStringLiteral("image is too large");
    } else if (err.nothingDecoded) {
        result.error = QStringLiteral("JPEG: no image data could be decoded: ") +
                       QString::fromLocal8Bit(err.warning);
    } else {
        if (err.warning[0] != '\0') {
            result.warning = QStringLiteral("JPEG: ") + QString::fromLocal8Bit(err.warning);
        }
        const PixelForm form = pixelForm(state.image);
        state.params.BitsPerSample = bitsPerSample(form);
        state.params.SamplesPerPixel = samplesPerPixel(form);
        result.pages.push_back(std::make_shared<Page>(state.image, state.params, fullPath));
    }
    return result;
}

} // namespace pages::internal
