// The exported operations of the PDF rasterizer library. Each call checks its
// arguments, takes its own MuPDF context (a clone of the library's base context), finds
// the document (kept between the page calls of a load), and turns every failure into a
// result code and the caller's status; nothing C++ crosses the library boundary.
//
// Two calls may render two pages of one document at once: recordPage holds the
// document's lock only while it loads the page and records its drawing; rendering the
// recorded drawing, the pixel analysis and the output run outside it.

#include "PdfHelperApi.h"

#include "internal/Document.h"
#include "internal/MuContext.h"
#include "internal/PageRaster.h"
#include "internal/ScannedImage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace pdfhelper {

namespace {

// Count opens the document and checks page sizes; Render rasterizes one page; Extract first tries
// to write the page's scanned image as it is and otherwise renders.
enum class Mode { Count, Render, Extract };

// One call's checked arguments; password is never null, since the entry points pass an empty
// string instead.
struct Request {
    const PdfHelperSource* source = nullptr;
    const char* password = nullptr;
    Mode mode = Mode::Render;
    std::int32_t page = 0;
    std::int32_t sizeArgument = 0;
    std::int32_t* pageCount = nullptr;
    const PdfHelperSink* sink = nullptr;
    PdfHelperStatus* status = nullptr;
};

// Joins the reason and the collected messages with a newline and drops trailing newlines. Text
// that does not fit status.text is cut, leaving room for the terminator, and kFlagTruncatedText is
// set.
void setText(PdfHelperStatus& status, const std::string& reason, const std::string& messages) {
    std::string text = reason;
    if (!messages.empty()) {
        text += text.empty() ? "" : "\n";
        text += messages;
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (text.size() >= sizeof status.text) {
        text.resize(sizeof status.text - 1);
        status.flags |= kFlagTruncatedText;
    }
    std::memcpy(status.text, text.c_str(), text.size() + 1);
}

void setFailure(PdfHelperStatus& status, const Failure& failure) {
    status.reason = failure.reason;
    status.page = failure.page;
    status.width = failure.width;
    status.height = failure.height;
}

// A source needs either a file name or both read and seek callbacks.
bool validSource(const PdfHelperSource* source) {
    return source != nullptr &&
           (source->fileName != nullptr || (source->read != nullptr && source->seek != nullptr));
}

// Works with a null status, because status may itself be the missing pointer being reported.
std::int32_t badParameters(PdfHelperStatus* status, const char* text) {
    if (status != nullptr) {
        status->reason = kReasonParameters;
        setText(*status, text, {});
    }
    return kResultBadParameters;
}

/// The page operation proper; throws FailureError, MuError, std::bad_alloc.
std::int32_t perform(const Request& r, CallContext& call) {
    // The page count is written before any page work, so the caller has it even when a later step
    // fails.
    const std::shared_ptr<Document> document =
        DocumentCache::instance().acquire(call, *r.source, r.password);
    *r.pageCount = document->pageCount();
    // Marks a repaired document in the status, with the document's lock held; every path after
    // acquiring the document calls it.
    const auto noteRepair = [&] {
        const auto lock = document->lock();
        if (document->repaired(call.get())) {
            r.status->flags |= kFlagRepaired;
        }
    };
    if (r.mode == Mode::Count) {
        checkPageSizes(call, *document, r.sizeArgument);
        noteRepair();
        return 0;
    }
    // Pages are 1-based (the entry points reject page < 1), so a page equal to the count is the
    // last one.
    if (r.page > document->pageCount()) {
        noteRepair();
        return badParameters(r.status, "the page is not in the document");
    }
    RecordedPage page(call.get());
    // Per the file header, this holds the document's lock only while the page is loaded and
    // recorded; the rendering below runs without it.
    recordPage(call, *document, r.page, page);
    noteRepair();
    if (r.mode == Mode::Extract) {
        ScannedImage found;
        // Extraction counts only when a scanned image is both found and written; otherwise the
        // page is rendered like any other.
        if (findScannedImage(call, page.list.get(), page.bounds, found) &&
            writeScannedImage(call, *document, found, r.page, *r.sink)) {
            r.status->flags |= kFlagExtracted;
            return 0;
        }
    }
    // rasterFor derives the raster from the recorded page bounds and sizeArgument.
    renderPage(call, *document, page, rasterFor(page.bounds, r.sizeArgument, r.page), r.page,
               *r.sink);
    return 0;
}

// Turns every exception into a result code and status text, so nothing C++ reaches the C caller.
std::int32_t run(const Request& r) {
    std::string reasonText;
    std::string messages;
    std::int32_t result = kResultFailure;
    try {
        CallContext call;
        // The inner try catches the page's own errors while the call context still exists, so its
        // messages can be collected afterwards. The outer one catches errors from building the
        // context or collecting messages, and any bad_alloc.
        try {
            result = perform(r, call);
        } catch (const FailureError& e) {
            setFailure(*r.status, e.failure());
            reasonText = e.failure().text;
            // A FailureError about parameters maps to kResultBadParameters; every other failure
            // keeps kResultFailure.
            result =
                e.failure().reason == kReasonParameters ? kResultBadParameters : kResultFailure;
        } catch (const MuError& e) {
            r.status->reason = kReasonDamaged;
            reasonText = e.what();
        }
        messages = call.messages();
    } catch (const std::bad_alloc&) {
        r.status->reason = kReasonPageFailed;
        r.status->page = r.page;
        reasonText = "out of memory";
        result = kResultFailure;
    } catch (const std::exception& e) {
        r.status->reason = kReasonPageFailed;
        reasonText = e.what();
        result = kResultFailure;
    }
    // A success with no failure reason carries only the collected messages.
    if (result == 0 && r.status->reason == kReasonNone) {
        reasonText.clear();
    }
    // Building the text can itself run out of memory; the status text is then left empty rather
    // than letting the exception escape.
    try {
        setText(*r.status, reasonText, messages);
    } catch (const std::bad_alloc&) {
        r.status->text[0] = '\0';
    }
    return result;
}

} // namespace

} // namespace pdfhelper

using namespace pdfhelper;

extern "C" {

PDFHELPER_EXPORT std::int32_t pdfMakeImageExt(const PdfHelperSource* source, const char* password,
                                              const char* outputName, std::int32_t firstPage,
                                              std::int32_t lastPage, std::int32_t sizeArgument,
                                              std::int32_t reserved, std::int32_t* pageCount,
                                              const PdfHelperSink* sink, PdfHelperStatus* status) {
    // Pointers are checked before status is cleared, so a missing status is never written.
    if (status == nullptr || pageCount == nullptr || !validSource(source) ||
        outputName == nullptr) {
        return badParameters(status, "a required pointer is missing");
    }
    *status = PdfHelperStatus{};
    Mode mode = Mode::Render;
    // The output name selects counting or rendering; any other name is rejected.
    if (std::strcmp(outputName, kOutputCount) == 0) {
        mode = Mode::Count;
    } else if (std::strcmp(outputName, kOutputRender) != 0) {
        return badParameters(status, "unknown output name");
    }
    // One page per call, so first and last must match. Counting needs no sink; rendering needs a
    // sink with a write callback.
    if (reserved != 0 || firstPage != lastPage || firstPage < 1 ||
        (mode == Mode::Render && (sink == nullptr || sink->write == nullptr))) {
        return badParameters(status, "unexpected page range, reserved value or output");
    }
    return run({.source = source,
                .password = password != nullptr ? password : "",
                .mode = mode,
                .page = firstPage,
                .sizeArgument = sizeArgument,
                .pageCount = pageCount,
                .sink = sink,
                .status = status});
}

PDFHELPER_EXPORT std::int32_t pdfExtractImageExt(const PdfHelperSource* source,
                                                 const char* password, std::int32_t page,
                                                 std::int32_t sizeArgument, std::int32_t reserved,
                                                 std::int32_t* pageCount, const PdfHelperSink* sink,
                                                 PdfHelperStatus* status) {
    // Extraction always needs a sink, since the fallback render writes there too.
    if (status == nullptr || pageCount == nullptr || !validSource(source) || sink == nullptr ||
        sink->write == nullptr) {
        return badParameters(status, "a required pointer is missing");
    }
    *status = PdfHelperStatus{};
    if (reserved != 0 || page < 1) {
        return badParameters(status, "unexpected page or reserved value");
    }
    return run({.source = source,
                .password = password != nullptr ? password : "",
                .mode = Mode::Extract,
                .page = page,
                .sizeArgument = sizeArgument,
                .pageCount = pageCount,
                .sink = sink,
                .status = status});
}

PDFHELPER_EXPORT void pdfReleaseDocument(const PdfHelperSource* source) {
    if (source == nullptr) {
        return;
    }
    try {
        // Exceptions are swallowed because this C entry point returns nothing to report them with.
        DocumentCache::instance().release(*source);
    } catch (...) {
        // Releasing never fails visibly; the document then stays until it is evicted.
    }
}

} // extern "C"
