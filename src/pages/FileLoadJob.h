#pragma once

#include "pages/Page.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace pages {

/// Reads image files as pages on a worker thread, one file after the other in the given
/// order, and hands each file's pages to the thread that owns the job as soon as that
/// file is read, so a window stays responsive and shows pages as they arrive.
///
/// `fileLoaded` and `finished` are emitted on the owner's thread. Destroying the job
/// cancels it and waits for the file being read; nothing is emitted afterwards.
class FileLoadJob : public QObject {
    Q_OBJECT
public:
    explicit FileLoadJob(QObject* parent = nullptr);
    ~FileLoadJob() override;

    /// Starts reading `files`; a job runs once.
    void start(const QStringList& files);
    /// Stops after the file being read; its pages are still delivered, `finished` follows.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    /// One file has been read: its full path, its pages (unlabelled, possibly none) and
    /// an error text (English, technical; empty on success).
    void fileLoaded(const QString& path, const pages::PageSequence& pages, const QString& error);
    /// Every file has been read, or the job was cancelled.
    void finished();

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
    bool m_running = false;
};

} // namespace pages
