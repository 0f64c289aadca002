#include "RunOcrTask.h"

#include "common/ProgramFiles.h"
#include "ocr/OcrProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <filesystem>
#include <stdexcept>

namespace ocr {

static_assert(nsocr::kMaxRecognitionPixels == kMaxRecognitionPixels,
              "the hand-off's note on large pages follows the engine's limit");

namespace {

/// Pause between two polls of a running recognition: short against the page
/// times, long enough that polling takes no noticeable share of a core.
constexpr unsigned long kPollIntervalMs = 25;
/// Pause before the input files are deleted, so the engine has let go of them.
constexpr unsigned long kReleaseDelayMs = 500;

/// A failure of the job; its text is what the user sees.
class JobFailure : public std::runtime_error {
public:
    explicit JobFailure(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

bool isError(nsocr::Code code) {
    return code > nsocr::kErrorBase;
}

void failOnError(nsocr::Code code, const char* text) {
    if (isError(code)) {
        throw JobFailure(QString::fromLatin1(text) + QLatin1Char(' ') + QString::number(code));
    }
}

/// The saver format for an output kind; -1 (refused by the engine) for unknown kinds.
int saverFormat(int pdfFormat) {
    switch (pdfFormat) {
    case 0:
        return 1;
    case 1:
        return 6;
    case 2:
        return 2;
    default:
        return -1;
    }
}

/// A fresh file name beside `destination` for the PDF while it is being written.
QString partialPath(const QString& destination) {
    if (destination.isEmpty()) {
        return {};
    }
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
}

bool replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), ec);
    return !ec;
}

/// Destroys the image and the saver whatever way the job ends.
class EngineObjects {
public:
    EngineObjects(EngineBinding& engine, nsocr::Handle img, nsocr::Handle svr)
        : m_engine(engine), m_img(img), m_svr(svr) {}
    ~EngineObjects() {
        m_engine.destroyImage(m_img);
        m_engine.destroySaver(m_svr);
    }
    EngineObjects(const EngineObjects&) = delete;
    EngineObjects& operator=(const EngineObjects&) = delete;

private:
    EngineBinding& m_engine;
    nsocr::Handle m_img;
    nsocr::Handle m_svr;
};

void checkCancel(const TaskChannel& channel) {
    if (channel.cancelRequested()) {
        throw JobFailure(QCoreApplication::translate("RunOcrTask", "Anwender Abbruch"));
    }
}

void setDocumentInfo(EngineBinding& engine, nsocr::Handle svr, const OcrInfo& info) {
    static constexpr std::pair<int, QString OcrInfo::*> kOrder[] = {
        {nsocr::kInfoProducer, &OcrInfo::producer}, {nsocr::kInfoTitle, &OcrInfo::title},
        {nsocr::kInfoAuthor, &OcrInfo::author},     {nsocr::kInfoCreator, &OcrInfo::creator},
        {nsocr::kInfoSubject, &OcrInfo::subject},   {nsocr::kInfoKeywords, &OcrInfo::keywords},
    };
    for (const auto& [id, field] : kOrder) {
        engine.setDocumentInfo(svr, id, info.*field);
    }
}

/// Polls the background recognition until it ends, forwarding each new progress
/// value once; cancels it when asked.
void waitForRecognition(EngineBinding& engine, nsocr::Handle img, TaskChannel& channel) {
    int lastSent = 0;
    nsocr::Code result = nsocr::kPending;
    while ((result = engine.processPages(img, 0, 0, 0, 0, nsocr::kOcrResult)) == nsocr::kPending) {
        if (channel.cancelRequested()) {
            engine.processPages(img, 0, 0, 0, 0, nsocr::kOcrCancel);
            throw JobFailure(QCoreApplication::translate("RunOcrTask", "Anwender Abbruch"));
        }
        const nsocr::Code progress = engine.processPages(img, 0, 0, 0, 0, nsocr::kOcrProgress);
        if (progress < nsocr::kErrorBase && progress != lastSent) {
            channel.send(kMsgProgress, progress);
            lastSent = progress;
        }
        QThread::msleep(kPollIntervalMs);
    }
    // A run that ended with an error has no complete document to save.
    failOnError(result, "OCR error:");
}

void saveDocument(EngineBinding& engine, nsocr::Handle svr, const QString& destination,
                  const TaskChannel& channel) {
    const QString partial = partialPath(destination);
    const nsocr::Code code =
        partial.isEmpty() ? nsocr::kErrInvalidParameter : engine.saveToFile(svr, partial);
    // A cancel that came while the document was written (the caller ended, the user
    // closed the window) still keeps the destination as it was.
    if (channel.cancelRequested()) {
        QFile::remove(partial);
        checkCancel(channel);
    }
    const QFileInfo written(partial);
    if (isError(code) || !written.isFile() || written.size() == 0 ||
        !replaceFile(partial, destination)) {
        if (!partial.isEmpty()) {
            QFile::remove(partial);
        }
        throw JobFailure(QCoreApplication::translate(
                             "RunOcrTask", "Die PDF-Datei konnte nicht gespeichert werden:") +
                         QLatin1Char(' ') + QDir::toNativeSeparators(destination));
    }
}

/// Steps from the first cancellation check to the saved document.
void runJob(const OcrTaskParams& params, TaskChannel& channel, EngineBinding& engine,
            OcrInfo& info) {
    checkCancel(channel);
    if (!params.Override && QFileInfo::exists(params.Destination)) {
        throw JobFailure(QCoreApplication::translate("RunOcrTask", "Die Datei existiert bereits"));
    }
    if (QFileInfo::exists(params.Info)) {
        info = readInfoFile(params.Info);
    }
    if (!engine.loaded()) {
        throw JobFailure(QStringLiteral("Cannot locate NSOCR.dll!"));
    }
    nsocr::Handle cfg = 0;
    nsocr::Handle ocrObject = 0;
    nsocr::Handle img = 0;
    failOnError(engine.initializeAdvanced(cfg, ocrObject, img), "OCR Load Errorcode:");
    nsocr::Handle svr = 0;
    failOnError(engine.createSaver(cfg, saverFormat(params.PDFFORMAT), svr),
                "OCR Server create error:");
    const EngineObjects objects(engine, img, svr);
    engine.newDocument(svr);
    engine.setOption(cfg, QString::fromUtf16(nsocr::kOptionImageLayer), QStringLiteral("1"));
    engine.setOption(cfg, QString::fromUtf16(nsocr::kOptionPdfaType), QStringLiteral("1b"));
    // Options the caller passes through the environment; an invalid value leaves
    // the engine's default in place.
    const std::pair<const char*, const char16_t*> kPassedOptions[] = {
        {kLanguagesVariable, nsocr::kOptionLanguages},
        {kPageSegmentationVariable, nsocr::kOptionPageSegmentation},
        {kWorkFolderVariable, nsocr::kOptionWorkFolder},
    };
    for (const auto& [variable, option] : kPassedOptions) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            engine.setOption(cfg, QString::fromUtf16(option), value);
        }
    }
    setDocumentInfo(engine, svr, info);
    failOnError(engine.loadImage(img, params.Source), "Image load error:");
    failOnError(engine.processPages(img, svr, 0, -1, 0, nsocr::kOcrStart | nsocr::kOcrAddToSaver),
                "OCR error:");
    waitForRecognition(engine, img, channel);
    saveDocument(engine, svr, params.Destination, channel);
}

} // namespace

std::unique_ptr<EngineBinding> makeProgramEngine() {
    return std::make_unique<NsocrBinding>(common::privateFile(NsocrBinding::libraryFileName()));
}

void RunOcrTask(const OcrTaskParams& params, TaskChannel& channel,
                const EngineFactory& makeEngine) {
    channel.send(kMsgButton, true);
    channel.send(kMsgCaption, params.Destination);
    std::unique_ptr<EngineBinding> engine = makeEngine();
    OcrInfo info;
    try {
        runJob(params, channel, *engine, info);
    } catch (const JobFailure& failure) {
        channel.send(kMsgError, failure.text());
    } catch (const std::exception& error) {
        channel.send(kMsgError, QString::fromLocal8Bit(error.what()));
    }
    engine->uninitialize();
    info = {};
    channel.send(kMsgButton, false);
    QThread::msleep(kReleaseDelayMs);
    QFile::remove(params.Source);
    QFile::remove(params.Info);
}

} // namespace ocr
