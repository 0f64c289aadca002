// Helper of bench/pdf_import_bench.sh.
//
//   bench_pdf_import vector N OUT.pdf
//       draws N A4 pages of text and lines with Qt's QPdfWriter (DejaVu Sans 10 pt, a
//       table of ruled lines, a framed box): vector pages, as office programs write them.

#include "BenchArguments.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

const char* const kWords[] = {"Angebot",   "Lieferung", "Rechnung", "Betrag",  "Menge",
                              "Artikel",   "Preis",     "gesamt",   "Termin",  "Kunde",
                              "Anschrift", "Straße",    "Größe",    "Prüfung", "Zahlung"};

void drawPage(QPainter& painter, const QRectF& page, int number) {
    std::mt19937 random(static_cast<unsigned>(number) * 104729u + 3u);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    painter.setFont(font);
    const double margin = 56;
    double y = margin;
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawRect(QRectF(margin, y, page.width() - 2 * margin, 60));
    painter.drawText(QRectF(margin + 8, y + 8, 300, 20), QStringLiteral("Seite %1").arg(number));
    y += 90;
    painter.setPen(QPen(Qt::black, 0.5));
    for (int row = 0; row < 12; ++row, y += 18) {
        painter.drawLine(QPointF(margin, y), QPointF(page.width() - margin, y));
        for (int col = 0; col < 4; ++col) {
            painter.drawText(QPointF(margin + 4 + col * 120, y + 13),
                             QString::fromUtf8(kWords[random() % std::size(kWords)]));
        }
    }
    y += 30;
    while (y < page.height() - margin) {
        QString line;
        // Words are added until the line reaches at least 80 characters, so the last word may
        // overshoot.
        while (line.size() < 80) {
            line += QString::fromUtf8(kWords[random() % std::size(kWords)]) + u' ';
        }
        painter.drawText(QPointF(margin, y), line);
        y += 14;
    }
}

// At resolution 72, one painter unit is one point, so 595 × 842 is the A4 page in points. Returns
// false if painting cannot begin, or the result of `end()`.
bool writeVectorPdf(int count, const char* path) {
    QPdfWriter writer(QString::fromLocal8Bit(path));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    const QRectF page(0, 0, 595, 842);
    for (int i = 1; i <= count; ++i) {
        // Starting a new page only from the second page on avoids a blank first page.
        if (i > 1) {
            writer.newPage();
        }
        drawPage(painter, page, i);
    }
    return painter.end();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "vector") == 0) {
        // A page count below 1, or one that is not a number (atoi gives 0), becomes one page. Exit
        // codes: 0 on success, 1 on a failed write, 2 on wrong usage.
        return writeVectorPdf(std::max(1, std::atoi(argv[2])), argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_pdf_import vector N OUT.pdf\n");
    return 2;
}
