// Takes the screenshot docs/screenshots/print-dialog.png (scripts/print-screenshot runs
// it under Xvfb): the print dialog over three pages (a 1-bit letter, a grey and a colour
// page, A4 at 300 dpi), half-inch margins, once the preview has drawn its sheet.
//
//   print_dialog_shot OUT.png

#include "output/PrintPreviewDialog.h"
#include "output/PrintPreviewView.h"
#include "pages/PageImage.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Paints a synthetic letter page of 2480 x 3508 pixels (A4 at 300 dpi): a rule, a heading and 38
// lines of text in `ink` on `paper`. For the 1-bit form it paints in 8-bit grey, then converts to
// Mono and normalizes the result.
QImage letter(QImage::Format format, QColor ink, QColor paper) {
    QImage image(2480, 3508, format == QImage::Format_Mono ? QImage::Format_Grayscale8 : format);
    image.fill(paper);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(60);
    painter.setFont(font);
    painter.setPen(ink);
    painter.fillRect(300, 300, 1880, 8, ink);
    painter.drawText(300, 450, QStringLiteral("Tarnholt GmbH · Rechnung Nr. 4711"));
    for (int line = 0; line < 38; ++line) {
        painter.drawText(
            300, 650 + line * 70,
            QStringLiteral("wir bestätigen den Eingang Ihrer Lieferung vom 12. März."));
    }
    painter.end();
    // A 1-bit page is thresholded only after painting, so the text is first drawn with grey
    // levels.
    if (format == QImage::Format_Mono) {
        return pages::normalizePageImage(image.convertToFormat(QImage::Format_Mono));
    }
    return image;
}

// The 300 dpi in both axes gives each image its physical size, which the preview uses to lay it
// out.
pages::PageRef page(const QImage& image) {
    pages::TIOParams params;
    params.DpiX = params.DpiY = 300;
    return std::make_shared<pages::Page>(image, params);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exit code 2 means wrong usage; 1 means no screenshot was saved.
    if (argc != 2) {
        std::fprintf(stderr, "usage: print_dialog_shot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // A4 paper, so the preview sheets have the A4 shape.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const pages::PageSequence pages{
        page(letter(QImage::Format_Mono, Qt::black, Qt::white)),
        page(letter(QImage::Format_Grayscale8, QColor(60, 60, 60), QColor(235, 235, 235))),
        page(letter(QImage::Format_RGB888, QColor(20, 30, 110), QColor(250, 245, 232)))};
    // Half-inch margins on all four sides; the dialog gets no settings store here.
    output::PrintPreviewDialog dialog(printer, pages, {0.5, 0.5, 0.5, 0.5});
    // A fixed size at the screen origin makes every screenshot the same and keeps the frame at
    // known screen coordinates.
    dialog.resize(900, 680);
    dialog.move(0, 0);
    int result = 1;
    QObject::connect(dialog.preview(), &output::PrintPreviewView::previewComplete, &dialog, [&] {
        // Let the window system show the painted frame before it is grabbed.
        QTimer::singleShot(500, &dialog, [&] {
            const QRect frame = dialog.frameGeometry();
            // Window id 0 grabs from the whole screen, so the frame rectangle, decorations
            // included, is taken in screen coordinates.
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                0, frame.x(), frame.y(), frame.width(), frame.height());
            // Result 0 only if the file was written. The reject then ends exec.
            result = shot.save(out) ? 0 : 1;
            dialog.reject();
        });
    });
    // If the preview never reports completion, this 30-second fallback closes the dialog and
    // result stays 1.
    QTimer::singleShot(30000, &dialog, &QDialog::reject);
    dialog.exec();
    if (result != 0) {
        std::fprintf(stderr, "no screenshot taken\n");
    }
    return result;
}
