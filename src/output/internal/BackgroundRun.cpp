#include "output/internal/BackgroundRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace output {

int BackgroundRun::exec(const std::function<int(const PdfProgress& report)>& job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return job(m_progress);
    }
    QEventLoop loop;
    std::atomic<bool> stop{false};
    const PdfProgress report = [&](int percent) {
        if (m_progress) {
            QMetaObject::invokeMethod(
                &loop,
                [this, &stop, percent] {
                    if (!m_progress(percent)) {
                        stop = true;
                    }
                },
                Qt::QueuedConnection);
        }
        return !stop.load();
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
