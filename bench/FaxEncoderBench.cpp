// Group 4 throughput: our coder against libtiff's on the same A4 text pages.
//
//   build/out/bench_fax_encoder [--pages N] [--runs N]

#include "BenchArguments.h"
#include "BenchPages.h"
#include "MemoryTiff.h"

#include "output/FaxEncoder.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

/// A page's rows in the CCITT sense (1 = black), packed without row padding.
struct FaxPage {
    int width = 0;
    int height = 0;
    // Bytes per row, with the width rounded up to whole bytes: 2480 px gives 310.
    int stride = 0;
    std::vector<std::uint8_t> rows;
};

FaxPage toFaxPage(const QImage& mono) {
    FaxPage page{mono.width(), mono.height(), (mono.width() + 7) / 8, {}};
    page.rows.resize(std::size_t(page.stride) * page.height);
    for (int y = 0; y < page.height; ++y) {
        const uchar* source = mono.constScanLine(y);
        std::uint8_t* target = page.rows.data() + std::size_t(y) * page.stride;
        for (int i = 0; i < page.stride; ++i) {
            // Inverts each byte because the Qt mono page has 0 = black and these rows need 1 =
            // black. Only stride bytes are read, which leaves out Qt's scan-line padding.
            target[i] = static_cast<std::uint8_t>(~source[i]);
        }
    }
    return page;
}

std::size_t encodeOurs(const FaxPage& page, std::vector<std::uint8_t>& out) {
    // The vector is cleared but keeps its capacity, so later pages and runs do not reallocate it.
    out.clear();
    output::VectorSink sink(out);
    output::FaxEncoderState state;
    // Rows go in order through one state, because Group 4 codes each row against the row above it.
    for (int y = 0; y < page.height; ++y) {
        output::EncodeG4Row(page.rows.data() + std::size_t(y) * page.stride, page.width, sink,
                            state);
    }
    // A null row finishes the page after the last real row.
    output::EncodeG4Row(nullptr, page.width, sink, state);
    return out.size();
}

void encodeLibtiff(const FaxPage& page, bench::MemoryTiff& file,
                   std::vector<std::uint8_t>* raw = nullptr) {
    // open("w") empties the memory file, so each page replaces the previous one.
    TIFF* tiff = file.open("w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    // MINISWHITE makes 1 bits black, matching FaxPage. A single strip of all rows gives one raw
    // strip to compare with our output.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(page.rows.data()),
                          static_cast<tmsize_t>(page.rows.size()));
    TIFFClose(tiff);
    // When raw is given, the file is reopened and the coded strip is read back undecoded, for the
    // byte comparison with our coder.
    if (raw != nullptr) {
        TIFF* reader = file.open("r");
        raw->resize(TIFFRawStripSize(reader, 0));
        TIFFReadRawStrip(reader, 0, raw->data(), static_cast<tmsize_t>(raw->size()));
        TIFFClose(reader);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int pageCount = bench::argument(argc, argv, "--pages", 100);
    const int runs = bench::argument(argc, argv, "--runs", 3);

    std::vector<FaxPage> pages;
    // Four distinct pages are built. The timed loops cycle through them, with page p using variant
    // p % 4.
    for (int variant = 0; variant < 4; ++variant) {
        pages.push_back(toFaxPage(bench::textPageMono(variant)));
    }

    std::vector<std::uint8_t> ours;
    std::vector<std::uint8_t> theirs;
    bench::MemoryTiff file;
    bool identical = true;
    // The byte comparison runs once, before and outside the timing.
    for (const FaxPage& page : pages) {
        encodeOurs(page, ours);
        encodeLibtiff(page, file, &theirs);
        identical = identical && ours == theirs;
    }

    std::vector<double> ourTimes;
    std::vector<double> libtiffTimes;
    std::size_t ourBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // ourBytes is reset each run, so the size printed is that of one run of pageCount pages.
        ourBytes = 0;
        auto start = Clock::now();
        for (int p = 0; p < pageCount; ++p) {
            ourBytes += encodeOurs(pages[p % pages.size()], ours);
        }
        ourTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        for (int p = 0; p < pageCount; ++p) {
            // libtiff's time includes writing the TIFF structure into memory, not just the coding.
            encodeLibtiff(pages[p % pages.size()], file);
        }
        libtiffTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double ourTime = bench::median(ourTimes);
    const double libtiffTime = bench::median(libtiffTimes);
    std::printf("Group 4, %d A4 text pages (%d x %d, 1 bit, 300 dpi), median of %d runs\n",
                pageCount, bench::kA4Width, bench::kA4Height, runs);
    std::printf("  folionix: %7.3f s  %8.1f pages/s  %7.1f KiB/page\n", ourTime,
                pageCount / ourTime, ourBytes / 1024.0 / pageCount);
    std::printf("  libtiff : %7.3f s  %8.1f pages/s\n", libtiffTime, pageCount / libtiffTime);
    // Above 1 means ours is faster: 2.0 s for libtiff against 1.0 s for ours prints 2.00x.
    std::printf("  ratio   : %.2fx libtiff's throughput\n", libtiffTime / ourTime);
    std::printf("  bytes identical to libtiff's: %s\n", identical ? "yes" : "NO");
    std::printf("  peak memory: %.1f MiB\n", bench::peakMemoryMiB());
    return identical ? 0 : 1;
}
