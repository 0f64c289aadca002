#include "OcrTestSupport.h"

#include "pages/PageImage.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <memory>

namespace ocrtest {

namespace {

constexpr int kDpi = 300;
constexpr double kInchesPerMeter = 39.3700787;

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

void writeDirectory(TIFF* tif, const QImage& image) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height()));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    const bool bilevel = image.format() == QImage::Format_Mono;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, bilevel ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height()));
    // Page-form bilevel rows have 0 for black; white-is-zero wants 1 for black.
    QImage rows = image;
    if (bilevel) {
        rows.invertPixels();
    }
    const qsizetype rowBytes = bilevel ? (image.width() + 7) / 8 : qsizetype(image.width()) * 3;
    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < rows.height(); ++y) {
        std::memcpy(line.data(), rows.constScanLine(y), line.size());
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
}

} // namespace

std::vector<TextPage> mixedPages() {
    return {
        {{QStringLiteral("Rechnung Nummer 4711"), QStringLiteral("Straße und Hausnummer")},
         PageKind::Bilevel,
         QSize(1300, 420)},
        {{QStringLiteral("Quick brown fox"), QStringLiteral("jumps over the lazy dog")},
         PageKind::Colour,
         QSize(1100, 500)},
        {{QStringLiteral("Größe der Übersicht"), QStringLiteral("Kündigung zum Monatsende")},
         PageKind::Bilevel,
         QSize(1250, 380)},
    };
}

QImage renderTextPage(const TextPage& page) {
    const bool colour = page.kind == PageKind::Colour;
    QImage canvas(page.size, QImage::Format_RGB888);
    canvas.fill(colour ? QColor(250, 246, 230) : QColor(Qt::white));
    {
        QPainter painter(&canvas);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(50);
        painter.setFont(font);
        painter.setPen(colour ? QColor(20, 30, 120) : QColor(Qt::black));
        int y = 110;
        for (const QString& line : page.lines) {
            painter.drawText(80, y, line);
            y += 110;
        }
    }
    QImage image = colour ? canvas
                          : pages::normalizePageImage(
                                canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither));
    const int dpm = static_cast<int>(kDpi * kInchesPerMeter + 0.5);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

void writeTiff(const QString& path, const std::vector<QImage>& images) {
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(QFile::encodeName(path).constData(), "w"));
    ASSERT_TRUE(tif) << path.toStdString();
    for (const QImage& image : images) {
        writeDirectory(tif.get(), image);
    }
}

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    ToolResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("timed out: ") + program;
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool qpdfCheckPasses(const QString& pdf) {
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode == 0;
}

QString pdfText(const QString& pdf, int page) {
    QStringList args;
    if (page > 0) {
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    }
    args << pdf << QStringLiteral("-");
    return runTool(QStringLiteral("pdftotext"), args).out;
}

QString pdfInfoValue(const QString& pdf, const QString& key) {
    const QString out = runTool(QStringLiteral("pdfinfo"), {pdf}).out;
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(key) +
                                      QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(out);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QStringList pdfPageSizes(const QString& pdf) {
    const QString out =
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                            QStringLiteral("-l"), QStringLiteral("9999"), pdf})
            .out;
    static const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+(\\S+ x \\S+) pts"),
                                         QRegularExpression::MultilineOption);
    QStringList sizes;
    for (auto it = size.globalMatch(out); it.hasNext();) {
        sizes << it.next().captured(1);
    }
    return sizes;
}

QString expectedPageSize(QSize pixels) {
    const auto points = [](int px) { return QString::number(px * 72.0 / kDpi, 'g', 6); };
    return points(pixels.width()) + QStringLiteral(" x ") + points(pixels.height());
}

QString normalizedText(const QString& text) {
    return text.toLower().simplified();
}

} // namespace ocrtest
