#include "pages/ImageFileLoader.h"

#include "pages/FileFormatRegistry.h"
#include "pages/SquarePixels.h"
#include "pages/internal/JpegPageReader.h"
#include "pages/internal/ResolutionProbe.h"
#include "pages/internal/TiffPageReader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <utility>

namespace pages {

namespace {

constexpr int kMaxImagesPerFile = 10000;
constexpr qint64 kHeadBytes = 64 * 1024;

/// Formats handed to Qt's readers; anything else Qt might recognise (vector images,
/// icons, animations of other kinds) is not a page.
const QList<QByteArray> kQtFormats{"png", "bmp", "gif", "webp", "pbm", "pgm", "ppm"};

QImage normalizedWithDpi(QImage image, internal::Dpi dpi, TIOParams& params) {
    // Qt's readers give colour as 32-bit pixels. Converted where it lies, the page
    // needs no second buffer of its size beside the decoded one.
    if (image.format() == QImage::Format_RGB32) {
        image.convertTo(QImage::Format_RGB888);
    } else if (image.format() == QImage::Format_ARGB32) {
        image.convertTo(QImage::Format_RGBA8888);
    }
    QImage page = normalizePageImage(image);
    params.DpiX = dpi.x;
    params.DpiY = dpi.y;
    const PixelForm form = pixelForm(page);
    params.BitsPerSample = bitsPerSample(form);
    params.SamplesPerPixel = samplesPerPixel(form);
    return page;
}

/// Whether the file embeds a colour profile. Qt gives every image a colour space, one it
/// made from gamma chunks or assumed when the file has no profile; only a profile the
/// file carries is the page's own. PNG keeps it in an iCCP chunk before the image data,
/// WebP in an ICCP chunk after its header; the other formats read here carry none.
bool carriesIccProfile(const QByteArray& format, const QByteArray& head) {
    if (format == "png") {
        const qsizetype profile = head.indexOf("iCCP");
        const qsizetype data = head.indexOf("IDAT");
        return profile > 0 && (data < 0 || profile < data);
    }
    if (format == "webp") {
        return head.indexOf("ICCP") > 0;
    }
    return false;
}

LoadResult readWithQt(QFile& file, const QString& fullPath, const QByteArray& head,
                      const PageSink& onPage) {
    LoadResult result;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(static_cast<int>(kMaxImageBytes >> 20));
    // The reader forgets its format once it has read an image.
    const QByteArray format = reader.format();
    if (!kQtFormats.contains(format)) {
        result.error = QStringLiteral("unknown image format");
        return result;
    }
    const internal::Dpi dpi = internal::headerResolution(head);
    for (int n = 0; n < kMaxImagesPerFile; ++n) {
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() * 4 > kMaxImageBytes) {
            result.error = QStringLiteral("image of %1 x %2 pixels is too large")
                               .arg(size.width())
                               .arg(size.height());
            break;
        }
        QImage image = reader.read();
        if (image.isNull()) {
            if (n == 0) {
                result.error = reader.errorString();
            }
            break;
        }
        TIOParams params;
        if (carriesIccProfile(format, head)) {
            params.InputICCProfile = image.colorSpace().iccProfile();
        }
        const QImage page = normalizedWithDpi(std::move(image), dpi, params);
        if (!onPage(std::make_shared<Page>(page, params, fullPath)) || !reader.jumpToNextImage()) {
            break;
        }
    }
    return result;
}

/// Whether the content is one of the image formats read here, whatever the file's name.
bool readsAsImage(QFile& file, const QByteArray& head) {
    return internal::looksLikeTiff(head) || internal::looksLikeJpeg(head) ||
           kQtFormats.contains(QImageReader::imageFormat(&file));
}

/// A format registered by a plug-in, taken by the file's name.
LoadResult readRegistered(const FileFormatRecord& record, const QString& fullPath,
                          const PageSink& onPage) {
    if (!record.read) {
        LoadResult result;
        result.error = record.unavailableMessage;
        return result;
    }
    return record.read(fullPath, onPage);
}

LoadResult readFile(const QString& fullPath, const PageSink& onPage) {
    LoadResult result;
    if (QFileInfo(fullPath).isDir()) {
        result.error = QStringLiteral("is a folder");
        return result;
    }
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray head = file.peek(kHeadBytes);
    if (head.isEmpty()) {
        result.error = QStringLiteral("the file is empty");
        return result;
    }
    if (const auto record = fileFormatForName(fullPath); record && !readsAsImage(file, head)) {
        file.close();
        return readRegistered(*record, fullPath, onPage);
    }
    if (internal::looksLikeTiff(head)) {
        file.close();
        return internal::readTiffFile(fullPath, onPage);
    }
    if (internal::looksLikeJpeg(head)) {
        if (file.size() > kMaxImageBytes) {
            result.error = QStringLiteral("file is too large");
            return result;
        }
        LoadResult jpeg = internal::readJpegData(file.readAll(), fullPath);
        for (const PageRef& page : std::exchange(jpeg.pages, {})) {
            onPage(page);
        }
        return jpeg;
    }
    return readWithQt(file, fullPath, head, onPage);
}

/// A page whose horizontal and vertical resolution differ (a fax of 204 x 98 dpi) is
/// stretched to square pixels as a scanned one is, so that it keeps its proportions
/// wherever one resolution stands for both. False when the stretched image would pass
/// the size cap.
bool makePixelsSquare(Page& page) {
    TIOParams& params = page.params();
    if (params.DpiX <= 0 || params.DpiY <= 0 || params.DpiX == params.DpiY) {
        return true;
    }
    const QImage& image = page.image();
    const bool rows = image.height() < image.width();
    const qint64 stretched =
        rows ? qint64(image.bytesPerLine()) * image.height() * params.DpiX / params.DpiY
             : qint64(image.bytesPerLine()) * image.height() * params.DpiY / params.DpiX;
    if (stretched > kMaxImageBytes) {
        return false;
    }
    page.setImage(stretchToSquarePixels(image, params.DpiX, params.DpiY));
    return true;
}

} // namespace

LoadResult loadImageFile(const QString& path) {
    PageSequence pages;
    LoadResult result = loadImageFile(path, [&pages](const PageRef& page) {
        pages.push_back(page);
        return true;
    });
    result.pages = std::move(pages);
    return result;
}

LoadResult loadImageFile(const QString& path, const PageSink& sink) {
    if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path)) {
        // Qt 6 carries names as text: bytes that are not UTF-8 came in as U+FFFD.
        LoadResult result;
        result.error = QStringLiteral("the file name is not valid UTF-8");
        return result;
    }
    int count = 0;
    bool tooLarge = false;
    LoadResult result = readFile(QFileInfo(path).absoluteFilePath(), [&](const PageRef& page) {
        if (!makePixelsSquare(*page)) {
            tooLarge = true;
            return false;
        }
        ++count;
        return sink(page);
    });
    if (tooLarge && result.error.isEmpty()) {
        result.error = QStringLiteral("image is too large once stretched to square pixels");
    }
    if (result.error.isEmpty() && count == 0) {
        result.error = QStringLiteral("the file holds no image");
    }
    return result;
}

QStringList imageFilePatterns() {
    QStringList patterns{
        QStringLiteral("*.tif"),  QStringLiteral("*.tiff"), QStringLiteral("*.jpg"),
        QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),  QStringLiteral("*.png"),
        QStringLiteral("*.bmp"),  QStringLiteral("*.gif"),  QStringLiteral("*.webp"),
        QStringLiteral("*.pbm"),  QStringLiteral("*.pgm"),  QStringLiteral("*.ppm")};
    for (const FileFormatRecord& record : registeredFileFormats()) {
        if (record.read) {
            for (const QString& extension : record.extensions) {
                patterns << QStringLiteral("*.") + extension.toLower();
            }
        }
    }
    return patterns;
}

} // namespace pages
