/*
 * Loads the rasterizer library, binds its entry points and keeps the binding in use in a global
 * shared pointer guarded by a mutex. Callers copy that pointer for the duration of a load, so
 * replacing the binding unloads the old library only once its last holder lets go.
 */
#include "output/internal/PdfHelperBinding.h"

#include <mutex>

namespace output::internal {

namespace {

std::mutex g_mutex;
std::shared_ptr<PdfHelperBinding> g_current;

} // namespace

PdfHelperBinding::PdfHelperBinding(const QString& path) : m_library(path) {
    if (!m_library.load()) {
        m_failure = m_library.errorString();
        return;
    }
    // pdfMakeImageExt is the only required entry point; without it the library is unloaded again
    // and bound() stays false.
    makeImage = reinterpret_cast<PdfMakeImageExtFn>(m_library.resolve("pdfMakeImageExt"));
    if (makeImage == nullptr) {
        m_failure = QStringLiteral("%1 does not export pdfMakeImageExt").arg(path);
        m_library.unload();
        return;
    }
    // These two entry points may resolve to null and are then left null.
    extractImage = reinterpret_cast<PdfExtractImageExtFn>(m_library.resolve("pdfExtractImageExt"));
    releaseDocument =
        reinterpret_cast<PdfReleaseDocumentFn>(m_library.resolve("pdfReleaseDocument"));
}

PdfHelperBinding::~PdfHelperBinding() {
    if (m_library.isLoaded()) {
        m_library.unload();
    }
}

std::shared_ptr<PdfHelperBinding> currentPdfHelper() {
    // Returns a copy taken under the lock, which gives the caller its own reference.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_current;
}

void setCurrentPdfHelper(std::shared_ptr<PdfHelperBinding> binding) {
    std::shared_ptr<PdfHelperBinding> old;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // std::exchange stores the new binding and hands back the previous one in a single step
        // while the lock is held.
        old = std::exchange(g_current, std::move(binding));
    }
    // `old` is unloaded here, outside the lock, unless a load still holds it.
}

} // namespace output::internal
