#pragma once

#include "common/TaskRunner.h"
#include "pages/ImageFileLoader.h"
#include "pages/Page.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace pages {

/// Reads image files as pages through the task runner: the files are decoded on every
/// core (the shared pool, a few files ahead), and every page is handed to the thread
/// that owns the job as soon as it and all pages before it are decoded, so pages arrive
/// in list order, those of a multi-page file one by one, while a window stays
/// responsive.
///
/// `pagesLoaded`, `fileLoaded`, `failed` and `finished` are emitted on the owner's
/// thread, in the order of the files. A failure inside the reading of a file (an
/// exception) ends that file with its error, like a file that cannot be read, and the
/// next file follows; no page handed over is lost. Destroying the job cancels it and
/// waits for the pages being decoded; nothing is emitted afterwards.
class FileLoadJob : public QObject {
    Q_OBJECT
public:
    /// Reads one file, handing its pages to the sink (`loadImageFile` unless a test puts
    /// another in); runs on the pool's threads and may throw.
    using Reader = std::function<LoadResult(const QString& path, const PageSink& sink)>;

    explicit FileLoadJob(QObject* parent = nullptr, Reader reader = {});
    ~FileLoadJob() override;

    /// Starts reading `files`; a job runs once.
    void start(const QStringList& files);
    /// Stops after the pages being decoded; the pages of the file being handed over
    /// until then are still delivered (that file is reported done), later files are
    /// not, and `finished` follows.
    void cancel();
    bool isRunning() const { return m_runner.isRunning(); }
    /// Keeps the owner's thread processing its events until `finished` was emitted or
    /// `limit` has passed; returns whether the job has ended (for closing the window).
    bool waitForFinished(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        return m_runner.waitForFinished(limit);
    }

signals:
    /// Pages of the file `path` (its full path) have been read, in file order, not yet
    /// labelled. A file gives one emission per page, or none when it cannot be read.
    void pagesLoaded(const QString& path, const pages::PageSequence& pages);
    /// The file `path` is done: every page it gave has been delivered. `error` is empty
    /// on success, otherwise a technical reason (English); the pages before the failure
    /// have been delivered.
    void fileLoaded(const QString& path, const QString& error);
    /// The file `path` was read although it is damaged or cut short (part of a page may
    /// be missing); `warning` is technical (English). Emitted right before its
    /// `fileLoaded`.
    void fileDamaged(const QString& path, const QString& warning);
    /// The job itself failed (not one file): `error` is technical (English). The pages
    /// delivered before stay; `finished` follows.
    void failed(const QString& error);
    /// Every file has been read, or the job was cancelled or failed.
    void finished();

private:
    Reader m_reader;
    common::TaskRunner m_runner;
    bool m_started = false;
};

} // namespace pages
