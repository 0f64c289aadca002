/*
 * Decides how one page bitmap is stored in a TIFF, then produces its rows in that form.
 * `chooseOutputForm` starts from the bits, samples, photometric and compression requested in the
 * page's record, surveys the bitmap's colours where the decision depends on them, settles a
 * compression the bitmap allows, picks a row layout, builds any colour map, and writes the chosen
 * photometric, bits and samples back into the record. `RowProducer` takes the bitmap and that form
 * and turns each scanline into one TIFF row, differencing it when the form asks for the predictor.
 */
#include "output/internal/TiffOutputForm.h"

#include "common/Error.h"
#include "pages/PageImage.h"

#include <unordered_set>

namespace output::tiff {

namespace {

using pages::PixelForm;

/// The colours a bitmap uses, as far as the output decision needs them.
struct ColourSurvey {
    // Starts true, so a survey that looks at no pixels, as `survey` returns for bilevel and grey
    // forms, counts as grey.
    bool allGrey = true;
    /// The distinct colours in order of appearance; empty when there are more than 256.
    std::vector<QRgb> colours;
};

bool isGrey(QRgb colour) {
    return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour);
}

// An index past the colour table reads as black.
QRgb paletteEntry(const QImage& bitmap, int index) {
    const QList<QRgb> table = bitmap.colorTable();
    return index < table.size() ? table[index] : qRgb(0, 0, 0);
}

// Only the indices that pixels actually use are looked up, so unused table entries never decide
// greyness; colours come out in ascending index order, at most 256.
ColourSurvey surveyPalette(const QImage& bitmap) {
    std::array<bool, 256> used{};
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            used[row[x]] = true;
        }
    }
    ColourSurvey survey;
    for (int index = 0; index < 256; ++index) {
        if (used[static_cast<std::size_t>(index)]) {
            const QRgb colour = paletteEntry(bitmap, index);
            survey.allGrey = survey.allGrey && isGrey(colour);
            survey.colours.push_back(colour);
        }
    }
    return survey;
}

// Reads 4 bytes per pixel for RGBA8888 and 3 otherwise. Once a 257th distinct colour appears, only
// greyness is still open, so the scan stops at the first row after a non-grey colour is also
// found. The list is then emptied, which callers read as too many for a palette.
ColourSurvey surveyColour(const QImage& bitmap) {
    ColourSurvey survey;
    std::unordered_set<QRgb> seen;
    bool many = false;
    const int step = bitmap.format() == QImage::Format_RGBA8888 ? 4 : 3;
    for (int y = 0; y < bitmap.height() && (survey.allGrey || !many); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const uchar* p = row + std::size_t(x) * step;
            const QRgb colour = qRgb(p[0], p[1], p[2]);
            survey.allGrey = survey.allGrey && isGrey(colour);
            if (!many && seen.insert(colour).second) {
                survey.colours.push_back(colour);
                many = survey.colours.size() > 256;
            }
        }
    }
    if (many) {
        survey.colours.clear();
    }
    return survey;
}

ColourSurvey survey(const QImage& bitmap, PixelForm form) {
    switch (form) {
    case PixelForm::Palette8:
        return surveyPalette(bitmap);
    case PixelForm::Rgb24:
    case PixelForm::Rgba32:
        return surveyColour(bitmap);
    default:
        return {}; // bilevel and grey bitmaps hold grey levels only
    }
}

// Only white-is-zero, black-is-zero and palette keep their own code; any other request starts out
// as RGB.
int requestedPhotometric(pages::TIOTIFFPhotometInterpret value) {
    switch (value) {
    case pages::ioTIFF_WHITEISZERO:
        return kWhiteIsZero;
    case pages::ioTIFF_BLACKISZERO:
        return kBlackIsZero;
    case pages::ioTIFF_RGBPALETTE:
        return kPalette;
    default:
        return kRgb; // separated, YCbCr and CIELab output are written as RGB
    }
}

/// The request after the colour rules (1 to 3): bits, samples and photometric.
struct Request {
    int bits;
    int samples;
    int photometric;
    bool uncompressed = false; ///< the rules rule out the requested compression
};

Request applyColourRules(const QImage& bitmap, PixelForm form, const pages::TIOParams& params) {
    Request r{params.BitsPerSample, params.SamplesPerPixel,
              requestedPhotometric(params.TIFF_PhotometInterpret)};
    const bool colourBitmap = form == PixelForm::Rgb24 || form == PixelForm::Rgba32;
    // Rule 1: a colour bitmap asked for one sample. One bit gives black-is-zero; eight bits give a
    // palette for RGB, while RGBA becomes four-sample RGB written uncompressed.
    if (colourBitmap && r.samples == 1 && r.bits == 1) {
        r.photometric = kBlackIsZero;
    } else if (colourBitmap && r.samples == 1 && r.bits == 8) {
        if (form == PixelForm::Rgb24) {
            r.photometric = kPalette;
        } else {
            r.samples = 4;
            r.photometric = kRgb;
            r.uncompressed = true;
        }
    }
    // Rule 2 decides by the pixels: grey only gives black-is-zero, otherwise a palette of at most
    // 8 bits, uncompressed unless LZW or ZIP was asked. An RGB24 photo asked as one 8-bit sample
    // with G4 reaches a palette through rule 1 and ends uncompressed.
    if ((r.samples == 1 && ((r.bits >= 2 && r.bits <= 8) || r.bits == 16)) ||
        (r.bits == 1 && r.photometric == kPalette)) {
        if (survey(bitmap, form).allGrey) {
            r.photometric = kBlackIsZero;
        } else {
            r.photometric = kPalette;
            r.uncompressed = r.uncompressed || (params.TIFF_Compression != pages::ioTIFF_LZW &&
                                                params.TIFF_Compression != pages::ioTIFF_ZIP);
            r.bits = r.bits == 16 ? 8 : r.bits;
        }
    }
    // Rule 3 settles combinations the photometric cannot carry: a palette needs one sample, three
    // 8-bit samples mean RGB, and a single 1-bit sample is black-is-zero.
    if (r.photometric == kPalette && r.samples > 1) {
        r.photometric = kRgb;
    }
    if ((r.photometric == kBlackIsZero || r.photometric == kWhiteIsZero) && r.bits == 8 &&
        r.samples == 3) {
        r.photometric = kRgb;
    }
    if (r.photometric == kRgb && r.bits == 1 && r.samples == 1) {
        r.photometric = kBlackIsZero;
    }
    return r;
}

void applyCompression(OutputForm& out, const pages::TIOParams& params, PixelForm form) {
    switch (params.TIFF_Compression) {
    case pages::ioTIFF_LZW:
        out.compression = kLzw;
        break;
    case pages::ioTIFF_CCITT1D:
        out.compression = kCcittRle;
        break;
    case pages::ioTIFF_G3FAX1D:
        out.compression = kCcittT4;
        break;
    case pages::ioTIFF_G3FAX2D:
        out.compression = kCcittT4;
        out.t4Options = 1; // two-dimensional coding
        break;
    case pages::ioTIFF_G4FAX:
        out.compression = kCcittT6;
        break;
    default:
        out.compression = kNone;
        break;
    }
    if (out.ccitt() && form != PixelForm::Bilevel) {
        // The fax coders take 1-bit rows only; other bitmaps are written uncompressed
        // and keep the photometric decided for them, so the pixels read back right.
        out.compression = kNone;
        out.t4Options = 0;
    } else if (out.ccitt()) {
        // Fax-coded bilevel pages are stored white-is-zero, which later makes their rows inverted.
        out.photometric = kWhiteIsZero;
    }
}

/// Sets the layout, the sample layout and the photometric for the bitmap's form.
void chooseLayout(OutputForm& out, const QImage& bitmap, PixelForm form, const Request& r) {
    // A bilevel bitmap returns at once with 1 bit and a white-is-zero or black-is-zero
    // photometric; every other layout gets its photometric from the second switch, whatever the
    // request said.
    const bool rgb = r.photometric == kRgb;
    switch (form) {
    case PixelForm::Bilevel:
        out.layout = RowLayout::Bilevel;
        out.bitsPerSample = 1;
        out.photometric = r.photometric == kWhiteIsZero ? kWhiteIsZero : kBlackIsZero;
        return;
    case PixelForm::Grey8:
        out.layout = rgb ? RowLayout::GreyToRgb : RowLayout::Grey;
        break;
    case PixelForm::Palette8:
        if (rgb) {
            out.layout = RowLayout::PaletteToRgb;
        } else if (surveyPalette(bitmap).allGrey) {
            out.layout = RowLayout::PaletteAsGrey;
        } else {
            out.layout = RowLayout::PaletteIndices;
        }
        break;
    default: // colour bitmaps
        // Alpha is kept only in RGB output; every other layout drops it.
        out.alpha = rgb && form == PixelForm::Rgba32;
        if (rgb) {
            out.layout = RowLayout::Rgb;
        } else if (r.bits == 1) {
            out.layout = RowLayout::ColourToBilevel;
            out.bitsPerSample = 1;
        } else if (r.photometric == kPalette) {
            out.layout = RowLayout::ColourToPalette;
        } else {
            out.layout = RowLayout::ColourToGrey;
        }
        break;
    }
    // Set bits from `colourToBilevelRow` mark bright pixels, so ColourToBilevel and the grey
    // layouts all land on black-is-zero.
    switch (out.layout) {
    case RowLayout::Rgb:
    case RowLayout::GreyToRgb:
    case RowLayout::PaletteToRgb:
        out.photometric = kRgb;
        out.colourSamples = 3;
        break;
    case RowLayout::PaletteIndices:
    case RowLayout::ColourToPalette:
        out.photometric = kPalette;
        break;
    default:
        out.photometric = kBlackIsZero;
        break;
    }
}

// A palette layout gets a table padded with black to 256 entries; ColourToPalette numbers the
// surveyed colours in the order found and keeps a colour-to-index map, or uses a fixed 3-3-2 cube
// when the survey gave up.
void buildColourMap(OutputForm& out, const QImage& bitmap) {
    if (out.layout == RowLayout::PaletteIndices) {
        const QList<QRgb> table = bitmap.colorTable();
        out.colourMap.assign(table.begin(), table.end());
    } else if (out.layout == RowLayout::ColourToPalette) {
        const ColourSurvey colours = surveyColour(bitmap);
        out.colourMap = colours.colours;
        for (std::size_t i = 0; i < colours.colours.size(); ++i) {
            out.colourIndex[colours.colours[i]] = static_cast<std::uint8_t>(i);
        }
        // Index i takes red from bits 7–5, green from bits 4–2 and blue from bits 1–0: 240 gives
        // red 255, green 4*255/7 = 145, blue 0.
        if (colours.colours.empty()) { // more than 256 colours: 3 bits red and green, 2 blue
            for (int i = 0; i < 256; ++i) {
                out.colourMap.push_back(
                    qRgb((i >> 5) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 255 / 3));
            }
        }
    } else if (out.layout == RowLayout::PaletteAsGrey) {
        // Surveyed grey entries have equal channels, so red alone is the grey level; the colour
        // map stays empty.
        for (int i = 0; i < 256; ++i) {
            out.greyOfIndex[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(qRed(paletteEntry(bitmap, i)));
        }
        return;
    } else {
        return;
    }
    out.colourMap.resize(256, qRgb(0, 0, 0));
}

pages::TIOTIFFPhotometInterpret recordValue(std::uint16_t photometric) {
    switch (photometric) {
    case kWhiteIsZero:
        return pages::ioTIFF_WHITEISZERO;
    case kBlackIsZero:
        return pages::ioTIFF_BLACKISZERO;
    case kPalette:
        return pages::ioTIFF_RGBPALETTE;
    default:
        return pages::ioTIFF_RGB;
    }
}

} // namespace

OutputForm chooseOutputForm(const QImage& bitmap, pages::TIOParams& params) {
    const PixelForm form = pages::pixelForm(bitmap);
    if (form == PixelForm::Invalid) {
        throw common::Error("the page image is empty or not in a page form");
    }
    const Request request = applyColourRules(bitmap, form, params);
    OutputForm out;
    out.photometric = static_cast<std::uint16_t>(request.photometric);
    applyCompression(out, params, form);
    // Applied after the mapping, so the rules' veto wins over the requested compression.
    if (request.uncompressed) {
        out.compression = kNone;
    }
    Request layoutRequest = request;
    layoutRequest.photometric = out.photometric;
    // The layout sees the photometric as compression left it, not the one the rules gave.
    chooseLayout(out, bitmap, form, layoutRequest);
    buildColourMap(out, bitmap);
    out.invert = out.layout == RowLayout::Bilevel && out.photometric == kWhiteIsZero;
    // The horizontal predictor is used only for LZW on 8-bit RGB without alpha.
    out.predictor =
        out.compression == kLzw && out.bitsPerSample == 8 && out.photometric == kRgb && !out.alpha;
    out.fillOrder = params.TIFF_FillOrder == 2 ? 2 : 1;

    // The record then reports the form actually written, not the one requested.
    params.TIFF_PhotometInterpret = recordValue(out.photometric);
    params.BitsPerSample = out.bitsPerSample;
    params.SamplesPerPixel = out.colourSamples;
    return out;
}

// Row length rounds up to whole bytes: 1001 pixels of one 1-bit sample need 126 bytes, and 100
// pixels of three 8-bit samples need 300.
RowProducer::RowProducer(const QImage& bitmap, const OutputForm& form)
    : m_bitmap(bitmap), m_form(form),
      m_rowBytes((std::size_t(bitmap.width()) * form.bitsPerSample * form.samplesPerPixel() + 7) /
                 8),
      m_bytesPerPixel(bitmap.format() == QImage::Format_RGBA8888 ? 4 : 3), m_scratch(m_rowBytes) {}

// Returns either the bitmap's own scanline or the scratch buffer, which the next call overwrites,
// so each row must be used before the next is asked for.
const std::uint8_t* RowProducer::row(int y) {
    const uchar* source = m_bitmap.constScanLine(y);
    std::uint8_t* out = m_scratch.data();
    const int width = m_bitmap.width();
    const std::uint8_t* result = out;
    switch (m_form.layout) {
    case RowLayout::Bilevel:
        return bilevelRow(source);
    case RowLayout::ColourToBilevel:
        return colourToBilevelRow(source);
    case RowLayout::Grey:
    case RowLayout::PaletteIndices:
        return source;
    case RowLayout::PaletteAsGrey:
        for (int x = 0; x < width; ++x) {
            out[x] = m_form.greyOfIndex[source[x]];
        }
        break;
    case RowLayout::ColourToGrey:
        for (int x = 0; x < width; ++x) {
            const uchar* p = source + std::size_t(x) * m_bytesPerPixel;
            out[x] = static_cast<std::uint8_t>(qGray(p[0], p[1], p[2]));
        }
        break;
    case RowLayout::ColourToPalette:
        for (int x = 0; x < width; ++x) {
            const uchar* p = source + std::size_t(x) * m_bytesPerPixel;
            if (m_form.colourIndex.empty()) {
                // Each channel is rounded to the cube's levels: (255, 128, 0) gives 7<<5 | 4<<2 |
                // 0 = 240.
                out[x] = static_cast<std::uint8_t>(((p[0] * 7 + 127) / 255) << 5 |
                                                   ((p[1] * 7 + 127) / 255) << 2 |
                                                   ((p[2] * 3 + 127) / 255));
            } else {
                // With 256 colours or fewer the survey covered every pixel, so each colour has an
                // index.
                out[x] = m_form.colourIndex.at(qRgb(p[0], p[1], p[2]));
            }
        }
        break;
    case RowLayout::Rgb:
        result = source;
        break;
    case RowLayout::GreyToRgb:
        for (int x = 0; x < width; ++x) {
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = source[x];
        }
        break;
    case RowLayout::PaletteToRgb:
        for (int x = 0; x < width; ++x) {
            const QRgb colour = paletteEntry(m_bitmap, source[x]);
            out[3 * x] = static_cast<std::uint8_t>(qRed(colour));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(colour));
            out[3 * x + 2] = static_cast<std::uint8_t>(qBlue(colour));
        }
        break;
    }
    if (m_form.predictor) {
        if (result != out) {
            std::copy(result, result + m_rowBytes, out);
        }
        // Horizontal differencing, from the right so every sample still sees its
        // left neighbour's original value.
        const std::size_t stride = static_cast<std::size_t>(m_form.samplesPerPixel());
        // With stride 3, the row 10,20,30,12,25,30 becomes 10,20,30,2,5,0.
        for (std::size_t i = m_rowBytes; i-- > stride;) {
            out[i] = static_cast<std::uint8_t>(out[i] - out[i - stride]);
        }
        return out;
    }
    return result;
}

const std::uint8_t* RowProducer::bilevelRow(const uchar* source) {
    std::uint8_t* out = m_scratch.data();
    const std::uint8_t flip = m_form.invert ? 0xff : 0x00;
    for (std::size_t i = 0; i < m_rowBytes; ++i) {
        out[i] = source[i] ^ flip;
    }
    // Padding bits past the width are cleared after any flip: at a width of 10, the last byte
    // keeps only its top two bits.
    const int tail = m_bitmap.width() % 8;
    if (tail != 0) {
        out[m_rowBytes - 1] &= static_cast<std::uint8_t>(0xff << (8 - tail));
    }
    return out;
}

const std::uint8_t* RowProducer::colourToBilevelRow(const uchar* source) {
    std::uint8_t* out = m_scratch.data();
    std::fill(out, out + m_rowBytes, 0);
    for (int x = 0; x < m_bitmap.width(); ++x) {
        const uchar* p = source + std::size_t(x) * m_bytesPerPixel;
        // Qt's grey level of 128 or more sets the pixel's bit, MSB first: (200, 100, 50) has grey
        // 126 and stays 0.
        if (qGray(p[0], p[1], p[2]) >= 128) {
            out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return out;
}

} // namespace output::tiff
