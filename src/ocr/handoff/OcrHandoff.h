#pragma once

#include "output/PdfSaveSettings.h"
#include "output/SaveFlow.h"
#include "pages/Page.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

namespace common {
class UiServices;
}
namespace pages {
class PageList;
}

namespace ocr {

/// What the hand-off needs from the program that runs it.
struct OcrHandoffHost {
    /// Shows "File not exists, Ocravo64.exe" and "OCR Fehler"; required.
    common::UiServices* ui = nullptr;
    /// Disables (false) and enables (true) the main window around the helper's run;
    /// empty where there is no window.
    std::function<void(bool enabled)> setWindowEnabled;
    /// Folder the helper program is taken from; empty: this program's own folder.
    QString programFolder;
    /// Share of the page file written, 0..99, on the calling thread; empty: not shown.
    std::function<void(int percent)> progress;
    /// The caller's cancel: stops writing the page file (nothing is started, the list
    /// stays as it was) or ends the helper's run (its files go with it).
    std::stop_token stop;
    /// Recognition languages for this job (names joined by '+'); empty: the setting
    /// `Languages`, and "deu+eng" when that is empty too.
    QString languages;
};

/// Outcome of `SaveOcrPdf`.
struct OcrSaveResult {
    int pagesHandedOff = 0;        ///< 0: no pages, nothing was started
    bool succeeded = false;        ///< the helper ended with exit code 0
    bool cancelled = false;        ///< stopped by the caller; the list is as it was
    bool refused = false;          ///< a language's data is missing: the message named it,
                                   ///< nothing was written or started
    bool listCleared = false;      ///< the pages handed off were removed from the list because
                                   ///< of "Automatisch leeren" with all pages; the caller also
                                   ///< empties its keyword editor. With the selected pages
                                   ///< they are removed but the keywords stay.
    pages::PageSequence handedOff; ///< the pages in the page file, in its order
};

/// Makes a searchable PDF at `destinationPath` through the OCR helper. First checks
/// that the data of every recognition language is installed (else shows which is
/// missing and its package, and nothing is written or started). Then gives every
/// page concerned (the selected pages when `selectedOnly`, else all) its TIFF
/// compression (`output::applyTiffPageParams`, kept in the page's record), writes
/// those pages as one multi-page TIFF into the instance cache folder under a new GUID
/// name and runs the helper on it (`RunOcrHelper`, mode 1). In that file transparent
/// pixels are composited over white (the recognizer and its PDF have no alpha) and a
/// page without resolution gets `settings.fallbackDpi`, as in the plain PDF, so both
/// PDFs have the same page sizes. A page above the recognizer's pixel limit is noted
/// through `ui->showStatus`: its text is recognised on a reduced copy. After success and with
/// "Automatisch leeren" exactly the pages handed off are removed, wherever they are
/// by then (pages scanned or loaded meanwhile stay); after a failure or a cancel the
/// list stays as it was.
///
/// Runs on the thread that owns the list. The page file is written on a worker
/// thread (progress through `host.progress`) and the helper is waited for on
/// another, while that thread keeps processing its events. Throws `common::Error`
/// when the page file cannot be written.
OcrSaveResult SaveOcrPdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                         const output::PdfSaveSettings& settings, OcrHandoffHost& host);

/// Runs the helper program beside this program on `tiffPath`: checks the languages'
/// data as above (false after the message, nothing started), writes the info file
/// with the document properties beside the TIFF, makes a work folder for the engine
/// in the instance cache folder, starts the helper with the job as one argument per
/// parameter and waits for its end with the main window disabled; the work folder
/// goes afterwards, however the helper ended.
/// True when the helper ended with exit code 0. A missing helper shows "File not
/// exists, Ocravo64.exe"; any other failure "OCR Fehler", except a run ended by
/// `host.stop`. The hand-off files belong to the helper once it has started; what
/// a crashed or killed helper left of them is removed after its end. Throws
/// `common::Error` when the info file cannot be written.
bool RunOcrHelper(const QString& tiffPath, const QString& destinationPath, int mode,
                  const output::PdfSaveSettings& settings, OcrHandoffHost& host);

/// The recognition languages a job uses: `host.languages`, else the setting, else
/// "deu+eng".
QString ocrLanguages(const OcrHandoffHost& host);

/// The message for languages without installed data (one line each, naming the
/// Debian package); empty when all are installed.
QString missingLanguagesMessage(const QString& languages);

/// The output kind the helper receives for a mode: 2 for mode 2, 1 for mode 3, else 0.
int ocrOutputKind(int mode);

/// The six lines of the info file (without line ends): Author, Creator, Producer,
/// Subject, Keywords, Title. Line breaks inside a value become blanks, so that every
/// property stays on its own line.
QStringList ocrInfoLines(const output::PdfSaveSettings& settings);

/// The searchable-PDF branch for the save command (`output::runSaveFlow`): the
/// hand-off above with the flow's host for messages, the disabled window and the
/// progress of the page file.
output::SearchableSave searchableSave();

} // namespace ocr
