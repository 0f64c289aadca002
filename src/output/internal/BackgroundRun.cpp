#include "output/internal/BackgroundRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <thread>

namespace output {

int BackgroundRun::exec(const std::function<int(const PdfProgress& report)>& job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return job(m_progress);
    }
    QEventLoop loop;
    // The job waits for each answer, so a stop takes effect right after the page that
    // was reported, exactly as when the job runs on this thread.
    const PdfProgress report = [&](int percent) {
        if (!m_progress) {
            return true;
        }
        bool goOn = true;
        QMetaObject::invokeMethod(
            &loop, [this, percent] { return m_progress(percent); }, Qt::BlockingQueuedConnection,
            &goOn);
        return goOn;
    };
    int result = 0;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            result = job(report);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
    return result;
}

} // namespace output
