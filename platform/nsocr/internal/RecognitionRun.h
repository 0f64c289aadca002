#pragma once

#include "NsocrApi.h"
#include "internal/PageSource.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace nsocr {

class PdfDocument;

/// What a recognition run needs besides its pages.
struct RunSettings {
    std::string languages; ///< Tesseract language list, e.g. "deu+eng"
    int workers = 1;       ///< recognizer threads, at least 1
    /// Tesseract's page segmentation mode (tesseract::PageSegMode).
    int pageSegmentation = kDefaultPageSegmentation;
};

/// One recognition of a page range on worker threads. Each worker owns one
/// Tesseract instance (created and initialised on its own thread) and takes the
/// next page from a shared reader; finished pages go to the document strictly in
/// page order, so a worker that finishes early waits for its predecessor.
///
/// Tesseract must be started with OMP_THREAD_LIMIT=1 in the process environment:
/// its own OpenMP threads otherwise slow each page down several times over, and
/// parallelism comes from the pages here.
class RecognitionRun {
public:
    /// `document` may be null (recognise only). Pages first..last of `source`.
    RecognitionRun(std::shared_ptr<const PageSource> source, int first, int last,
                   std::shared_ptr<PdfDocument> document, RunSettings settings);
    ~RecognitionRun();
    RecognitionRun(const RecognitionRun&) = delete;
    RecognitionRun& operator=(const RecognitionRun&) = delete;

    /// Starts the workers and waits until the first recognizer is initialised.
    /// Returns kErrLanguageData when it cannot be (nothing keeps running then).
    Code start();
    /// kPending while running, else kOk, kErrCancelled or the first failure.
    Code result() const;
    /// Completed share of the pages, 0..100, never decreasing.
    int progress();
    /// Stops the workers and waits for them.
    void cancel();
    /// Waits until the run has ended.
    void wait();

private:
    struct Monitor;

    void workerMain(int worker);
    void recognisePages(int worker, tesseract::TessBaseAPI& api);
    bool nextPage(int& index, PixPtr& pix);
    bool addInOrder(int worker, int index, tesseract::TessBaseAPI& api);
    void fail(Code code);
    void reportInit(bool ok);
    void workerEnded();
    static bool cancelRequested(void* run, int words);

    std::shared_ptr<const PageSource> m_source;
    const int m_first;
    const int m_last;
    std::shared_ptr<PdfDocument> m_document;
    RunSettings m_settings;

    std::mutex m_readMutex;
    PageReader m_reader;
    int m_nextRead;

    mutable std::mutex m_mutex; ///< guards the fields below
    std::condition_variable m_changed;
    int m_nextToAdd;
    int m_initReports = 0;
    bool m_initOk = false;
    int m_running = 0;
    Code m_failure = kOk;
    Code m_result = kPending;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_pagesDone{0};
    std::atomic<int> m_reported{0};
    /// Progress of the page each worker is recognising, 0..100; one slot per worker.
    std::vector<std::unique_ptr<std::atomic<int>>> m_slots;
    std::vector<std::thread> m_threads;
};

} // namespace nsocr
