#pragma once

#include "output/PdfSaveSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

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
};

/// Outcome of `SaveOcrPdf`.
struct OcrSaveResult {
    int pagesHandedOff = 0;   ///< 0: no pages, nothing was started
    bool succeeded = false;   ///< the helper ended with exit code 0
    bool listCleared = false; ///< the whole list was emptied ("Automatisch leeren"); the
                              ///< caller also empties its keyword editor. Saving the
                              ///< selected pages removes them but keeps the keywords.
};

/// Makes a searchable PDF at `destinationPath` through the OCR helper: gives every
/// page concerned (the selected pages when `selectedOnly`, else all) its TIFF
/// compression (Group 4 for 1 bit per sample, LZW otherwise, kept in the page's
/// record), writes those pages as one multi-page TIFF into the instance cache folder
/// under a new GUID name and runs the helper on it (`RunOcrHelper`, mode 1). After
/// success and with "Automatisch leeren" the selected pages, or all pages, are
/// removed; after a failure the list stays as it was.
///
/// Runs on the thread that owns the list; waits for the helper while that thread
/// keeps processing its events. Throws `common::Error` when the page file cannot be
/// written.
OcrSaveResult SaveOcrPdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                         const output::PdfSaveSettings& settings, OcrHandoffHost& host);

/// Runs the helper program beside this program on `tiffPath`: writes the info file
/// with the document properties beside the TIFF, starts the helper with the job as
/// one argument per parameter and waits for its end with the main window disabled.
/// True when the helper ended with exit code 0. A missing helper shows "File not
/// exists, Ocravo64.exe"; any other failure "OCR Fehler". The hand-off files belong
/// to the helper once it has started. Throws `common::Error` when the info file
/// cannot be written.
bool RunOcrHelper(const QString& tiffPath, const QString& destinationPath, int mode,
                  const output::PdfSaveSettings& settings, OcrHandoffHost& host);

/// The output kind the helper receives for a mode: 2 for mode 2, 1 for mode 3, else 0.
int ocrOutputKind(int mode);

/// The six lines of the info file (without line ends): Author, Creator, Producer,
/// Subject, Keywords, Title. Line breaks inside a value become blanks, so that every
/// property stays on its own line.
QStringList ocrInfoLines(const output::PdfSaveSettings& settings);

/// The helper's arguments, one per parameter, in the order Source, Dest, Info, PID,
/// I, Override, PDFFORMAT.
QStringList ocrHelperArguments(const QString& tiffPath, const QString& destinationPath,
                               const QString& infoPath, int outputKind);

} // namespace ocr
