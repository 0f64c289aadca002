#include "ocr/handoff/OcrHandoff.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "common/ReplacingFile.h"
#include "common/Settings.h"
#include "common/TaskRunner.h"
#include "common/UiServices.h"
#include "ocr/OcrProtocol.h"
#include "output/DocumentTexts.h"
#include "output/PageParams.h"
#include "output/TiffWriter.h"
#include "pages/PageList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace ocr {

namespace {

QString cacheFolder() {
    const QString folder = common::InstanceCacheFolder();
    if (folder.isEmpty()) {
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
    info.title = settings.title.isEmpty()
                     ? QStringLiteral("Tarnholts Folionix Light")
                     : QStringLiteral("Tarnholts Folionix Light - ") + settings.title;
    return info;
}

QProcessEnvironment helperEnvironment() {
    QProcessEnvironment env;
    env.insert(QLatin1String(kThreadLimitVariable), QStringLiteral("1"));
    const QString languages = common::settings::OcrLanguages.read();
    if (!languages.isEmpty()) {
        env.insert(QLatin1String(kLanguagesVariable), languages);
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display (the command-line front on a server) the helper draws its
    // window off screen instead of failing to start.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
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

} // namespace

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
    if (!QFileInfo(helper).isFile()) {
        host.ui->showError(
            QCoreApplication::translate("ocr::OcrHandoff", "File not exists, Ocravo64.exe"));
        return false;
    }
    HelperJob job;
    job.source = tiffPath;
    job.destination = destinationPath;
    job.info = cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".DAT");
    job.callerId = QLatin1String(kCallerId);
    job.callerPid = QCoreApplication::applicationPid();
    job.override = true;
    job.pdfFormat = ocrOutputKind(mode);
    const QString failure = writeInfoFile(job.info, ocrInfo(settings));
    if (!failure.isEmpty()) {
        throw common::Error("cannot write the OCR info file: " + failure.toStdString(), job.info);
    }
    const DisabledWindow disabled(host.setWindowEnabled);
    common::BlockingOptions control;
    control.stop = host.stop;
    const int exitCode =
        common::RunAndWait(helper, helperArguments(job), helperEnvironment(), control);
    if (exitCode != 0 && !host.stop.stop_requested()) {
        host.ui->showError(QCoreApplication::translate("ocr::OcrHandoff", "OCR Fehler"));
    }
    return exitCode == 0;
}

OcrSaveResult SaveOcrPdf(const QString& destinationPath, pages::PageList& list, bool selectedOnly,
                         const output::PdfSaveSettings& settings, OcrHandoffHost& host) {
    OcrSaveResult result;
    const pages::PageSequence sequence = list.sequence(selectedOnly);
    if (sequence.empty()) {
        return result;
    }
    // Before the pages are written for the helper: a destination that cannot take the
    // file would waste the whole recognition.
    common::requireDestination(destinationPath);
    output::applyTiffPageParams(sequence);
    const QString tiffPath =
        cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".tif");
    common::BlockingOptions control;
    control.progress = host.progress;
    control.stop = host.stop;
    output::TiffSaveResult written;
    common::runBlockingOrThrow(
        [&](common::TaskContext& context) {
            written = output::SaveToFileTIFF(tiffPath, sequence, [&context](int percent) {
                context.reportProgress(percent);
                return !context.stopRequested();
            });
        },
        control);
    if (written.aborted || host.stop.stop_requested()) {
        QFile::remove(tiffPath);
        result.cancelled = true;
        return result;
    }
    result.pagesHandedOff = written.pagesWritten;
    result.handedOff = sequence;
    result.succeeded = RunOcrHelper(tiffPath, destinationPath, 1, settings, host);
    if (!result.succeeded) {
        result.cancelled = host.stop.stop_requested();
        return result;
    }
    if (settings.clearAfterSave) {
        // Pages scanned or loaded while the helper ran were not handed off: they stay.
        list.removeExactly(sequence);
        result.listCleared = !selectedOnly;
    }
    return result;
}

output::SearchableSave searchableSave() {
    return [](output::SaveFlowHost& flow, const QString& path, pages::PageList& list,
              bool selectedOnly, const output::PdfSaveSettings& settings) {
        OcrHandoffHost host;
        host.ui = &flow.ui();
        host.setWindowEnabled = [&flow](bool enabled) { flow.setWindowEnabled(enabled); };
        host.progress = [&flow](int percent) { flow.showProgress(percent); };
        const OcrSaveResult result = SaveOcrPdf(path, list, selectedOnly, settings, host);
        return output::SearchableSaveResult{result.pagesHandedOff, result.cancelled,
                                            result.listCleared};
    };
}

} // namespace ocr
