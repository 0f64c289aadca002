/*
 * Renders the synthetic A4 pages the benchmarks feed to the coders and editors, plus two measuring
 * helpers. Both page makers paint the same letter-like text through drawLetter, whose generator is
 * seeded from the variant, so one variant repeats the same words and gaps on every call. The mono
 * page is painted on grey, cut to one bit and passed through the page normaliser. The colour page
 * gets a gradient, a photo block and per-byte noise instead.
 */
#include "BenchPages.h"

#include "pages/PageImage.h"

#include <QFont>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <vector>

namespace bench {

namespace {

// Word pool for the text. Each line draws words from it at random until the line reaches 70
// characters.
const char* const kWords[] = {
    "Sehr", "geehrte",  "Damen",     "und",      "Herren,",      "hiermit", "bestätigen", "wir",
    "den",  "Eingang",  "Ihrer",     "Rechnung", "vom",          "12.",     "März",       "über",
    "EUR",  "1.234,56", "Lieferung", "Nr.",      "4711",         "Bitte",   "prüfen",     "Sie",
    "die",  "Angaben",  "genau.",    "Mit",      "freundlichen", "Grüßen",  "Anlage:",    "Kopie",
};

void drawLetter(QPainter& painter, int width, int height, int variant, QColor ink) {
    // The seed depends only on the variant, so equal variants give identical pages and different
    // variants give different text under the same layout rules.
    std::mt19937 random(static_cast<unsigned>(variant) * 7919u + 1u);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42); // about 10 pt at 300 dpi
    painter.setFont(font);
    painter.setPen(ink);
    // Text starts 300 px from the left and top edges. A 4 px rule crosses the top, and lines stop
    // once y passes height - 300, which is 3208 on A4.
    const int margin = 300;
    int y = margin;
    painter.fillRect(margin, y, width - 2 * margin, 4, ink);
    y += 90;
    while (y < height - margin) {
        // Roughly one line in nine gets an extra 60 px above it, which reads as a paragraph break.
        if (random() % 9 == 0) {
            y += 60; // paragraph gap
        }
        QString text;
        // Words are appended until the line has at least 70 characters, so a line can be longer
        // than 70. drawText does not wrap it.
        while (text.size() < 70) {
            text += QString::fromUtf8(kWords[random() % std::size(kWords)]) + u' ';
        }
        painter.drawText(margin, y, text);
        y += 62;
    }
}

} // namespace

QImage textPageMono(int variant) {
    QImage grey(kA4Width, kA4Height, QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    {
        // The painter lives in its own block so painting has ended before the grey image is
        // converted below.
        QPainter painter(&grey);
        drawLetter(painter, kA4Width, kA4Height, variant, Qt::black);
    }
    // ThresholdDither gives a hard cut instead of a dither pattern, so glyphs stay solid runs of
    // black as on a scanned text page.
    QImage mono = grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // 11811 dots per metre is 300 dpi (300 / 0.0254).
    mono.setDotsPerMeterX(11811);
    mono.setDotsPerMeterY(11811);
    return pages::normalizePageImage(mono);
}

QImage textPageColour(int variant) {
    QImage image(kA4Width, kA4Height, QImage::Format_RGB888);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, kA4Width, kA4Height);
        gradient.setColorAt(0, QColor(250, 247, 238));
        gradient.setColorAt(1, QColor(236, 240, 250));
        painter.fillRect(image.rect(), gradient);
        QRadialGradient photo(1700, 800, 400);
        photo.setColorAt(0, QColor(200, 120, 60));
        photo.setColorAt(1, QColor(40, 90, 160));
        painter.fillRect(1300, 450, 800, 700, photo);
        drawLetter(painter, kA4Width, kA4Height, variant, QColor(20, 30, 110));
    }
    // Scanner noise: small random variations make LZW work as on real scans.
    std::mt19937 random(static_cast<unsigned>(variant) + 17u);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x) {
            // Adds -2 to +2 to every byte of the three channels. The clamp keeps 0 and 255 from
            // wrapping round.
            const int value = row[x] + static_cast<int>(random() % 5) - 2;
            row[x] = static_cast<uchar>(std::clamp(value, 0, 255));
        }
    }
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    return image;
}

double peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss counts kilobytes on Linux, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count the upper middle value is taken: four values give index 2. An empty list
    // gives 0.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace bench
