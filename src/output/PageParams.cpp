/*
 * Fills in the per-format fields of page parameter records before writing. The PDF rule chooses
 * compression by bit depth and derives the paper size in points from the pixel size and
 * resolution.
 */
#include "output/PageParams.h"

#include "output/DocumentTexts.h"
#include "output/TIEPDFBuilder.h"

namespace output {

std::int32_t PageSizeFromPixels(std::int32_t pixels, std::int32_t dpi) {
    if (dpi < 1) {
        return 0;
    }
    // The product is formed in 64 bits, so large pixel counts cannot overflow; 850 px at 100 dpi
    // give 61200 / 100 = 612 points.
    const double points = double(std::int64_t(pixels) * 72) / dpi;
    return std::int32_t(roundHalfEven(points));
}

void applyPdfPageParams(const pages::PageSequence& pages, const PdfSaveSettings& settings) {
    // The document texts are computed once and copied into every page's record.
    const QString title = settings.title.isEmpty() ? defaultPdfTitle() : settings.title;
    const QString keywords = settings.keywordText();
    const QString creator = pdfCreator();
    const QString producer = pdfProducer();
    for (const pages::PageRef& page : pages) {
        pages::TIOParams& p = page->params();
        // The flag is only ever set here, so a page already asking for a thumbnail keeps it when
        // the settings do not.
        if (settings.thumbnails) {
            p.GetThumbnail = true;
        }
        if (p.BitsPerSample == 1) {
            p.PDF_Compression = pages::ioPDF_G4FAX;
        } else {
            p.JPEG_Quality = settings.jpegQuality;
            p.JPEG_Progressive = true;
            p.JPEG_OptimalHuffman = true;
            p.PDF_Compression = pages::ioPDF_JPEG;
        }
        // DpiX serves both axes, so the height is also derived from DpiX.
        const std::int32_t dpi = p.DpiX > 0 ? p.DpiX : settings.fallbackDpi;
        const QSize size = page->size();
        p.PDF_PaperHeight = PageSizeFromPixels(size.height(), dpi);
        p.PDF_PaperWidth = PageSizeFromPixels(size.width(), dpi);
        p.PDF_Title = title;
        p.PDF_Author = settings.author;
        p.PDF_Subject = settings.subject;
        p.PDF_Keywords = keywords;
        p.PDF_Creator = creator;
        p.PDF_Producer = producer;
    }
}

void applyTiffPageParams(const pages::PageSequence& pages) {
    for (const pages::PageRef& page : pages) {
        pages::TIOParams& params = page->params();
        params.TIFF_Compression =
            params.BitsPerSample == 1 ? pages::ioTIFF_G4FAX : pages::ioTIFF_LZW;
    }
}

} // namespace output
