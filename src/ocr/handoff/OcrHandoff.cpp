#include "ocr/handoff/OcrHandoff.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/UiServices.h"
#include "ocr/OcrProtocol.h"
#include "output/DocumentTexts.h"
#include "output/TiffWriter.h"
#include "pages/PageList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringConverter>
#include <QTextStream>
#include <QThread>

namespace ocr {

namespace {

/// Pause around the helper's run: lets the page file settle before the helper
/// opens it, and the helper's window go before the list changes.
constexpr unsigned long kSettleMs = 50;

QString singleLine(QString value) {
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

QString cacheFolder() {
    const QString folder = common::InstanceCacheFolder();
    if (folder.isEmpty()) {
        throw common::Error("the cache folder for the OCR hand-off cannot be created");
    }
    return folder;
}

void writeInfoFile(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw common::Error("cannot create the OCR info file: " + file.errorString().toStdString(),
                            path);
    }
    QTextStream out(&file);
    // The helper reads the system's encoding: UTF-8 here, the ANSI code page on Windows.
#ifndef Q_OS_WIN
    out.setEncoding(QStringConverter::Utf8);
#else
    out.setEncoding(QStringConverter::System);
#endif
    for (const QString& line : lines) {
        out << line << "\r\n";
    }
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush()) {
        throw common::Error("cannot write the OCR info file: " + file.errorString().toStdString(),
                            path);
    }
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

void setTiffCompression(const pages::PageSequence& pages) {
    for (const pages::PageRef& page : pages) {
        pages::TIOParams& params = page->params();
        params.TIFF_Compression =
            params.BitsPerSample == 1 ? pages::ioTIFF_G4FAX : pages::ioTIFF_LZW;
    }
}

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
    const QString title = settings.title.isEmpty()
                              ? QStringLiteral("Tarnholts Folionix Light")
                              : QStringLiteral("Tarnholts Folionix Light - ") + settings.title;
    return {
        QStringLiteral("Author=") + singleLine(settings.author),
        QStringLiteral("Creator=") + singleLine(output::pdfCreator()),
        QStringLiteral("Producer=") + singleLine(output::pdfProducer()),
        QStringLiteral("Subject=") + singleLine(settings.subject),
        QStringLiteral("Keywords=") + singleLine(settings.keywordText()),
        QStringLiteral("Title=") + singleLine(title),
    };
}

QStringList ocrHelperArguments(const QString& tiffPath, const QString& destinationPath,
                               const QString& infoPath, int outputKind) {
    return {
        QStringLiteral("Source=") + tiffPath,
        QStringLiteral("Dest=") + destinationPath,
        QStringLiteral("Info=") + infoPath,
        QStringLiteral("PID=") + QLatin1String(kCallerId),
        QStringLiteral("I=") + QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("Override=Yes"),
        QStringLiteral("PDFFORMAT=") + QString::number(outputKind),
    };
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
    const int kind = ocrOutputKind(mode);
    const QString infoPath =
        cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".DAT");
    const QStringList arguments = ocrHelperArguments(tiffPath, destinationPath, infoPath, kind);
    writeInfoFile(infoPath, ocrInfoLines(settings));
    const DisabledWindow disabled(host.setWindowEnabled);
    const int exitCode = common::RunAndWait(helper, arguments, helperEnvironment());
    if (exitCode != 0) {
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
    setTiffCompression(sequence);
    const QString tiffPath =
        cacheFolder() + QLatin1Char('/') + common::NewGuidName() + QStringLiteral(".tif");
    result.pagesHandedOff = output::SaveToFileTIFF(tiffPath, sequence).pagesWritten;
    QThread::msleep(kSettleMs);
    result.succeeded = RunOcrHelper(tiffPath, destinationPath, 1, settings, host);
    if (!result.succeeded) {
        return result;
    }
    QThread::msleep(kSettleMs);
    if (settings.clearAfterSave) {
        if (selectedOnly) {
            list.removePages(list.selectedRows());
        } else {
            list.clear();
            result.listCleared = true;
        }
    }
    return result;
}

} // namespace ocr
