/*
 * Runs one PDF save for a host. It checks for pages, asks the host for a file name, then hands the
 * work to either the caller's searchable branch or SavePdf. Afterwards it opens the file and
 * clears keywords as the settings and the result ask. A common::Error becomes a message with
 * details, and every return sets the host's busy state back to false.
 */
#include "output/SaveFlow.h"

#include "common/Error.h"
#include "common/UiServices.h"
#include "output/SaveErrorText.h"
#include "output/SavePdf.h"
#include "pages/PageList.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

namespace output {

namespace {

// lupdate files these texts under the enclosing namespace; the context matches it.
QString tr(const char* text) {
    return QCoreApplication::translate("output", text);
}

/// The searchable PDF through the caller's branch. True when the list was emptied.
bool saveSearchable(SaveFlowHost& host, const QString& path, pages::PageList& list,
                    bool selectedOnly, const PdfSaveSettings& settings,
                    const SearchableSave& searchable) {
    // A logic_error is not a common::Error, so it passes the catch in runSaveFlow.
    if (!searchable) {
        throw std::logic_error("runSaveFlow: the OCR option needs the searchable-PDF branch");
    }
    const SearchableSaveResult result = searchable(host, path, list, selectedOnly, settings);
    // A cancelled or refused hand-off gets no "no pages" message here.
    if (result.pagesHandedOff == 0 && !result.cancelled && !result.refused) {
        host.ui().showMessage(tr("Es sind keine Seiten zum speichern vorhanden!"));
    }
    return result.listCleared;
}

/// The plain PDF. True when the list was emptied; throws common::Error.
bool savePlain(SaveFlowHost& host, const QString& path, pages::PageList& list, bool selectedOnly,
               const PdfSaveSettings& settings) {
    // The lambda forwards each percent to the host and returns true on every call.
    const SavePdfResult result = SavePdf(path, list, selectedOnly, settings, [&host](int percent) {
        host.showProgress(percent);
        return true;
    });
    if (result.pagesWritten == 0) {
        host.ui().showMessage(tr("Es sind keine Seiten zum speichern vorhanden!"));
    }
    return result.listCleared;
}

} // namespace

void runSaveFlow(SaveFlowHost& host, pages::PageList& list, bool selectedOnly,
                 const PdfSaveSettings& settings, const SearchableSave& searchable) {
    host.setBusy(true);
    if (list.isEmpty()) {
        host.ui().showMessage(tr("Es sind keine Seiten zum speichern vorhanden!"));
        host.setBusy(false);
        return;
    }
    // An empty name means no file was chosen, and the save ends without a message.
    const QString path = host.askPdfFileName();
    if (path.isEmpty()) {
        host.setBusy(false);
        return;
    }
    bool cleared = false;
    try {
        cleared = settings.ocr
                      ? saveSearchable(host, path, list, selectedOnly, settings, searchable)
                      : savePlain(host, path, list, selectedOnly, settings);
    } catch (const common::Error& e) {
        // The reason in the user's words; the technical text behind "Details".
        host.ui().showErrorDetails(
            tr("Das PDF konnte nicht gespeichert werden:\n%1").arg(saveErrorReason(e)),
            QString::fromLocal8Bit(e.what()));
        host.setBusy(false);
        return;
    }
    // Opening depends on the file existing, not on how many pages were written.
    if (settings.openAfterSave && QFile::exists(path)) {
        host.openFile(path);
    }
    // Keywords are cleared only when the branch reports that it emptied the list.
    if (cleared) {
        host.clearKeywords();
    }
    host.setBusy(false);
}

} // namespace output
