#pragma once

#include "EngineBinding.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace ocr {

/// Ids of the task's one-way messages to the form.
enum TaskMessage : quint16 {
    kMsgCaption = 0,  ///< text: the window title (the destination path)
    kMsgError = 1,    ///< text: the job failed; exit code 1 and the text shown
    kMsgProgress = 2, ///< integer 0..100
    kMsgButton = 3,   ///< Boolean: the cancel button is usable
};

/// The task's side of its channel to the form: ordered messages out, the
/// cancellation flag in.
class TaskChannel {
public:
    virtual ~TaskChannel() = default;
    virtual void send(TaskMessage id, const QVariant& value) = 0;
    virtual bool cancelRequested() const = 0;
};

/// The task's parameters, taken by name from the command line.
struct OcrTaskParams {
    QString Source;      ///< the multi-page TIFF to recognise
    QString Destination; ///< the PDF to write
    QString Info;        ///< the file with the document properties
    bool Override = false;
    int PDFFORMAT = 0;
};

using EngineFactory = std::function<std::unique_ptr<EngineBinding>()>;

/// The engine binding of the running program: the engine library from the program's
/// private folder (common::privateFile).
std::unique_ptr<EngineBinding> makeProgramEngine();

/// One OCR job on the worker thread: loads the engine, recognises every page of
/// `Source` in the background while forwarding progress and watching for
/// cancellation, writes the searchable PDF and deletes `Source` and `Info`. Every
/// failure is sent as kMsgError with its text. The PDF is written beside
/// `Destination` first and renamed over it only when complete, so a failed job
/// never damages an existing file.
void RunOcrTask(const OcrTaskParams& params, TaskChannel& channel, const EngineFactory& makeEngine);

} // namespace ocr
