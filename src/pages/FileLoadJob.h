#pragma once

#include "pages/Page.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace pages {

/// Reads image files as pages on a worker thread, one file after the other in the given
/// order, and hands every page to the thread that owns the job as soon as it is decoded
/// (the pages of a multi-page file one by one), so a window stays responsive and shows
/// pages as they arrive.
///
/// `pagesLoaded`, `fileLoaded` and `finished` are emitted on the owner's thread, in the
/// order of reading. Destroying the job cancels it and waits for the page being read;
/// nothing is emitted afterwards.
class FileLoadJob : public QObject {
    Q_OBJECT
public:
    explicit FileLoadJob(QObject* parent = nullptr);
    ~FileLoadJob() override;

    /// Starts reading `files`; a job runs once.
    void start(const QStringList& files);
    /// Stops after the page being read; the pages read are still delivered, and
    /// `finished` follows.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    /// Pages of the file `path` (its full path) have been read, in file order, not yet
    /// labelled. A file gives one emission per page, or none when it cannot be read.
    void pagesLoaded(const QString& path, const pages::PageSequence& pages);
    /// The file `path` is done: every page it gave has been delivered. `error` is empty
    /// on success, otherwise a technical reason (English); the pages before the failure
    /// have been delivered.
    void fileLoaded(const QString& path, const QString& error);
    /// Every file has been read, or the job was cancelled.
    void finished();

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
    bool m_running = false;
};

} // namespace pages
