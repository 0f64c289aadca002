#include "output/internal/PdfPageLoop.h"

#include "output/BmpDecoder.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/PageImage.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Library texts and repairs are detail for bug reports: shown only when asked for
// (QT_LOGGING_RULES="folionix.output.pdf.info=true").
Q_LOGGING_CATEGORY(lcPdfImport, "folionix.output.pdf", QtWarningMsg)

namespace output::internal {

namespace {

/// Pages rendered at once: MuPDF rasterises outside the document's lock, so two
/// renderings use both cores. Pages rendered ahead of the one being handed over are
/// limited, so memory stays a few pages whatever the document's length.
constexpr int kRenderThreads = 2;
constexpr int kMaxAhead = 2;

QString tr(const char* text) {
    return QCoreApplication::translate("output::TIEWPCubedPDF", text);
}

QString reasonText(const PdfHelperStatus& status) {
    switch (status.reason) {
    case pdfhelper::kReasonPassword:
        return tr("Das PDF ist mit einem Kennwort geschützt.");
    case pdfhelper::kReasonDamaged:
        return tr("Das PDF ist nicht lesbar oder zu stark beschädigt.");
    case pdfhelper::kReasonFileOpen:
        return tr("Die Datei kann nicht geöffnet werden.");
    case pdfhelper::kReasonPageTooLarge:
        return tr("Seite %1 ist zu groß (%2 × %3 Pixel).")
            .arg(status.page)
            .arg(status.width)
            .arg(status.height);
    case pdfhelper::kReasonPageFailed:
        return tr("Seite %1 kann nicht gelesen werden.").arg(status.page);
    case pdfhelper::kReasonOutput:
        return tr("Die Seite konnte nicht übernommen werden.");
    case pdfhelper::kReasonParameters:
        return tr("Die Anfrage passt nicht zum Dokument.");
    default:
        return tr("Unbekannter Fehler.");
    }
}

/// Logs the library's own text (MuPDF's warnings, repairs) for bug reports.
void logStatus(const PdfHelperStatus& status, const QString& path, int page) {
    if ((status.flags & pdfhelper::kFlagRepaired) != 0) {
        qCInfo(lcPdfImport) << path << "was damaged and has been repaired";
    }
    if (status.text[0] != '\0') {
        qCInfo(lcPdfImport).noquote()
            << path << "page" << page << ":" << QString::fromUtf8(status.text);
    }
}

struct PageOutcome {
    pages::PageRef page;
    QString failure; ///< why the page was left out
};

extern "C" std::int32_t feedDecoder(void* context, const void* data, std::int64_t size) {
    return static_cast<BmpDecoder*>(context)->feed(static_cast<const char*>(data), size) ? 0 : 1;
}

/// A fresh record for one page, with the request's box and password in its dictionary.
pages::TIOParams pageRecord(const PdfLoadRequest& request) {
    pages::TIOParams params;
    params.DpiX = params.DpiY = 300;
    if (request.width > 0 && request.height > 0) {
        params.Dict.insert(QStringLiteral("PDF:DesiredWidth"), QString::number(request.width));
        params.Dict.insert(QStringLiteral("PDF:DesiredHeight"), QString::number(request.height));
    }
    if (!request.password.isEmpty()) {
        params.Dict.insert(QStringLiteral("PDF:Password"), request.password);
    }
    return params;
}

/// Renders page `index` (0-based). Thread-safe.
PageOutcome renderPage(const PdfHelperBinding& binding, const PdfLoadRequest& request, int index) {
    pages::TIOParams params = pageRecord(request);
    const std::int32_t size = TIEWPCubedPDF::SizeArgument(params);
    const QByteArray password = params.Dict.value(QStringLiteral("PDF:Password")).toUtf8();
    // The scanned image itself only where the caller asks for the default rendering.
    const bool extract = binding.extractImage != nullptr && !params.GetThumbnail &&
                         !params.Dict.contains(QStringLiteral("PDF:DesiredWidth")) &&
                         !params.Dict.contains(QStringLiteral("PDF:Density"));
    BmpDecoder decoder;
    const PdfHelperSink sink{&decoder, feedDecoder};
    PdfHelperStatus status{};
    std::int32_t count = 0;
    const std::int32_t page = index + 1;
    const std::int32_t result =
        extract ? binding.extractImage(&request.source, password.constData(), page, size, 0, &count,
                                       &sink, &status)
                : binding.makeImage(&request.source, password.constData(), pdfhelper::kOutputRender,
                                    page, page, size, 0, &count, &sink, &status);
    logStatus(status, request.path, page);
    PageOutcome outcome;
    if (result < 0) {
        outcome.failure = reasonText(status);
        return outcome;
    }
    const QImage image = decoder.finish();
    if (image.isNull()) {
        qCWarning(lcPdfImport) << request.path << "page" << page
                               << "came back unusable:" << decoder.error();
        outcome.failure = tr("Seite %1 kam leer zurück.").arg(page);
        return outcome;
    }
    if (decoder.dpiX() > 0 && decoder.dpiY() > 0) {
        params.DpiX = decoder.dpiX();
        params.DpiY = decoder.dpiY();
    }
    const pages::PixelForm form = pages::pixelForm(image);
    params.BitsPerSample = pages::bitsPerSample(form);
    params.SamplesPerPixel = pages::samplesPerPixel(form);
    outcome.page = std::make_shared<pages::Page>(image, std::move(params), request.path);
    return outcome;
}

/// Renders pages 0..count-1 on kRenderThreads threads and gives them out in order.
class OrderedPages {
public:
    OrderedPages(const PdfHelperBinding& binding, const PdfLoadRequest& request, int count)
        : m_binding(binding), m_request(request), m_count(count) {
        for (int i = 0; i < std::min(kRenderThreads, count); ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }
    ~OrderedPages() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        // The jthreads join here, after the page each is rendering.
    }

    /// Waits for page `index` (given out in order, each once).
    PageOutcome take(int index) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done.count(index) != 0; });
        PageOutcome outcome = std::move(m_done[index]);
        m_done.erase(index);
        m_taken = index + 1;
        m_changed.notify_all();
        return outcome;
    }

private:
    void work() {
        for (;;) {
            int index = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stop || m_next >= m_count || m_next < m_taken + kMaxAhead;
                });
                if (m_stop || m_next >= m_count) {
                    return;
                }
                index = m_next++;
            }
            PageOutcome outcome;
            try {
                outcome = renderPage(m_binding, m_request, index);
            } catch (const std::exception& e) {
                // Out of memory for the page's image, most likely: leave it out.
                outcome.failure = tr("Seite %1 kann nicht gelesen werden.").arg(index + 1);
                qCWarning(lcPdfImport) << m_request.path << "page" << index + 1 << e.what();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done[index] = std::move(outcome);
            }
            m_changed.notify_all();
        }
    }

    const PdfHelperBinding& m_binding;
    const PdfLoadRequest& m_request;
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, PageOutcome> m_done;
    int m_next = 0;
    int m_taken = 0;
    bool m_stop = false;
    std::vector<std::jthread> m_threads; ///< last: joined before the state above goes
};

/// Drops the library's parsed document when the load ends, however it ends.
class ReleaseAtEnd {
public:
    ReleaseAtEnd(const PdfHelperBinding& binding, const PdfHelperSource& source)
        : m_binding(binding), m_source(source) {}
    ~ReleaseAtEnd() {
        if (m_binding.releaseDocument != nullptr) {
            m_binding.releaseDocument(&m_source);
        }
    }

private:
    const PdfHelperBinding& m_binding;
    const PdfHelperSource& m_source;
};

} // namespace

QString pdfFailureMessage(int result, const PdfHelperStatus& status, const QString& path) {
    // The first words are the rasterizer's fixed texts, kept untranslated.
    const QString head = result == pdfhelper::kResultBadParameters
                             ? QStringLiteral("Unexpected parameters for pdfMakeImageExt")
                             : QStringLiteral("Error in pdfMakeImageExt");
    return QStringLiteral("%1: %2: %3").arg(head, path, reasonText(status));
}

pages::LoadResult loadPdfPages(const PdfHelperBinding& binding, const PdfLoadRequest& request,
                               const pages::PageSink& sink) {
    pages::LoadResult result;
    const ReleaseAtEnd release(binding, request.source);
    const pages::TIOParams countRecord = pageRecord(request);
    const QByteArray password = request.password.toUtf8();
    PdfHelperStatus status{};
    std::int32_t count = 0;
    const std::int32_t counted =
        binding.makeImage(&request.source, password.constData(), pdfhelper::kOutputCount, 1, 1,
                          TIEWPCubedPDF::SizeArgument(countRecord), 0, &count, nullptr, &status);
    logStatus(status, request.path, 0);
    if (counted < 0) {
        result.error = pdfFailureMessage(counted, status, request.path);
        return result;
    }
    if (count <= 0) {
        result.error =
            QStringLiteral("%1: %2").arg(request.path, tr("Das PDF enthält keine Seiten."));
        return result;
    }
    const int pages = std::min(count, kMaxPdfPages);
    QStringList leftOut;
    QString firstFailure;
    {
        OrderedPages rendered(binding, request, pages);
        for (int i = 0; i < pages; ++i) {
            const PageOutcome outcome = rendered.take(i);
            if (!outcome.page) {
                leftOut << QString::number(i + 1);
                if (firstFailure.isEmpty()) {
                    firstFailure = outcome.failure;
                }
                continue;
            }
            if (!sink(outcome.page)) {
                break;
            }
        }
    }
    QStringList notes;
    if (!leftOut.isEmpty()) {
        notes << tr("%1: Seiten ausgelassen, die nicht gelesen werden konnten: %2 (%3)")
                     .arg(request.path, leftOut.join(QStringLiteral(", ")), firstFailure);
    }
    if (count > pages) {
        notes << tr("%1: Das PDF gibt %2 Seiten an; gelesen wurden die ersten %3.")
                     .arg(request.path)
                     .arg(count)
                     .arg(pages);
    }
    result.error = notes.join(QStringLiteral("; "));
    return result;
}

} // namespace output::internal
