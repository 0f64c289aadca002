#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <vector>

namespace pages {

/// Image encoding of a page inside a PDF. The ordinals are part of the contract: the
/// writer substitutes one value for another by ordinal.
enum TIOPDFCompression : int {
    ioPDF_UNCOMPRESSED = 0,
    ioPDF_RLE = 1,
    ioPDF_G4FAX = 2,
    ioPDF_G3FAX2D = 3,
    ioPDF_JPEG = 4,
    ioPDF_LZW = 5,
};

enum TIOJPEGColorspace : int {
    ioJPEG_RGB = 0,
    ioJPEG_GRAYLEV = 1,
    ioJPEG_YCbCr = 2,
    ioJPEG_CMYK = 3,
    ioJPEG_YCbCrK = 4,
};

enum TIOJPEGDCTMethod : int {
    ioJPEG_ISLOW = 0,
    ioJPEG_IFAST = 1,
    ioJPEG_FLOAT = 2,
};

enum TIOJPEGChromaSubsampling : int {
    ioJPEG_MEDIUM = 0, ///< 2 x 1
    ioJPEG_HIGH = 1,   ///< 2 x 2
    ioJPEG_NONE = 2,   ///< 1 x 1
};

/// Bits of `TIOParams::PDF_ImageOptions`.
enum TIEPDFImageOption : unsigned {
    iepioShrinkOnly = 1u << 0,
    iepioCentered = 1u << 1,
};

enum TIOTIFFCompression : int {
    ioTIFF_UNCOMPRESSED = 0,
    ioTIFF_CCITT1D = 1,
    ioTIFF_G3FAX1D = 2,
    ioTIFF_G3FAX2D = 3,
    ioTIFF_G4FAX = 4,
    ioTIFF_LZW = 5,
    ioTIFF_OLDJPEG = 6,
    ioTIFF_JPEG = 7,
    ioTIFF_PACKBITS = 8,
    ioTIFF_ZIP = 9,
};

enum TIOTIFFPhotometInterpret : int {
    ioTIFF_WHITEISZERO = 0,
    ioTIFF_BLACKISZERO = 1,
    ioTIFF_RGB = 2,
    ioTIFF_RGBPALETTE = 3,
    ioTIFF_TRANSPMASK = 4,
    ioTIFF_CMYK = 5,
    ioTIFF_YCBCR = 6,
    ioTIFF_CIELAB = 7,
};

/// A JPEG marker kept from a loaded file (APPn, COM, ...), written back into the
/// page's JPEG by the PDF writer. `type` is the marker byte (0xE0..0xEF for APPn).
struct JpegMarker {
    int type = 0;
    QByteArray data;
};

/// The per-page parameter record. Field names follow the image-pack naming that the
/// rest of the system uses; defaults are those of a freshly created record.
struct TIOParams {
    // Source description, set by acquisition or loading.
    std::int32_t BitsPerSample = 8;
    std::int32_t SamplesPerPixel = 3;
    std::int32_t DpiX = 0; ///< dots per inch; below 1 means unknown
    std::int32_t DpiY = 0;

    bool GetThumbnail = false;

    // PDF output.
    TIOPDFCompression PDF_Compression = ioPDF_G4FAX;
    std::int32_t PDF_PaperWidth = 595;  ///< points; below 1 derives the size from the bitmap
    std::int32_t PDF_PaperHeight = 842; ///< points
    std::int32_t PDF_PageMargin = 0;    ///< points, on all four sides
    unsigned PDF_ImageOptions = 0;      ///< bits of TIEPDFImageOption
    QString PDF_Title;
    QString PDF_Author;
    QString PDF_Subject;
    QString PDF_Keywords;
    QString PDF_Creator;
    QString PDF_Producer;

    // JPEG encoding.
    std::int32_t JPEG_Quality = 80;
    TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
    TIOJPEGDCTMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    TIOJPEGChromaSubsampling JPEG_CromaSubsampling = ioJPEG_HIGH;
    bool JPEG_OptimalHuffman = false;
    std::int32_t JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    std::vector<JpegMarker> JPEG_MarkerList;

    /// Embedded ICC colour profile of the source (empty when none).
    QByteArray InputICCProfile;
    /// True once the profile has been applied to the pixels (then it is not written again).
    bool InputICCApplied = false;

    // TIFF output.
    TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
    std::int32_t TIFF_FillOrder = 1;
    std::int32_t TIFF_StripCount = 0; ///< 0: computed
    std::int32_t TIFF_NewSubfileType = 0;
    std::int32_t TIFF_PageNumber = -1;
    std::int32_t TIFF_PageCount = -1;
    std::int32_t TIFF_XPos = 0;
    std::int32_t TIFF_YPos = 0;
    QString TIFF_ImageDescription;
    QString TIFF_DocumentName;
    QString TIFF_PageName;
    std::int32_t TIFF_ImageIndex = 0;

    /// Reader options as key-to-text entries ("PDF:DesiredWidth", "PDF:DesiredHeight",
    /// "PDF:Density", "PDF:Password"); empty unless a caller of the loader asks for a
    /// pixel size or gives a password.
    QMap<QString, QString> Dict;
};

} // namespace pages
