#pragma once

#include "pages/TIOParams.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace output::tiff {

/// TIFF compression codes.
enum Compression : std::uint16_t {
    kNone = 1,
    kCcittRle = 2,
    kCcittT4 = 3,
    kCcittT6 = 4,
    kLzw = 5,
};

/// TIFF PhotometricInterpretation values.
enum Photometric : std::uint16_t {
    kWhiteIsZero = 0,
    kBlackIsZero = 1,
    kRgb = 2,
    kPalette = 3,
};

/// Where the bytes of an output row come from.
enum class RowLayout {
    Bilevel,         ///< rows of a 1-bit bitmap; inverted when the form says so
    ColourToBilevel, ///< a colour bitmap at 1 bit: luminance 128 and above is white (1)
    Grey,            ///< rows of an 8-bit grey bitmap
    PaletteAsGrey,   ///< palette indices replaced by their grey level
    PaletteIndices,  ///< palette indices as they are
    ColourToGrey,    ///< a colour bitmap whose pixels are all grey: the red samples
    ColourToPalette, ///< a colour bitmap as indices into the form's colour map
    Rgb,             ///< colour pixels as they are (red, green, blue and alpha if any)
    GreyToRgb,       ///< grey levels repeated in three samples
    PaletteToRgb,    ///< palette entries as red, green, blue
};

/// The output decided for one page: the values of the TIFF fields and the row layout.
struct OutputForm {
    std::uint16_t compression = kNone;
    std::uint16_t photometric = kBlackIsZero;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t colourSamples = 1; ///< samples without the alpha sample
    bool alpha = false;              ///< an unassociated alpha sample follows the colours
    bool predictor = false;          ///< horizontal differencing (Predictor 2)
    bool invert = false;             ///< 1-bit rows inverted so that 1 is black
    std::uint32_t t4Options = 0;
    int fillOrder = 1;
    RowLayout layout = RowLayout::Grey;
    /// Palette output: 256 entries.
    std::vector<QRgb> colourMap;
    /// ColourToPalette: the index of every colour; empty when the bitmap has more than
    /// 256 colours and the 3-3-2 colour map is used instead.
    std::unordered_map<QRgb, std::uint8_t> colourIndex;
    /// PaletteAsGrey: the grey level of every index.
    std::array<std::uint8_t, 256> greyOfIndex{};

    int samplesPerPixel() const { return colourSamples + (alpha ? 1 : 0); }
    bool ccitt() const { return compression >= kCcittRle && compression <= kCcittT6; }
};

/// Decides how `bitmap` (a page form) is written from the request in `params`
/// (BitsPerSample, SamplesPerPixel, TIFF_Compression, TIFF_PhotometInterpret,
/// TIFF_FillOrder), and stores the photometric and sample counts it chose in `params`.
OutputForm chooseOutputForm(const QImage& bitmap, pages::TIOParams& params);

/// Produces the output rows of a bitmap one by one, `rowBytes()` bytes each.
class RowProducer {
public:
    RowProducer(const QImage& bitmap, const OutputForm& form);

    std::size_t rowBytes() const { return m_rowBytes; }
    /// Row `y`; the bytes stay valid until the next call.
    const std::uint8_t* row(int y);

private:
    const std::uint8_t* bilevelRow(const uchar* source);
    const std::uint8_t* colourToBilevelRow(const uchar* source);

    const QImage& m_bitmap;
    const OutputForm& m_form;
    std::size_t m_rowBytes;
    int m_bytesPerPixel; ///< of the source bitmap, for colour layouts
    std::vector<std::uint8_t> m_scratch;
};

} // namespace output::tiff
