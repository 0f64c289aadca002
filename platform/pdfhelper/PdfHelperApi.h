#pragma once

// The PDF rasterizer library's exported operations (libpdfhelper64.so, pdfhelper64.dll),
// bound by name at run time by the PDF import plug-in. C linkage; nothing C++ crosses
// the boundary. Text is UTF-8, zero-terminated.
//
// One load of a document, in order: pdfMakeImageExt with the output name "page.XXX"
// (counts the pages and checks that every page can be rendered at the size argument),
// then one call per page with "page.bmp" (or pdfExtractImageExt), then
// pdfReleaseDocument. The library keeps the parsed document between these calls.
//
// Threading: every operation may be called from any thread, also at the same time for
// the same document: loading a page and recording its drawing happen under the
// document's lock, rasterising outside it, so two callers render two pages at once.
//
// Licence: the library links MuPDF and is AGPL-3.0-or-later (see COPYING.AGPL beside
// it); the callers only bind these entry points at run time.

#include <cstdint>

#if defined(_WIN32)
#define PDFHELPER_EXPORT __declspec(dllexport)
#else
#define PDFHELPER_EXPORT __attribute__((visibility("default")))
#endif

namespace pdfhelper {

/// Results of the page operations; 0 or more is success.
constexpr std::int32_t kResultFailure = -1;
/// Unexpected parameters: an unknown output name, first and last page differing, a page
/// outside 1..count, a reserved argument other than 0, a missing pointer.
constexpr std::int32_t kResultBadParameters = -2;

/// Output names: "page.bmp" renders the page, "page.XXX" only counts the pages.
inline constexpr const char* kOutputRender = "page.bmp";
inline constexpr const char* kOutputCount = "page.XXX";

/// Size arguments below this are a density in dots per inch; from here on a pixel box,
/// width in the low 16 bits and height in the high 16 bits, into which the page is fitted
/// keeping its proportions.
constexpr std::int32_t kBoxSizeArgument = 65536;

/// The largest rendering (RGB, 3 bytes per pixel) the library makes; a page that would
/// need more is refused before anything is allocated. Equal to the page loader's limit.
constexpr std::int64_t kMaxImageBytes = std::int64_t(1) << 30;
/// A count checks the size of this many pages at most (the loader reads no more).
constexpr std::int32_t kMaxCheckedPages = 10000;

/// Why an operation failed (PdfHelperStatus::reason).
enum Reason : std::int32_t {
    kReasonNone = 0,
    kReasonPassword = 1,     ///< the document needs a password and none or a wrong one was given
    kReasonDamaged = 2,      ///< unreadable, not a PDF, or damaged beyond repair
    kReasonPageTooLarge = 3, ///< page (status page) would render to width x height pixels
    kReasonPageFailed = 4,   ///< the page (status page) could not be loaded or rendered
    kReasonOutput = 5,       ///< the caller's write callback refused the data
    kReasonParameters = 6,   ///< see kResultBadParameters
    kReasonFileOpen = 7,     ///< the file could not be opened
};

/// Bits of PdfHelperStatus::flags.
enum StatusFlag : std::int32_t {
    kFlagRepaired = 1,  ///< the document's structure was broken and has been repaired
    kFlagExtracted = 2, ///< pdfExtractImageExt gave the page's own image, not a rendering
    kFlagTruncatedText = 4,
};

constexpr int kStatusTextSize = 1024;

} // namespace pdfhelper

extern "C" {

/// Reads up to `size` bytes into `buffer`; returns the number read, 0 at the end, below 0
/// on failure.
typedef std::int64_t (*PdfHelperReadFn)(void* context, void* buffer, std::int64_t size);
/// Moves to `offset` from the start (whence 0), the current position (1) or the end (2);
/// returns the new position, below 0 on failure.
typedef std::int64_t (*PdfHelperSeekFn)(void* context, std::int64_t offset, std::int32_t whence);
/// Takes `size` bytes of output; returns 0 when they were taken, anything else stops
/// the operation with kReasonOutput.
typedef std::int32_t (*PdfHelperWriteFn)(void* context, const void* data, std::int64_t size);

/// The PDF: a file by name, or a stream read through callbacks (fileName null).
struct PdfHelperSource {
    const char* fileName; ///< full path, UTF-8; null for a stream source
    void* streamContext;
    PdfHelperReadFn read;
    PdfHelperSeekFn seek;
    /// Stream sources: a caller-chosen identity under which the parsed document is kept
    /// until pdfReleaseDocument; 0 parses the stream anew for each call. Files are kept
    /// by path, device, inode, size and modification time, so a changed file is read anew.
    std::uint64_t streamKey;
};

struct PdfHelperSink {
    void* context;
    PdfHelperWriteFn write;
};

/// Filled by every page operation.
struct PdfHelperStatus {
    std::int32_t reason; ///< pdfhelper::Reason
    std::int32_t flags;  ///< pdfhelper::StatusFlag bits
    std::int32_t page;   ///< 1-based page the reason concerns, 0 for the document
    std::int32_t width;  ///< kReasonPageTooLarge: the pixel size the page would have
    std::int32_t height;
    /// A short English text: the reason, then the PDF library's warnings.
    char text[pdfhelper::kStatusTextSize];
};

/// Counts the pages of the PDF (`outputName` "page.XXX") or renders page `firstPage`
/// (`outputName` "page.bmp", `lastPage` equal) at `sizeArgument` as RGB on white and
/// writes it to `sink` as a BMP file: 8-bit grey when every pixel is grey, 1-bit when
/// every pixel is black or white, else 24-bit; top-down rows, the resolution on the page
/// in the header. `password` may be empty; `reserved` must be 0. A count also checks that
/// each page (up to kMaxCheckedPages) fits kMaxImageBytes at `sizeArgument`.
/// Returns 0 with `*pageCount` set, kResultFailure with `status` saying why, or
/// kResultBadParameters. `sink` may be null for a count.
PDFHELPER_EXPORT std::int32_t pdfMakeImageExt(const PdfHelperSource* source, const char* password,
                                              const char* outputName, std::int32_t firstPage,
                                              std::int32_t lastPage, std::int32_t sizeArgument,
                                              std::int32_t reserved, std::int32_t* pageCount,
                                              const PdfHelperSink* sink, PdfHelperStatus* status);

/// As pdfMakeImageExt with "page.bmp", except that a page that is one scanned image
/// (exactly one image drawn once, covering the page's crop box within a point, at an exact
/// quarter turn, nothing else visible but invisible text) is written as that image itself:
/// a 1-bit image as 1 bit, a grey one (or a colour one whose pixels are all grey) as 8-bit
/// grey, a colour one as RGB, turned as the page shows it, with its resolution on the
/// page. Such pages set kFlagExtracted; any
/// other page is rendered at `sizeArgument`.
PDFHELPER_EXPORT std::int32_t pdfExtractImageExt(const PdfHelperSource* source,
                                                 const char* password, std::int32_t page,
                                                 std::int32_t sizeArgument, std::int32_t reserved,
                                                 std::int32_t* pageCount, const PdfHelperSink* sink,
                                                 PdfHelperStatus* status);

/// Drops what the library keeps for the source's document (by file name, or by stream
/// key), closing its file. Pages being rendered finish first. Harmless when nothing is
/// kept.
PDFHELPER_EXPORT void pdfReleaseDocument(const PdfHelperSource* source);

/// Entry point types, for binding by name.
typedef std::int32_t (*PdfMakeImageExtFn)(const PdfHelperSource*, const char*, const char*,
                                          std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t*, const PdfHelperSink*, PdfHelperStatus*);
typedef std::int32_t (*PdfExtractImageExtFn)(const PdfHelperSource*, const char*, std::int32_t,
                                             std::int32_t, std::int32_t, std::int32_t*,
                                             const PdfHelperSink*, PdfHelperStatus*);
typedef void (*PdfReleaseDocumentFn)(const PdfHelperSource*);
}
