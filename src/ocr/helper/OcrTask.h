#pragma once

#include "RunOcrTask.h"

#include <QObject>

#include <functional>
#include <stop_token>
#include <thread>

namespace ocr {

/// A background task with an ordered one-way message channel to an object on the
/// user-interface thread and a cancellation flag. Messages are delivered in the
/// order sent, as queued calls on the receiver's thread; the end notification
/// follows the last message.
class OcrTask : public TaskChannel {
public:
    using MessageHandler = std::function<void(quint16 id, const QVariant& value)>;
    using EndHandler = std::function<void()>;

    /// `receiver` gives the thread the handlers run on; messages for a receiver
    /// that is gone are dropped.
    OcrTask(QObject* receiver, MessageHandler onMessage, EndHandler onEnd);
    /// Requests cancellation and waits for the task.
    ~OcrTask() override;
    OcrTask(const OcrTask&) = delete;
    OcrTask& operator=(const OcrTask&) = delete;

    /// Runs `body` on a new thread.
    void start(std::function<void(TaskChannel&)> body);
    /// Sets the cancellation flag; the task reads it at its own pace.
    void requestStop();
    /// Blocks until the task has ended.
    void wait();

    void send(TaskMessage id, const QVariant& value) override;
    bool cancelRequested() const override;

private:
    QObject* m_receiver;
    MessageHandler m_onMessage;
    EndHandler m_onEnd;
    std::stop_source m_stop;
    std::thread m_thread;
};

} // namespace ocr
