/*
 * Turns pages of the list into a searchable PDF by handing them to a separate helper program.
 * SaveOcrPdf checks the language data and the destination, then writes the pages as one TIFF in
 * the instance cache folder on a worker. It then calls RunOcrHelper, which writes the info file,
 * makes a work folder, builds the helper's environment and waits for the helper's exit with the
 * window disabled. The TIFF and the info file are removed after the helper ends, whatever its exit
 * code. searchableSave adapts the save flow's host to this path.
 */
#include "ocr/handoff/OcrHandoff.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "common/ReplacingFile.h"
#include "common/Settings.h"
#include "common/TaskRunner.h"
#include "common/UiServices.h"
#include "ocr/OcrLanguages.h"
#include "ocr/OcrProtocol.h"
#include "output/DocumentTexts.h"
#include "output/PageParams.h"
#include "output/TiffWriter.h"
#include "pages/OverWhite.h"
#include "pages/PageList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace ocr {

namespace {

constexpr char kDefaultLanguages[] = "deu+eng";
/// Tesseract's page segmentation modes that give text; others mean automatic.
constexpr int kFirstTextMode = 3;
constexpr int kLastTextMode = 13;

QString cacheFolder() {
    const QString folder = common::InstanceCacheFolder();
    if (folder.isEmpty()) {
        // Every hand-off file goes into this folder, so an empty answer aborts the job with an
        // Error before anything is written.
        throw common::Error("the cache folder for the OCR hand-off cannot be created");
    }
    return folder;
}

OcrInfo ocrInfo(const output::PdfSaveSettings& settings) {
    OcrInfo info;
    info.author = settings.author;
    info.creator = output::pdfCreator();
    info.producer = output::pdfProducer();
    info.subject = settings.subject;
    info.keywords = settings.keywordText();
    // The title is always the fixed program name, with " - " and the settings' title appended when
    // that title is set.
    info.title = settings.title.isEmpty()
                     ? QStringLiteral("Tarnholts Folionix Light")
                     : QStringLiteral("Tarnholts Folionix Light - ") + settings.title;
    return info;
}

QProcessEnvironment helperEnvironment(const QString& languages, const QString& workFolder) {
    QProcessEnvironment env;
    env.insert(QLatin1String(kThreadLimitVariable), QStringLiteral("1"));
    env.insert(QLatin1String(kLanguagesVariable), languages);
    env.insert(QLatin1String(kWorkFolderVariable), workFolder);
    const int mode = common::settings::OcrPageSegmentation.read();
    // Modes 1 and 3 to 13 are passed as they are; any other value falls back to 3, so a stored 0
    // or 2 is sent as 3.
    const bool textMode = mode == 1 || (mode >= kFirstTextMode && mode <= kLastTextMode);
    env.insert(QLatin1String(kPageSegmentationVariable),
               QString::number(textMode ? mode : kFirstTextMode));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display (the command-line front on a server) the helper draws its
    // window off screen instead of failing to start.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    // Offscreen is forced only when this process has none of the three variables, so a platform
    // the user chose is kept.
    if (!own.contains(QStringLiteral("DISPLAY")) &&
        !own.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !own.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
#endif
    return env;
}

/// Enables the main window again however the helper's run ends.
class DisabledWindow {
public:
    explicit DisabledWindow(const std::function<void(bool)>& setEnabled)
        : m_setEnabled(setEnabled) {
        if (m_setEnabled) {
            m_setEnabled(false);
        }
    }
    ~DisabledWindow() {
        if (m_setEnabled) {
            m_setEnabled(true);
        }
    }
    DisabledWindow(const DisabledWindow&) = delete;
    DisabledWindow& operator=(const DisabledWindow&) = delete;

private:
    const std::function<void(bool)>& m_setEnabled;
};

/// The engine's work folder for one helper run, in the instance cache folder; removed
/// with whatever the helper left in it (a killed helper cannot clean up).
class WorkFolder {
public:
    // Each run gets a new GUID name; if mkdir fails, the Error stops the job before the helper
    // starts.
    WorkFolder() : m_path(cacheFolder() + QStringLiteral("/ocr-") + common::NewGuidName()) {
        if (!QDir().mkdir(m_path)) {
            throw common::Error("cannot make the OCR work folder", m_path);
        }
    }
    ~WorkFolder() { common::RemoveFolderTree(m_path); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

/// Writes the page file; false when the caller stopped it (nothing is left then).
bool writePageFile(const QString& tiffPath, const pages::PageSequence& sequence,
                   const output::PdfSaveSettings& settings, common::TaskContext& context) {
    output::TiffFileWriter writer(tiffPath);
    const int count = static_cast<int>(sequence.size());
    for (int i = 0; i < count; ++i) {
        if (context.stopRequested()) {
            return false;
        }
        pages::Page& page = *sequence[static_cast<std::size_t>(i)];
        // The page's own record keeps its resolution; the file gets the plain PDF's.
        pages::TIOParams params = page.params();
        // A page without resolution takes the fallback on both axes; a page with only a horizontal
        // value reuses it vertically.
        if (params.DpiX <= 0) {
            params.DpiX = settings.fallbackDpi;
        }
        if (params.DpiY <= 0) {
            params.DpiY = params.DpiX;
        }
        writer.addPage(pages::withoutAlpha(page.image()), params);
        // Progress stays below 100 while pages are written: with 4 pages it reports 24, 49, 74 and
        // 99. The 64-bit product keeps 100 × (i + 1) from overflowing.
        context.reportProgress(static_cast<int>(std::int64_t{100} * (i + 1) / count) - 1);
    }
    writer.commit();
    return true;
}

void noteLargePages(const pages::PageSequence& sequence, common::UiServices& ui) {
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const QSize size = sequence[i]->size();
        // The product is taken in 64 bits: 6000 × 5000 = 30,000,000 pixels exceeds the limit and
        // is noted, with pages counted from 1.
        if (qint64(size.width()) * size.height() > kMaxRecognitionPixels) {
            ui.showStatus(QCoreApplication::translate(
                              "ocr::OcrHandoff",
                              "Seite %1 ist sehr groß (%2 × %3 Bildpunkte): ihr Text wird auf "
                              "einer verkleinerten Kopie erkannt.")
                              .arg(i + 1)
                              .arg(size.width())
                              .arg(size.height()));
        }
    }
}

} // namespace

QString ocrLanguages(const OcrHandoffHost& host) {
    if (!host.languages.isEmpty()) {
        return host.languages;
    }
    const QString setting = common::settings::OcrLanguages.read();
    return setting.isEmpty() ? QString::fromLatin1(kDefaultLanguages) : setting;
}

QString missingLanguagesMessage(const QString& languages) {
    QStringList lines;
    for (const QString& language : missingLanguages(languages)) {
        lines << QCoreApplication::translate(
                     "ocr::OcrHandoff",
                     "Die Sprachdaten für die Texterkennung in „%1“ sind nicht installiert. "
                     "Bitte installieren Sie das Paket %2.")
                     .arg(language, languagePackage(language));
    }
    // There is one line per missing language, so "deu+fra" with only fra missing gives a single
    // line; the result is empty when nothing is missing.
    return lines.join(QLatin1Char('\n'));
}

int ocrOutputKind(int mode) {
    switch (mode) {
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

QStringList ocrInfoLines(const output::PdfSaveSettings& settings) {
    return infoFileLines(ocrInfo(settings));
}

bool RunOcrHelper(const QString& tiffPath, const QString& destinationPath, int mode,
                  const output::PdfSaveSettings& settings, OcrHandoffHost& host) {
    const QString folder = host.programFolder.isEmpty() ? common::AppFolder() : host.programFolder;
    const QString helper = folder + QLatin1Char('/') + QLatin1String(kHelperFileName);
    // This is checked before anything is written, so a missing helper leaves no hand-off files
    // behind.
    if (!QFileInfo(helper).isFile()) {
        host.ui->showError(
            QCoreApplication::translate("ocr::OcrHandoff", "File not exists, Ocravo64.exe"));
        return false;
    }
    const QString languages = ocrLanguages(host);
    // Repeats SaveOcrPdf's check, so a direct call also refuses when language data is missing.
    if (const QString missing = missingLanguagesMessage(languages); !missing.isEmpty()) {
        host.ui->showError(missing);
        return false;
    }
    HelperJob job;
    job.source = tiffPath;
    job.destination = destinationPath;
    // A new GUID name for each job keeps jobs from sharing an info file.
    job.info = cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".DAT");
    job.callerId = QLatin1String(kCallerId);
    job.callerPid = QCoreApplication::applicationPid();
    // Override is always Yes: the destination is replaced if it exists.
    job.override = true;
    job.pdfFormat = ocrOutputKind(mode);
    const QString failure = writeInfoFile(job.info, ocrInfo(settings));
    if (!failure.isEmpty()) {
        throw common::Error("cannot write the OCR info file: " + failure.toStdString(), job.info);
    }
    // Declared before the window guard, so on the way out the window is enabled first and the
    // folder removed after it.
    const WorkFolder workFolder;
    const DisabledWindow disabled(host.setWindowEnabled);
    common::BlockingOptions control;
    control.stop = host.stop;
    const int exitCode = common::RunAndWait(
        helper, helperArguments(job), helperEnvironment(languages, workFolder.path()), control);
    // The helper deletes its input files; one that crashed or was killed could not.
    QFile::remove(job.source);
    QFile::remove(job.info);
    // A nonzero exit after the caller's stop shows no error, but the return value still reports
    // failure.
    if (exitCode != 0 && !host.stop.stop_requested()) {
        host.ui->showError(QCoreApplication::translate("ocr::OcrHandoff", "OCR Fehler"));
    }
    return exitCode == 0;
}

OcrSaveResult SaveOcrPdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                         const output::PdfSaveSettings& settings, OcrHandoffHost& host) {
    OcrSaveResult result;
    const pages::PageSequence sequence = list.sequence(selectedOnly);
    // With no pages it returns pagesHandedOff 0 with no flag set, and nothing is checked or
    // written.
    if (sequence.empty()) {
        return result;
    }
    // Languages are checked before any page is written, so a refusal leaves no TIFF behind.
    if (const QString missing = missingLanguagesMessage(ocrLanguages(host)); !missing.isEmpty()) {
        host.ui->showError(missing);
        result.refused = true;
        return result;
    }
    // Before the pages are written for the helper: a destination that cannot take the
    // file would waste the whole recognition.
    common::requireDestination(destinationPath);
    output::applyTiffPageParams(sequence);
    noteLargePages(sequence, *host.ui);
    const QString tiffPath =
        cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".tif");
    common::BlockingOptions control;
    control.progress = host.progress;
    control.stop = host.stop;
    bool written = false;
    common::runBlockingOrThrow(
        [&](common::TaskContext& context) {
            written = writePageFile(tiffPath, sequence, settings, context);
        },
        control);
    // A stop seen by the writer, or one arriving just after it, counts as a cancel: the TIFF is
    // removed and the helper is not started.
    if (!written || host.stop.stop_requested()) {
        QFile::remove(tiffPath);
        result.cancelled = true;
        return result;
    }
    // Recorded before the helper runs, so a failed or cancelled result still tells how many pages
    // were handed off.
    result.pagesHandedOff = static_cast<int>(sequence.size());
    result.handedOff = sequence;
    result.succeeded = RunOcrHelper(tiffPath, destinationPath, 1, settings, host);
    if (!result.succeeded) {
        // A failure counts as cancelled only when the caller asked to stop.
        result.cancelled = host.stop.stop_requested();
        return result;
    }
    if (settings.clearAfterSave) {
        // Pages scanned or loaded while the helper ran were not handed off: they stay.
        list.removeExactly(sequence);
        // listCleared is set only when all pages were handed off; with selected pages they are
        // removed but the flag stays false.
        result.listCleared = !selectedOnly;
    }
    return result;
}

output::SearchableSave searchableSave() {
    return [](output::SaveFlowHost& flow, const QString& path, pages::PageList& list,
              bool selectedOnly, const output::PdfSaveSettings& settings) {
        // host.stop stays default-constructed and has no stop state, so this path cannot be
        // stopped through it; programFolder and languages keep their empty defaults.
        OcrHandoffHost host;
        host.ui = &flow.ui();
        // These lambdas capture flow by reference, and they are only called while SaveOcrPdf runs
        // inside this call.
        host.setWindowEnabled = [&flow](bool enabled) { flow.setWindowEnabled(enabled); };
        host.progress = [&flow](int percent) { flow.showProgress(percent); };
        const OcrSaveResult result = SaveOcrPdf(path, list, selectedOnly, settings, host);
        return output::SearchableSaveResult{.pagesHandedOff = result.pagesHandedOff,
                                            .cancelled = result.cancelled,
                                            .listCleared = result.listCleared,
                                            .refused = result.refused};
    };
}

} // namespace ocr
