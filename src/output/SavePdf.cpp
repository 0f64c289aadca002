#include "output/SavePdf.h"

#include "common/ReplacingFile.h"
#include "common/TaskRunner.h"
#include "pages/PageList.h"

namespace output {

SavePdfResult SavePdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                      const PdfSaveSettings& settings, const PdfProgress& progress) {
    applyPdfPageParams(list.pages(), settings);
    const pages::PageSequence sequence = list.sequence(selectedOnly);
    SavePdfResult result;
    if (sequence.empty()) {
        return result;
    }
    // Here, not only in the writer: its failures reach this thread as plain errors, and
    // the user is told what kind of destination was refused.
    common::requireDestination(destinationPath);
    // The document information is that of page 0 of the list, also when only the
    // selected pages are written.
    const pages::PageRef pageZero = list.pages().front();
    common::runBlockingOrThrow([&](common::TaskContext& context) {
        // The writer waits for each answer, so a stop takes effect right after the
        // page that was reported.
        const PdfProgress report = [&](int percent) {
            return !progress || context.ask([&] { return progress(percent); });
        };
        result.pagesWritten = SaveToFilePDF(destinationPath, sequence, report, &pageZero->params());
    });
    result.written.assign(sequence.begin(), sequence.begin() + result.pagesWritten);
    result.aborted = result.pagesWritten < int(sequence.size());
    if (!selectedOnly && settings.clearAfterSave && !result.aborted) {
        // Pages that arrived while the file was written were not saved: they stay.
        list.removeExactly(result.written);
        result.listCleared = true;
    }
    return result;
}

} // namespace output
