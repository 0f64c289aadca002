#include "output/internal/PdfPageLoop.h"

#include "common/TaskRunner.h"
#include "output/BmpDecoder.h"
#include "output/TIEWPCubedPDF.h"
#include "pages/PageImage.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <stop_token>

// Library texts and repairs are detail for bug reports: shown only when asked for
// (QT_LOGGING_RULES="folionix.output.pdf.info=true").
Q_LOGGING_CATEGORY(lcPdfImport, "folionix.output.pdf", QtWarningMsg)

namespace output::internal {

namespace {

// User texts name their translation context ("output") literally at every call: lupdate
// files such a text under exactly that context, while texts passed through a helper land
// under whatever scope it guesses, and then never translate.

/// Pages rendered at once: MuPDF rasterises outside the document's lock, so two
/// renderings use both cores.
constexpr int kRenderThreads = 2;

QString reasonText(const PdfHelperStatus& status) {
    switch (status.reason) {
    case pdfhelper::kReasonPassword:
        return QCoreApplication::translate("output", "Das PDF ist mit einem Kennwort geschützt.");
    case pdfhelper::kReasonDamaged:
        return QCoreApplication::translate("output",
                                           "Das PDF ist nicht lesbar oder zu stark beschädigt.");
    case pdfhelper::kReasonFileOpen:
        return QCoreApplication::translate("output", "Die Datei kann nicht geöffnet werden.");
    case pdfhelper::kReasonPageTooLarge:
        return QCoreApplication::translate("output", "Seite %1 ist zu groß (%2 × %3 Pixel).")
            .arg(status.page)
            .arg(status.width)
            .arg(status.height);
    case pdfhelper::kReasonPageFailed:
        return QCoreApplication::translate("output", "Seite %1 kann nicht gelesen werden.")
            .arg(status.page);
    case pdfhelper::kReasonOutput:
        return QCoreApplication::translate("output", "Die Seite konnte nicht übernommen werden.");
    case pdfhelper::kReasonParameters:
        return QCoreApplication::translate("output", "Die Anfrage passt nicht zum Dokument.");
    default:
        return QCoreApplication::translate("output", "Unbekannter Fehler.");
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
        outcome.failure =
            QCoreApplication::translate("output", "Seite %1 kam leer zurück.").arg(page);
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

/// The threads that render PDF pages, two pages at once. A pool of its own: a load runs
/// on a thread of the shared pool (the file loader's), which must not wait for work of
/// its own pool.
common::ThreadPool& renderPool() {
    static common::ThreadPool pool(kRenderThreads);
    return pool;
}

/// Renders one page for the ordered map; a failure leaves the page out.
PageOutcome renderGuarded(const PdfHelperBinding& binding, const PdfLoadRequest& request,
                          int index) {
    try {
        return renderPage(binding, request, index);
    } catch (const std::exception& e) {
        // Out of memory for the page's image, most likely.
        qCWarning(lcPdfImport) << request.path << "page" << index + 1 << e.what();
        PageOutcome outcome;
        outcome.failure =
            QCoreApplication::translate("output", "Seite %1 kann nicht gelesen werden.")
                .arg(index + 1);
        return outcome;
    }
}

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
        result.error = QStringLiteral("%1: %2").arg(
            request.path, QCoreApplication::translate("output", "Das PDF enthält keine Seiten."));
        return result;
    }
    const int pages = std::min(count, kMaxPdfPages);
    QStringList leftOut;
    QString firstFailure;
    std::stop_source stop;
    common::OrderedMapOptions options;
    options.ahead = kRenderThreads;
    options.buffered = 1; // pages rendered ahead of the one handed over: memory stays flat
    options.stop = stop.get_token();
    options.pool = &renderPool();
    common::orderedMap<PageOutcome>(
        pages,
        [&](int index, const std::function<bool(PageOutcome)>& give) {
            give(renderGuarded(binding, request, index));
        },
        [&](int index, PageOutcome outcome) {
            if (!outcome.page) {
                leftOut << QString::number(index + 1);
                if (firstFailure.isEmpty()) {
                    firstFailure = outcome.failure;
                }
            } else if (!sink(outcome.page)) {
                stop.request_stop();
            }
        },
        options);
    QStringList notes;
    if (!leftOut.isEmpty()) {
        notes << QCoreApplication::translate(
                     "output", "%1: Seiten ausgelassen, die nicht gelesen werden konnten: %2 (%3)")
                     .arg(request.path, leftOut.join(QStringLiteral(", ")), firstFailure);
    }
    if (count > pages) {
        notes << QCoreApplication::translate(
                     "output", "%1: Das PDF gibt %2 Seiten an; gelesen wurden die ersten %3.")
                     .arg(request.path)
                     .arg(count)
                     .arg(pages);
    }
    result.error = notes.join(QStringLiteral("; "));
    return result;
}

} // namespace output::internal
