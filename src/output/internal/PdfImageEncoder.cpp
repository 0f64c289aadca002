/*
 * Turns page images into the data of PDF image XObjects. toWriterBitmap reduces any image to
 * 1-bit, 24-bit RGB or RGBA with real transparency. encodePdfImage then codes the bitmap with the
 * record's compression, producing stream data plus dictionary entries. Bilevel bitmaps are coded
 * as run-length, Group 4, Group 3 two-dimensional, LZW or raw rows; colour bitmaps as JPEG, LZW or
 * raw rows. RowReader supplies the rows in the layout the PDF expects, stripping alpha from RGBA
 * so that the alpha bytes go separately into the soft-mask data.
 */
#include "output/internal/PdfImageEncoder.h"

#include "output/JpegEncoder.h"
#include "output/internal/PdfCodecs.h"
#include "pages/PageImage.h"

#include <cstring>
#include <vector>

namespace output {

namespace {

using pages::TIOPDFCompression;

// In RGBA8888 each pixel is stored as R, G, B, A bytes, so starting at offset 3 and stepping by 4
// visits only the alpha bytes. The first byte below 255 ends the scan, and an image with no pixels
// counts as opaque.
bool alphaFullyOpaque(const QImage& rgba) {
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* p = rgba.constScanLine(y) + 3;
        for (int x = 0; x < rgba.width(); ++x, p += 4) {
            if (*p != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

// Collects the alpha bytes into width × height bytes with no row padding, which is the layout of
// EncodedImage::alpha.
QByteArray alphaRows(const QImage& rgba) {
    QByteArray out(qsizetype(rgba.width()) * rgba.height(), Qt::Uninitialized);
    char* dst = out.data();
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* p = rgba.constScanLine(y) + 3;
        for (int x = 0; x < rgba.width(); ++x, p += 4) {
            *dst++ = char(*p);
        }
    }
    return out;
}

// Packed 1-bit rows round up to whole bytes, so width 1001 gives 126 bytes; every other form
// counts three bytes per pixel, because RGBA rows lose their alpha.
int rowBytesOf(const QImage& bitmap) {
    return bitmap.format() == QImage::Format_Mono ? (bitmap.width() + 7) / 8 : 3 * bitmap.width();
}

/// The rows as the PDF image data holds them: packed 1-bit rows, or red, green,
/// blue samples without the alpha channel.
class RowReader {
public:
    // Only RGBA rows need rewriting, so only they get a scratch row; the rows of other forms are
    // returned straight from the image.
    explicit RowReader(const QImage& bitmap) : m_bitmap(bitmap) {
        if (bitmap.format() == QImage::Format_RGBA8888) {
            m_scratch.resize(std::size_t(rowBytesOf(bitmap)));
        }
    }
    const uchar* operator()(int y) {
        const uchar* src = m_bitmap.constScanLine(y);
        if (m_scratch.empty()) {
            return src;
        }
        uchar* dst = m_scratch.data();
        for (int x = 0; x < m_bitmap.width(); ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        // The scratch row is reused on every call, so the pointer stays valid only until the next
        // call, as RowSource allows.
        return m_scratch.data();
    }

private:
    // Holds only a reference, so the bitmap must outlive the reader.
    const QImage& m_bitmap;
    std::vector<uchar> m_scratch;
};

QByteArray rawRows(const QImage& bitmap) {
    const int rowBytes = rowBytesOf(bitmap);
    // Copies the rows back to back at rowBytes each, dropping the scan-line padding that QImage
    // adds.
    QByteArray out(qsizetype(rowBytes) * bitmap.height(), Qt::Uninitialized);
    RowReader rows(bitmap);
    for (int y = 0; y < bitmap.height(); ++y) {
        std::memcpy(out.data() + qsizetype(y) * rowBytes, rows(y), std::size_t(rowBytes));
    }
    return out;
}

// K is -1 for Group 4 and 1 for Group 3 two-dimensional. BlackIs1 true makes a reader return
// exactly the bits as PdfCodecs codes them, where 0 is black.
TIEPDFDictionaryObject* decodeParms(const QImage& mono, int k) {
    auto* parms = new TIEPDFDictionaryObject;
    parms->add("K", new TIEPDFIntegerObject(k));
    parms->add("BlackIs1", new TIEPDFBooleanObject(true));
    parms->add("Columns", new TIEPDFIntegerObject(mono.width()));
    parms->add("Rows", new TIEPDFIntegerObject(mono.height()));
    parms->add("EndOfLine", new TIEPDFBooleanObject(false));
    parms->add("Uncompressed", new TIEPDFBooleanObject(true));
    parms->add("EncodedByteAlign", new TIEPDFBooleanObject(false));
    parms->add("EndOfBlock", new TIEPDFBooleanObject(false));
    return parms;
}

void addColour(TIEPDFDictionaryObject& entries, const char* space, int bits) {
    entries.add("ColorSpace", new TIEPDFNameObject(space));
    entries.add("BitsPerComponent", new TIEPDFIntegerObject(bits));
}

/// The colour space of a JPEG image. The four-component kinds are declared as CMYK:
/// with /DeviceRGB a reader would take their samples for RGB and show wrong colours.
const char* jpegColourSpace(pages::TIOJPEGColorspace space) {
    switch (space) {
    case pages::ioJPEG_GRAYLEV:
        return "DeviceGray";
    case pages::ioJPEG_CMYK:
    case pages::ioJPEG_YCbCrK:
        return "DeviceCMYK";
    default:
        return "DeviceRGB";
    }
}

void encodeBilevel(const QImage& mono, pages::TIOParams& params, EncodedImage& out) {
    // A 1-bit bitmap is never JPEG-coded: such a request becomes Group 3 two-dimensional, and the
    // change is written into the caller's record.
    if (params.PDF_Compression == pages::ioPDF_JPEG) {
        params.PDF_Compression = pages::ioPDF_G3FAX2D;
    }
    TIEPDFDictionaryObject& entries = *out.entries;
    switch (params.PDF_Compression) {
    case pages::ioPDF_RLE: {
        out.data = codecs::runLength(rawRows(mono));
        // The run-length filter is added as an array holding one name; the other filters are added
        // as a single name.
        auto* filter = new TIEPDFArrayObject;
        filter->add(new TIEPDFNameObject("RunLengthDecode"));
        entries.add("Filter", filter);
        break;
    }
    case pages::ioPDF_G4FAX:
    case pages::ioPDF_G3FAX2D: {
        const bool g4 = params.PDF_Compression == pages::ioPDF_G4FAX;
        out.data = g4 ? codecs::faxG4(mono) : codecs::faxG3TwoDim(mono);
        entries.add("Filter", new TIEPDFNameObject("CCITTFaxDecode"));
        entries.add("DecodeParms", decodeParms(mono, g4 ? -1 : 1));
        break;
    }
    case pages::ioPDF_LZW:
        out.data = codecs::lzw(RowReader(mono), mono.height(), rowBytesOf(mono));
        entries.add("Filter", new TIEPDFNameObject("LZWDecode"));
        break;
    default:
        out.data = rawRows(mono);
    }
    // The colour entries are added last in every bilevel case, which keeps the entry order that
    // EncodedImage documents.
    addColour(entries, "DeviceGray", 1);
}

void encodeColour(const QImage& rgb, const pages::TIOParams& params, EncodedImage& out) {
    TIEPDFDictionaryObject& entries = *out.entries;
    switch (params.PDF_Compression) {
    case pages::ioPDF_JPEG:
        out.data = encodeJpeg(rgb, params);
        entries.add("Filter", new TIEPDFNameObject("DCTDecode"));
        // JPEG takes its colour space from the JPEG setting and returns early, which skips the
        // DeviceRGB entry below.
        addColour(entries, jpegColourSpace(params.JPEG_ColorSpace), 8);
        return;
    case pages::ioPDF_LZW:
        out.data = codecs::lzw(RowReader(rgb), rgb.height(), rowBytesOf(rgb));
        entries.add("Filter", new TIEPDFNameObject("LZWDecode"));
        break;
    default:
        out.data = rawRows(rgb);
    }
    addColour(entries, "DeviceRGB", 8);
}

} // namespace

QImage toWriterBitmap(const QImage& pageImage) {
    const QImage image = pages::normalizePageImage(pageImage);
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_RGB888:
        return image;
    case QImage::Format_RGBA8888:
        // An RGBA image whose alpha is 255 everywhere loses the channel, so no soft mask is made
        // for it.
        return alphaFullyOpaque(image) ? image.convertToFormat(QImage::Format_RGB888) : image;
    default:
        if (image.hasAlphaChannel()) {
            // Images with alpha go through the RGBA case by recursion, which stops there because
            // RGBA8888 is handled directly; all remaining images become RGB888.
            return toWriterBitmap(image.convertToFormat(QImage::Format_RGBA8888));
        }
        return image.convertToFormat(QImage::Format_RGB888);
    }
}

EncodedImage encodePdfImage(const QImage& bitmap, pages::TIOParams& params) {
    EncodedImage out;
    out.width = bitmap.width();
    out.height = bitmap.height();
    out.entries = std::make_unique<TIEPDFDictionaryObject>();
    // Only RGBA8888 bitmaps get soft-mask data, and it is split off before the colour samples are
    // encoded.
    const bool bilevel = bitmap.format() == QImage::Format_Mono;
    if (bitmap.format() == QImage::Format_RGBA8888) {
        out.alpha = alphaRows(bitmap);
    }
    // Written into the caller's record: 1 bit and 1 sample for Mono, 8 bits and 3 samples for
    // colour, RGBA included, because its alpha is kept apart.
    params.BitsPerSample = bilevel ? 1 : 8;
    params.SamplesPerPixel = bilevel ? 1 : 3;
    if (bilevel) {
        encodeBilevel(bitmap, params, out);
    } else {
        encodeColour(bitmap, params, out);
    }
    return out;
}

} // namespace output
