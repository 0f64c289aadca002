#pragma once

#include "output/PdfWriter.h"

#include <functional>

namespace output {

/// Runs one writer job on a worker thread while the calling thread keeps
/// processing its events, so a window stays responsive and repaints. Progress
/// reports are handed to the calling thread and the job waits for the answer there.
///
/// Without an application object, or when called off the application's thread,
/// the job simply runs on the calling thread. Exceptions of the job are rethrown
/// on the calling thread.
class BackgroundRun {
public:
    explicit BackgroundRun(PdfProgress progress) : m_progress(std::move(progress)) {}

    int exec(const std::function<int(const PdfProgress& report)>& job);

private:
    PdfProgress m_progress;
};

} // namespace output
