/*
 * Reads PDF files into pages through a helper library that is bound at run time, and registers PDF
 * as a readable file format. `Initialize` binds the library under a lock and publishes the binding
 * as the current helper. The load functions check that helper, build a load request and hand it to
 * `loadPdfPages`. A file is given by name; a `QIODevice` is given through read and seek callbacks
 * counted from where the PDF starts. `setUpPdfImport` registers a working format, or a record that
 * only carries the missing-library message.
 */
#include "output/TIEWPCubedPDF.h"

#include "common/ProgramFiles.h"

#include "output/internal/PdfHelperBinding.h"
#include "output/internal/PdfPageLoop.h"
#include "pages/FileFormatRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace output {

namespace {

// User texts name their translation context ("output") literally at every call: lupdate
// files such a text under exactly that context, while texts passed through a helper land
// under whatever scope it guesses, and then never translate.

using internal::PdfHelperBinding;

/// A 3000 x 3000 pixel box: the size argument for values that make no sense.
constexpr std::int32_t kFallbackBox = 3000 + 3000 * 65536;
// A box packs the width into the low 16 bits and the height into the high bits: 250 + 250 × 65536
// = 16384250.
constexpr std::int32_t kThumbnailBox = 250 + 250 * 65536;
// The largest value that fits into one 16-bit half of a box.
constexpr std::int32_t kMaxSizeValue = 65535;

static_assert(pdfhelper::kMaxImageBytes == pages::kMaxImageBytes,
              "the library and the loader refuse the same image sizes");
static_assert(internal::kMaxPdfPages == pdfhelper::kMaxCheckedPages,
              "the library checks the sizes of every page the loader reads");

// Serialises `Initialize` and `Finalize`, so that one call cannot replace the helper while another
// is still binding it.
std::mutex g_initMutex;

/// A dictionary value as a size: nullopt when it is not an integer or outside 1..65535.
std::optional<std::int32_t> sizeValue(const QString& text) {
    bool ok = false;
    // Surrounding spaces are allowed: " 300 " gives 300, while "0", "70000" or "abc" give nullopt.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 1 || value > kMaxSizeValue) {
        return std::nullopt;
    }
    return std::int32_t(value);
}

/// The stream source's callbacks over a QIODevice, positions counted from where the PDF
/// starts.
struct DeviceStream {
    // `start` is the device position when the load began; callback offsets are relative to it.
    QIODevice* device = nullptr;
    qint64 start = 0;
};

extern "C" std::int64_t readDevice(void* context, void* buffer, std::int64_t size) {
    auto* s = static_cast<DeviceStream*>(context);
    return s->device->read(static_cast<char*>(buffer), size);
}

extern "C" std::int64_t seekDevice(void* context, std::int64_t offset, std::int32_t whence) {
    auto* s = static_cast<DeviceStream*>(context);
    qint64 target = offset;
    // Whence 1 counts from the current position and 2 from the end; any other value is taken as
    // absolute. Example: start 100, position 150, offset 10 gives 60 and seeks the device to 160.
    if (whence == 1) {
        target = s->device->pos() - s->start + offset;
    } else if (whence == 2) {
        target = s->device->size() - s->start + offset;
    }
    if (target < 0 || !s->device->seek(s->start + target)) {
        return -1;
    }
    return target;
}

pages::LoadResult missingLibrary() {
    pages::LoadResult result;
    result.error =
        QCoreApplication::translate(
            "output", "PDF-Dateien können nicht gelesen werden: die Bibliothek %1 fehlt.")
            .arg(QString::fromLatin1(glWPViewPDF_DLLName64));
    return result;
}

} // namespace

bool TIEWPCubedPDF::Initialize(bool reinitialize, const QString& WPViewPDF_DLLFilePath) {
    std::lock_guard<std::mutex> lock(g_initMutex);
    // Without `reinitialize`, an existing binding is kept and no path is checked.
    if (!reinitialize && IsAvailable()) {
        return true;
    }
    // The current helper is cleared before the new attempt, so a failed attempt leaves no helper
    // and `IsAvailable` returns false.
    internal::setCurrentPdfHelper(nullptr);
    const QString path = WPViewPDF_DLLFilePath.isEmpty()
                             ? DefaultLibraryPath()
                             : QFileInfo(WPViewPDF_DLLFilePath).absoluteFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    // Only a binding that reports itself bound becomes current.
    auto binding = std::make_shared<PdfHelperBinding>(path);
    if (!binding->bound()) {
        return false;
    }
    internal::setCurrentPdfHelper(std::move(binding));
    return true;
}

bool TIEWPCubedPDF::IsAvailable() {
    const auto binding = internal::currentPdfHelper();
    return binding && binding->bound();
}

void TIEWPCubedPDF::RegisterPlugin() {
    pages::FileFormatRecord record;
    record.fileType = kPdfFileType;
    record.fullName = QStringLiteral("Portable Document Format");
    record.extensions = QStringLiteral("PDF;PDFA;EPDF").split(QLatin1Char(';'));
    record.defaultExtension = QStringLiteral("pdf");
    record.internalFormat = false;
    record.probe = Probe;
    record.read = [](const QString& fullPath, const pages::PageSink& sink) {
        // The registered reader asks for no particular size (-1, -1) and passes no password.
        return LoadFromFilePDF(fullPath, -1, -1, {}, sink);
    };
    pages::registerFileFormat(std::move(record));
}

void TIEWPCubedPDF::Finalize() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    internal::setCurrentPdfHelper(nullptr);
}

pages::LoadResult TIEWPCubedPDF::LoadFromFilePDF(const QString& FileName, int Width, int Height,
                                                 const QString& Password,
                                                 const pages::PageSink& sink) {
    const auto binding = internal::currentPdfHelper();
    if (!binding || !binding->bound()) {
        return missingLibrary();
    }
    const QString fullPath = QFileInfo(FileName).absoluteFilePath();
    // `name` must outlive the load, because the request holds only a pointer to its bytes.
    const QByteArray name = QFile::encodeName(fullPath);
    internal::PdfLoadRequest request;
    request.source.fileName = name.constData();
    request.path = fullPath;
    request.width = Width;
    request.height = Height;
    request.password = Password;
    return internal::loadPdfPages(*binding, request, sink);
}

pages::LoadResult TIEWPCubedPDF::LoadFromStreamPDF(QIODevice& Stream, const QString& name,
                                                   int Width, int Height, const QString& Password,
                                                   const pages::PageSink& sink) {
    const auto binding = internal::currentPdfHelper();
    if (!binding || !binding->bound()) {
        return missingLibrary();
    }
    // Each load keeps its parsed document under a key of its own until it ends.
    static std::atomic<std::uint64_t> nextKey{1};
    // The stream context lives on this stack frame, so the callbacks are valid only during
    // `loadPdfPages`.
    DeviceStream stream{&Stream, Stream.pos()};
    internal::PdfLoadRequest request;
    request.source.streamContext = &stream;
    request.source.read = readDevice;
    request.source.seek = seekDevice;
    // The atomic counter gives concurrent loads distinct keys.
    request.source.streamKey = nextKey++;
    request.path = name;
    request.width = Width;
    request.height = Height;
    request.password = Password;
    pages::LoadResult result = internal::loadPdfPages(*binding, request, sink);
    // The device is returned to where the PDF started, whatever the load read or skipped.
    Stream.seek(stream.start);
    return result;
}

bool TIEWPCubedPDF::Probe(QIODevice& stream) {
    if (!IsAvailable()) {
        return false;
    }
    // `peek` leaves the bytes unread, so the reader gets the stream from its start; without a
    // bound library PDF files are not claimed.
    return stream.peek(10).startsWith("%PDF-");
}

std::int32_t TIEWPCubedPDF::SizeArgument(const pages::TIOParams& params) {
    // A thumbnail request always takes the 250 × 250 box.
    if (params.GetThumbnail) {
        return kThumbnailBox;
    }
    const QString widthKey = QStringLiteral("PDF:DesiredWidth");
    const QString heightKey = QStringLiteral("PDF:DesiredHeight");
    // Only when both keys exist: 800 and 600 give 800 + 600 × 65536 = 39322400. With only one of
    // them the density or the DPI decides.
    if (params.Dict.contains(widthKey) && params.Dict.contains(heightKey)) {
        const auto width = sizeValue(params.Dict.value(widthKey));
        const auto height = sizeValue(params.Dict.value(heightKey));
        // A value beyond 16 bits would spill into the other half of the packed box.
        return width && height ? *width + *height * 65536 : kFallbackBox;
    }
    const QString densityKey = QStringLiteral("PDF:Density");
    if (params.Dict.contains(densityKey)) {
        return sizeValue(params.Dict.value(densityKey)).value_or(kFallbackBox);
    }
    // The larger resolution wins: DpiX 300 and DpiY 200 give 300.
    const std::int32_t dpi = std::max(params.DpiX, params.DpiY);
    return dpi >= 1 && dpi <= kMaxSizeValue ? dpi : kFallbackBox;
}

QString TIEWPCubedPDF::DefaultLibraryPath() {
    // Without an application object the path is empty, which `Initialize` refuses.
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    return common::privateFile(QString::fromLatin1(glWPViewPDF_DLLName64));
}

bool setUpPdfImport() {
    if (TIEWPCubedPDF::Initialize(false)) {
        TIEWPCubedPDF::RegisterPlugin();
        return true;
    }
    // Without the library, PDF is still registered, with no probe or reader but with the message
    // that explains why.
    pages::FileFormatRecord record;
    record.fileType = kPdfFileType;
    record.fullName = QStringLiteral("Portable Document Format");
    record.extensions = QStringLiteral("PDF;PDFA;EPDF").split(QLatin1Char(';'));
    record.defaultExtension = QStringLiteral("pdf");
    record.unavailableMessage = missingLibrary().error;
    pages::registerFileFormat(std::move(record));
    return false;
}

} // namespace output
