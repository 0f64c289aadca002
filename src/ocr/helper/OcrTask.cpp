/*
 * Runs a job body on its own std::thread and relays the body's messages to the receiver's thread
 * as queued calls. A std::stop_source serves as the cancel flag that the body polls through
 * cancelRequested.
 */
#include "OcrTask.h"

#include <QMetaObject>

namespace ocr {

OcrTask::OcrTask(QObject* receiver, MessageHandler onMessage, EndHandler onEnd)
    : m_receiver(receiver), m_onMessage(std::move(onMessage)), m_onEnd(std::move(onEnd)) {}

// Stopping before joining lets a body that checks cancelRequested end early, instead of the
// destructor blocking for the whole job.
OcrTask::~OcrTask() {
    requestStop();
    wait();
}

void OcrTask::start(std::function<void(TaskChannel&)> body) {
    m_thread = std::thread([this, body = std::move(body)] {
        body(*this);
        // The end notification is queued only after the body returns, so it arrives after every
        // message the body sent.
        QMetaObject::invokeMethod(m_receiver, m_onEnd, Qt::QueuedConnection);
    });
}

void OcrTask::requestStop() {
    m_stop.request_stop();
}

void OcrTask::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void OcrTask::send(TaskMessage id, const QVariant& value) {
    // The handler and the value are captured by copy, so the queued call does not depend on this
    // task or the caller's value after send returns.
    QMetaObject::invokeMethod(
        m_receiver, [handler = m_onMessage, id, value] { handler(id, value); },
        Qt::QueuedConnection);
}

bool OcrTask::cancelRequested() const {
    return m_stop.stop_requested();
}

} // namespace ocr
