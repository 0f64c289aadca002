#include "scan/internal/OffThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <exception>
#include <thread>

namespace scan::internal {

void runOffThread(const std::function<void()>& work) {
    if (!QCoreApplication::instance()) {
        work();
        return;
    }
    QEventLoop loop;
    QObject context;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued behind everything the work posted, so that runs first.
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace scan::internal
