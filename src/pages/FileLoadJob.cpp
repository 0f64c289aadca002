#include "pages/FileLoadJob.h"

#include "pages/ImageFileLoader.h"

#include <QFileInfo>

#include <thread>

namespace pages {

struct FileLoadJob::Worker {
    std::jthread thread;
};

FileLoadJob::FileLoadJob(QObject* parent) : QObject(parent) {}

FileLoadJob::~FileLoadJob() {
    if (m_worker) {
        m_worker->thread.request_stop();
        m_worker->thread.join(); // queued deliveries die with this object
    }
}

void FileLoadJob::start(const QStringList& files) {
    if (m_worker) {
        return;
    }
    m_running = true;
    m_worker = std::make_unique<Worker>();
    m_worker->thread = std::jthread([this, files](std::stop_token stop) {
        for (const QString& file : files) {
            if (stop.stop_requested()) {
                break;
            }
            const QString path = QFileInfo(file).absoluteFilePath();
            const LoadResult result =
                loadImageFile(path, [this, &path, &stop](const PageRef& page) {
                    QMetaObject::invokeMethod(
                        this, [this, path, page] { emit pagesLoaded(path, PageSequence{page}); },
                        Qt::QueuedConnection);
                    return !stop.stop_requested();
                });
            QMetaObject::invokeMethod(
                this, [this, path, error = result.error] { emit fileLoaded(path, error); },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void FileLoadJob::cancel() {
    if (m_worker) {
        m_worker->thread.request_stop();
    }
}

} // namespace pages
