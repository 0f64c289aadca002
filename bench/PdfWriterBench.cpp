// Helper of bench/pdf_bench.sh.
//
//   bench_pdf_writer tiff mono|colour N OUT.tif
//       writes N A4 pages at 300 dpi (rendered letters, four variants in turn) as one
//       uncompressed multi-page TIFF: the common input of folionix pdf, tiff2pdf and
//       ImageMagick's convert.
//   bench_pdf_writer shared mono|colour N OUT.pdf
//       saves N pages that share one bitmap with the Save as PDF settings and prints
//       seconds and peak memory: the writer's own memory, without the page images.

#include "BenchPages.h"

#include "output/SavePdf.h"
#include "pages/PageList.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

#include <tiffio.h>

#include <cstdio>

namespace {

bool writeTiff(bool mono, int count, const char* path) {
    TIFF* tif = TIFFOpen(path, "w");
    if (tif == nullptr) {
        return false;
    }
    std::vector<QImage> variants;
    for (int v = 0; v < 4; ++v) {
        variants.push_back(mono ? bench::textPageMono(v) : bench::textPageColour(v));
    }
    for (int page = 0; page < count; ++page) {
        const QImage& image = variants[std::size_t(page % 4)];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width());
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height());
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, mono ? 1 : 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, mono ? 1 : 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, count);
        for (int y = 0; y < image.height(); ++y) {
            // The page form stores black as 0, as MinIsBlack does.
            if (TIFFWriteScanline(tif, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y)) <
                0) {
                TIFFClose(tif);
                return false;
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

int savedShared(bool mono, int count, const QString& path) {
    const QImage image = mono ? bench::textPageMono(0) : bench::textPageColour(0);
    pages::PageList list;
    for (int k = 0; k < count; ++k) {
        pages::TIOParams params;
        params.BitsPerSample = mono ? 1 : 8;
        params.SamplesPerPixel = mono ? 1 : 3;
        params.DpiX = params.DpiY = 300;
        list.appendPages({std::make_shared<pages::Page>(image, params)});
    }
    const double before = bench::peakMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    output::SavePdf(path, list, false, output::PdfSaveSettings{});
    std::printf("%.3f s  peak %.0f MiB (%.0f MiB before saving)\n", timer.elapsed() / 1000.0,
                bench::peakMemoryMiB(), before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts only, no window
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || (args[2] != "mono" && args[2] != "colour")) {
        std::fprintf(stderr, "usage: bench_pdf_writer tiff|shared mono|colour N OUT\n");
        return 2;
    }
    const bool mono = args[2] == "mono";
    const int count = args[3].toInt();
    if (args[1] == "tiff") {
        return writeTiff(mono, count, argv[4]) ? 0 : 1;
    }
    return savedShared(mono, count, args[4]);
}
