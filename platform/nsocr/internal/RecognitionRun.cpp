/*
 * Recognises a page range with several Tesseract instances, one per worker thread. start launches
 * the workers, each of which initialises its own API and reports once; start returns as soon as
 * the first report arrives. Workers take page indices and images in turn from the shared reader
 * under m_readMutex and recognise each with a Monitor that fills their progress slot and polls
 * m_stop. They then wait on m_changed until their page is next and hand it to the document. fail
 * and cancel set m_stop, which ends every loop; the last worker to end sets m_result and releases
 * the document.
 */
#include "internal/RecognitionRun.h"

#include "internal/PdfDocument.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>

namespace nsocr {

/// Progress and cancel hook for one page: Tesseract raises `progress` about once
/// per text line and asks `cancel` between words.
struct RecognitionRun::Monitor : tesseract::ETEXT_DESC {
    explicit Monitor(RecognitionRun* run, std::atomic<int>& sink) : sink(sink) {
        // cancel_this carries the run, so Tesseract's cancel call reaches cancelRequested with it.
        cancel = &RecognitionRun::cancelRequested;
        cancel_this = run;
        progress_callback2 = &Monitor::onProgress;
    }

    // Copies Tesseract's progress, clamped to 0..100, into this worker's slot for progress() to
    // sum.
    static bool onProgress(tesseract::ETEXT_DESC* desc, int, int, int, int) {
        auto* self = static_cast<Monitor*>(desc);
        self->sink.store(std::clamp<int>(self->progress, 0, 100), std::memory_order_relaxed);
        return true;
    }

    std::atomic<int>& sink;
};

RecognitionRun::RecognitionRun(std::shared_ptr<const PageSource> source, int first, int last,
                               std::shared_ptr<PdfDocument> document, RunSettings settings)
    : m_source(source), m_first(first), m_last(last), m_document(std::move(document)),
      m_settings(std::move(settings)), m_reader(source), m_nextRead(first), m_nextToAdd(first) {
    // Never more workers than pages, never fewer than one: 8 workers for pages 3..5 gives 3.
    m_settings.workers = std::max(1, std::min(m_settings.workers, last - first + 1));
}

RecognitionRun::~RecognitionRun() {
    cancel();
}

bool RecognitionRun::cancelRequested(void* run, int) {
    return static_cast<RecognitionRun*>(run)->m_stop.load(std::memory_order_relaxed);
}

Code RecognitionRun::start() {
    if (m_document) {
        // The document is held before any thread starts, so saveTo returns kErrBusy for the whole
        // run; workerEnded gives it back.
        m_document->beginUse();
    }
    m_running = m_settings.workers;
    for (int worker = 0; worker < m_settings.workers; ++worker) {
        // Every slot exists before the threads start, because workers index m_slots by their
        // number.
        m_slots.push_back(std::make_unique<std::atomic<int>>(0));
    }
    for (int worker = 0; worker < m_settings.workers; ++worker) {
        m_threads.emplace_back(&RecognitionRun::workerMain, this, worker);
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_initReports > 0; });
    const bool ok = m_initOk;
    lock.unlock();
    if (!ok) {
        // cancel stops and joins the workers that did start, so nothing runs once kErrLanguageData
        // is returned.
        cancel();
        return kErrLanguageData;
    }
    return kOk;
}

void RecognitionRun::workerMain(int worker) {
    {
        // The API lives in this inner scope, so it is destroyed before this worker's workerEnded
        // can publish the run's result.
        tesseract::TessBaseAPI api;
        const bool ok =
            api.Init(nullptr, m_settings.languages.c_str(), tesseract::OEM_DEFAULT) == 0;
        reportInit(ok);
        if (ok) {
            // The API's own default is a single uniform block of text, which runs words
            // of neighbouring columns together and reads specks as symbols; Tesseract's
            // command line segments the page automatically.
            api.SetPageSegMode(static_cast<tesseract::PageSegMode>(m_settings.pageSegmentation));
            recognisePages(worker, api);
        } else {
            fail(kErrLanguageData);
        }
    }
    workerEnded();
}

void RecognitionRun::reportInit(bool ok) {
    std::lock_guard lock(m_mutex);
    // Only the first report decides what start returns; a later worker whose initialisation fails
    // stops the run through fail instead.
    if (m_initReports++ == 0) {
        m_initOk = ok;
    }
    m_changed.notify_all();
}

void RecognitionRun::recognisePages(int worker, tesseract::TessBaseAPI& api) {
    int index = 0;
    PixPtr pix;
    while (nextPage(index, pix)) {
        api.SetImage(pix.get());
        Monitor monitor(this, *m_slots[worker]);
        const int rc = api.Recognize(&monitor);
        // Stop is checked before the return code, so a page cut short by cancel or by another
        // worker's failure is not reported as kErrRecognition.
        if (m_stop) {
            return;
        }
        if (rc != 0) {
            fail(kErrRecognition);
            return;
        }
        if (!addInOrder(worker, index, api)) {
            return;
        }
        api.Clear();
        pix.reset();
    }
}

bool RecognitionRun::nextPage(int& index, PixPtr& pix) {
    // PageReader is not thread-safe and only reads forward, so taking the index and reading that
    // page happen under one lock. That keeps the reads in increasing order.
    std::lock_guard lock(m_readMutex);
    if (m_stop || m_nextRead > m_last) {
        return false;
    }
    index = m_nextRead++;
    pix = m_reader.read(index);
    if (!pix) {
        // One unreadable page fails the whole run with kErrImageRead.
        fail(kErrImageRead);
        return false;
    }
    return true;
}

bool RecognitionRun::addInOrder(int worker, int index, tesseract::TessBaseAPI& api) {
    std::unique_lock lock(m_mutex);
    // A worker that finishes page 4 before page 3 is added waits here until m_nextToAdd becomes 4,
    // or until the run stops.
    m_changed.wait(lock, [&] { return m_stop || m_nextToAdd == index; });
    if (m_stop) {
        return false;
    }
    // Only the worker holding page m_nextToAdd gets here, so the document sees the
    // pages in order without keeping the lock while it renders.
    lock.unlock();
    const Code code = m_document ? m_document->addPage(api) : kOk;
    if (code != kOk) {
        fail(code);
        return false;
    }
    lock.lock();
    // The slot is cleared once the page counts in m_pagesDone, so progress() does not count it
    // twice.
    m_slots[worker]->store(0);
    m_pagesDone.fetch_add(1);
    ++m_nextToAdd;
    m_changed.notify_all();
    return true;
}

void RecognitionRun::fail(Code code) {
    std::lock_guard lock(m_mutex);
    // The first failure is kept; later ones only confirm the stop.
    if (m_failure == kOk) {
        m_failure = code;
    }
    m_stop = true;
    m_changed.notify_all();
}

void RecognitionRun::workerEnded() {
    std::lock_guard lock(m_mutex);
    if (--m_running > 0) {
        return;
    }
    const int total = m_last - m_first + 1;
    // All pages done means kOk even if a stop came later; otherwise the first failure, then
    // cancellation, and kErrInternal when none of these applies.
    if (m_pagesDone.load() == total) {
        m_result = kOk;
    } else if (m_failure != kOk) {
        m_result = m_failure;
    } else {
        m_result = m_cancelled ? kErrCancelled : kErrInternal;
    }
    if (m_document) {
        m_document->endUse();
    }
    m_changed.notify_all();
}

Code RecognitionRun::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

// Adds 100 for each finished page and each worker's partial slot, divides by the page count and
// caps at 99 until the result is kOk. With 4 pages, 1 done and slots at 50 and 30, that gives
// (100+80)/4 = 45. The compare-exchange keeps the highest value reported, so the figure never
// falls.
int RecognitionRun::progress() {
    if (result() == kOk) {
        return 100;
    }
    const int total = m_last - m_first + 1;
    long sum = 100L * m_pagesDone.load();
    for (const auto& slot : m_slots) {
        sum += slot->load(std::memory_order_relaxed);
    }
    const int value = static_cast<int>(std::min<long>(99, sum / total));
    int reported = m_reported.load();
    while (value > reported && !m_reported.compare_exchange_weak(reported, value)) {
    }
    return std::max(value, reported);
}

void RecognitionRun::cancel() {
    {
        std::lock_guard lock(m_mutex);
        // Only a run still pending counts as cancelled; a run that has already ended keeps its
        // result.
        if (m_result == kPending) {
            m_cancelled = true;
        }
        m_stop = true;
        m_changed.notify_all();
    }
    wait();
}

void RecognitionRun::wait() {
    for (auto& thread : m_threads) {
        // Joined threads are skipped, so wait and cancel may both run, as when the destructor
        // cancels after a wait.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

} // namespace nsocr
