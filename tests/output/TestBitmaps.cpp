/*
 * Builds the packed 1-bit test pictures declared in the header. Most generators start from a blank
 * buffer and set single pixels through setBlack by their index in reading order. noise sets bits
 * byte by byte instead, and allBlack fills whole bytes. textPage draws real text with Qt into a
 * grey image and thresholds it. toPageImage turns any of these bitmaps into the page image form by
 * inverting every byte, because the two forms use opposite bit senses.
 */
#include "TestBitmaps.h"

#include "pages/PageImage.h"

#include <QFont>
#include <QPainter>

#include <random>

namespace testbitmaps {

namespace {

// The fill value goes into every byte, pad bits included, so 0xff also makes the bits past the
// width black.
Bitmap blank(int width, int height, std::uint8_t fill) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rows.assign(std::size_t(bitmap.stride()) * height, fill);
    return bitmap;
}

// Splits a reading-order index into row and column. For width 10, index 13 is row 1, column 3,
// which lands in byte 2 of the 2-byte stride with mask 0x10. The index counts pixels of the width,
// not the stride, so pad bits are never set here.
void setBlack(Bitmap& bitmap, long long index) {
    const long long y = index / bitmap.width;
    const long long x = index % bitmap.width;
    bitmap.rows[std::size_t(y) * bitmap.stride() + std::size_t(x / 8)] |=
        static_cast<std::uint8_t>(0x80 >> (x % 8));
}

const char* const kWords[] = {
    "Sehr",      "geehrte", "Damen",   "und",      "Herren,",  "hiermit",   "bestätigen",
    "wir",       "den",     "Eingang", "Ihrer",    "Rechnung", "vom",       "12.",
    "März",      "über",    "EUR",     "1.234,56", "für",      "Lieferung", "Nr.",
    "4711-0815", "Bitte",   "prüfen",  "Sie",      "die",      "Angaben",   "genau.",
};

} // namespace

Bitmap allWhite(int width, int height) {
    return blank(width, height, 0x00);
}

Bitmap allBlack(int width, int height) {
    return blank(width, height, 0xff);
}

Bitmap noise(int width, int height, int blackPercent, unsigned seed) {
    Bitmap bitmap = blank(width, height, 0);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    for (auto& byte : bitmap.rows) {
        for (int bit = 0; bit < 8; ++bit) {
            if (percent(random) < blackPercent) {
                byte |= static_cast<std::uint8_t>(0x80 >> bit);
            }
        }
    }
    return bitmap;
}

Bitmap alternatingPixels(int width, int height) {
    Bitmap bitmap = blank(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = y % 2; x < width; x += 2) {
            setBlack(bitmap, (long long)y * width + x);
        }
    }
    return bitmap;
}

// Each run length appears once white and once black, so the pixels needed are twice 0 + 1 + ... +
// longest, and the height rounds that up to whole rows. For longest 3 and width 5 that is 12
// pixels in 3 rows, with black at indexes 1, 4 to 5 and 9 to 11.
Bitmap runLadder(int width, int longest) {
    long long total = 0;
    for (int run = 0; run <= longest; ++run) {
        total += 2 * run;
    }
    const int height = static_cast<int>((total + width - 1) / width);
    Bitmap bitmap = blank(width, height, 0);
    long long position = 0;
    for (int run = 0; run <= longest; ++run) {
        // White runs are only skipped over, since blank already cleared every pixel.
        position += run; // white run
        for (int i = 0; i < run; ++i) {
            setBlack(bitmap, position++);
        }
    }
    return bitmap;
}

Bitmap longRuns(int width, int height) {
    Bitmap bitmap = blank(width, height, 0);
    for (int y = 0; y < height; ++y) {
        // Each row starts between 2561 and 2960 and is at least 2561 pixels long; the loop below
        // clips the run at the width.
        const int start = 2561 + (y * 97) % 400;
        const int length = 2561 + (y * 131) % (width - start - 2561 + 1);
        for (int x = start; x < start + length && x < width; ++x) {
            setBlack(bitmap, (long long)y * width + x);
        }
    }
    return bitmap;
}

Bitmap textPage(int width, int height, unsigned seed) {
    QImage grey(width, height, QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    {
        QPainter painter(&grey);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        // For the 1240-pixel width used by the command test, this gives 20-pixel text, 30-pixel
        // line spacing and a 103-pixel margin.
        font.setPixelSize(std::max(8, width / 60));
        painter.setFont(font);
        std::mt19937 random(seed);
        const int line = font.pixelSize() * 3 / 2;
        const int margin = width / 12;
        int y = margin;
        // A solid rule across the text width, at least 2 pixels thick, drawn above the first text
        // line.
        painter.fillRect(margin, y, width - 2 * margin, std::max(2, width / 800), Qt::black);
        y += line;
        while (y < height - margin) {
            QString text;
            // Adds seeded random words until the line holds at least 80 characters, so the same
            // seed always gives the same page.
            while (text.size() < 80) {
                text += QString::fromUtf8(kWords[random() % std::size(kWords)]) + u' ';
            }
            painter.drawText(margin, y, text);
            y += line;
        }
    }
    Bitmap bitmap = blank(width, height, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* source = grey.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Grey values below 128 count as black, which splits the antialiased glyph edges at
            // the midpoint.
            if (source[x] < 128) {
                setBlack(bitmap, (long long)y * width + x);
            }
        }
    }
    return bitmap;
}

QImage toPageImage(const Bitmap& bitmap) {
    QImage image = pages::newBilevelImage(bitmap.width, bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        uchar* target = image.scanLine(y);
        for (int i = 0; i < bitmap.stride(); ++i) {
            // Inverts whole bytes across the stride, pad bits included, turning 1 = black into 0 =
            // black.
            target[i] = static_cast<uchar>(~bitmap.row(y)[i]);
        }
    }
    return image;
}

} // namespace testbitmaps
