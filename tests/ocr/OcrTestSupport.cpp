/*
 * Shared helpers for the OCR tests. They render known text pages into page-form images, write them
 * as a multi-page TIFF, run the external PDF tools (qpdf, pdftotext, pdfinfo) and parse their
 * output, score recognised text against the truth, and watch helper processes through /proc and
 * pidfds. renderTextPage tags each image with kDpi, writeDirectory stores the same value as TIFF
 * resolution, and expectedPageSize turns pixels back into points with it, so the page-size checks
 * line up only while these three agree. All tool calls go through runTool. The TIFF writers fail
 * the calling test through gtest assertions instead of returning an error.
 */
#include "OcrTestSupport.h"

#include "pages/PageImage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ocrtest {

namespace {

// Resolution of every test page, used for the image metadata, the TIFF resolution tags and the
// pixel-to-point conversion.
constexpr int kDpi = 300;
// 300 × 39.3700787 + 0.5 = 11811.52, which truncates to 11811 dots per meter as Qt stores it.
constexpr double kInchesPerMeter = 39.3700787;

// Deleter for the unique_ptr in writeTiff, so TIFFClose runs and finishes the file even when an
// ASSERT inside the loop returns early.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Writes one image as one TIFF directory (one page): tags first, then every scan line, then
// TIFFWriteDirectory closes the page so the next call starts a new one. Only Format_Mono counts as
// bilevel; any other image is written as 8-bit RGB and must hold three bytes per pixel
// (Format_RGB888), as renderTextPage's colour pages do.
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
    // One strip holds the whole image, so the rows need no strip bookkeeping.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height()));
    // Page-form bilevel rows have 0 for black; white-is-zero wants 1 for black.
    QImage rows = image;
    if (bilevel) {
        rows.invertPixels();
    }
    // Bytes per row without Qt's scan-line padding: a 1300-pixel bilevel row packs into (1300 + 7)
    // / 8 = 163 bytes, an 1100-pixel colour row into 3300.
    const qsizetype rowBytes = bilevel ? (image.width() + 7) / 8 : qsizetype(image.width()) * 3;
    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < rows.height(); ++y) {
        // Copied into a writable buffer because TIFFWriteScanline takes a non-const pointer while
        // constScanLine is read-only.
        std::memcpy(line.data(), rows.constScanLine(y), line.size());
        // Rows go in increasing order, as scan-line writing requires; sample 0 because the samples
        // are contiguous.
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
}

} // namespace

// Two bilevel pages with umlauts and ß around one colour page, each a different size. Index 1 is
// the colour page that the save-flow tests use.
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

// Draws on an RGB888 canvas. Colour pages are returned as drawn; bilevel pages are thresholded to
// Format_Mono and passed through normalizePageImage so they have the page form the rest of the
// program uses.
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
        // Baselines at 110 and 220 pixels for a 50-pixel font, so both lines fit even the
        // 380-pixel-high page.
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
    // QFile::encodeName gives the path in the file system's 8-bit encoding, which TIFFOpen takes
    // as a C string.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(QFile::encodeName(path).constData(), "w"));
    ASSERT_TRUE(tif) << path.toStdString();
    for (const QImage& image : images) {
        writeDirectory(tif.get(), image);
    }
}

// Waits up to timeoutMs. On timeout the process is killed and reaped, only err is set, and
// exitCode stays -1. A program that cannot start takes the same path, because waitForFinished then
// returns false. A crash also maps to -1, so callers that check for 0 see a failure.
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
    // Passes only on exit code 0; a warning exit or a missing qpdf counts as a failure.
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode == 0;
}

QString pdfText(const QString& pdf, int page) {
    // In the order the text layer holds it: without -raw pdftotext regroups words by
    // their baselines, which Tesseract's renderer fits word by word, so a short word
    // can move behind the rest of its line.
    QStringList args{QStringLiteral("-raw")};
    // A positive page sets the first and last page (-f, -l) to the same number; 0 keeps the whole
    // file. The trailing "-" sends the text to standard output.
    if (page > 0) {
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    }
    args << pdf << QStringLiteral("-");
    return runTool(QStringLiteral("pdftotext"), args).out;
}

// Takes the first line that starts with the escaped key and a colon, so characters such as '.' in
// a key match literally. A missing key and an empty value both give an empty string.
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
    // Asking for pages 1 to 9999 makes pdfinfo print one size line per page. The captures keep the
    // text of each "W x H" part exactly as pdfinfo printed it.
    static const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+(\\S+ x \\S+) pts"),
                                         QRegularExpression::MultilineOption);
    QStringList sizes;
    for (auto it = size.globalMatch(out); it.hasNext();) {
        sizes << it.next().captured(1);
    }
    return sizes;
}

// "312 x 100.8" splits into 312 and 100.8. Any page count other than one, or any other format,
// gives a default, invalid QSizeF.
QSizeF onePageSize(const QString& pdf) {
    const QStringList sizes = pdfPageSizes(pdf);
    const QStringList parts =
        sizes.size() == 1 ? sizes.front().split(QStringLiteral(" x ")) : QStringList();
    return parts.size() == 2 ? QSizeF(parts[0].toDouble(), parts[1].toDouble()) : QSizeF();
}

// Points are pixels × 72 / 300, printed with up to six significant digits: 1300 × 420 pixels gives
// "312 x 100.8".
QString expectedPageSize(QSize pixels) {
    const auto points = [](int px) { return QString::number(px * 72.0 / kDpi, 'g', 6); };
    return points(pixels.width()) + QStringLiteral(" x ") + points(pixels.height());
}

QString normalizedText(const QString& text) {
    return text.toLower().simplified();
}

// Two-row dynamic programming: previous holds the distances from a's first i-1 characters to every
// prefix of b, current is filled from it, and the swap makes it the next previous. An empty a
// returns b's length from the first row. Example: "kitten" to "sitting" is 3.
std::size_t editDistance(const QString& a, const QString& b) {
    std::vector<std::size_t> previous(std::size_t(b.size()) + 1);
    std::vector<std::size_t> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = j;
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = std::size_t(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Divides by the truth's length, or by 1 when the truth is empty. Example: "Quick brown fox" (15)
// read as "Quick brovvn fox" is 2 edits, giving a rate of about 13.3.
double characterErrorRate(const QString& truth, const QString& recognised) {
    const QString expected = truth.simplified();
    return 100.0 * double(editDistance(expected, recognised.simplified())) /
           double(std::max<qsizetype>(expected.size(), 1));
}

namespace {

/// Fields of /proc/PID/stat after the program name: state, parent id.
bool readStat(qint64 pid, char& state, qint64& parent, QString& name) {
    // The name is cut out between the first '(' and the last ')', because a program name can
    // itself contain blanks or parentheses. The fields after ") " are then split at blanks: state
    // first, then parent id.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray stat = file.readAll();
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open) {
        return false;
    }
    name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) {
        return false;
    }
    state = fields[0].at(0);
    parent = fields[1].toLongLong();
    return true;
}

} // namespace

// Scans every numeric /proc entry. The kernel keeps only the first 15 characters of a program name
// in stat, so name is cut the same way before comparing. Entries that end during the scan fail
// readStat and are skipped.
QList<qint64> childProcesses(qint64 parent, const QString& name) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        char state = 0;
        qint64 ppid = 0;
        QString program;
        if (isPid && readStat(pid, state, ppid, program) && ppid == parent && state != 'Z' &&
            program == name.left(15)) {
            children << pid;
        }
    }
    return children;
}

// True when the pidfd becomes readable within timeoutMs. A timeout or a poll error gives false. If
// pidfd_open fails with ESRCH the process no longer exists and counts as ended; any other failure
// returns false.
bool waitForProcessEnd(qint64 pid, int timeoutMs) {
    // A pidfd becomes readable when the process ends, also for a process that is not
    // our child and whatever reaps it.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        return errno == ESRCH; // already gone
    }
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, timeoutMs);
    ::close(fd);
    return ready == 1;
}

} // namespace ocrtest
