// Walks through the editor in the real main window, as a person would, and saves
// pictures of it: a scanned A4 page opened in the editor with a crop selection, the crop
// committed, the rotate dialog with a turned layer, the curves dialog with a bent curve
// and presets, the page written back with its new thumbnail, the preview window.
//
//   editor_screenshots OUT_FOLDER
//
// Run by scripts/editor-screenshots under Xvfb. Exits 1 when a step did not do what a
// person would see it do (the written page unchanged, a dialog not shown).

#include "common/ClientRoutines.h"
#include "common/UiServices.h"
#include "pages/AcvFormat.h"
#include "pages/EditorController.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"
#include "pages/TImagePreviewFm.h"
#include "pages/TfmRGBKurve.h"
#include "pages/TfmRotateDlg.h"
#include "pages/ThumbnailView.h"
#include "pages/ToneCurveView.h"
#include "shell/TMainFm.h"
#include "widgets/StepTrackBar.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

/// Runs the event loop until `condition` holds or `ms` have passed.
bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

/// A scanned A4 page at 150 dpi: lines of text and a photo block, slightly askew.
QImage scannedPage() {
    QImage page(1240, 1754, QImage::Format_RGB888);
    page.fill(QColor(250, 248, 242));
    QPainter painter(&page);
    painter.rotate(1.2);
    QFont font(QStringLiteral("DejaVu Sans"), 11);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 60));
    painter.drawText(120, 160,
                     QStringLiteral("Tarnholt GmbH · Musterstraße 12 · 12345 Beispielstadt"));
    for (int line = 0; line < 38; ++line) {
        painter.drawText(120, 260 + line * 34,
                         QStringLiteral("Sehr geehrte Damen und Herren, Zeile %1 des Briefes "
                                        "über die Prüfung der Unterlagen.")
                             .arg(line + 1));
    }
    QLinearGradient photo(760, 1500, 1100, 1700);
    photo.setColorAt(0, QColor(40, 110, 170));
    photo.setColorAt(1, QColor(230, 180, 90));
    painter.fillRect(QRect(760, 1480, 340, 200), photo);
    return page;
}

void writePreset(const QString& name, pages::CurvePoint point) {
    pages::ToneCurves curves;
    curves.addPoint(pages::ToneCurves::Rgb, point);
    QFile file(common::CurveFolder() + QLatin1Char('/') + name + QStringLiteral(".acv"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(pages::writeAcv(curves));
    }
}

/// Reports a step that did not do what a person would see it do.
bool check(bool condition, const char* step) {
    if (!condition) {
        std::printf("step failed: %s\n", step);
    }
    return condition;
}

bool save(QWidget* widget, const QString& path) {
    QCoreApplication::processEvents();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

/// Triggers `action` once the window's enable rules have run, as they do before the
/// user can click.
void trigger(shell::TMainFm& window, QAction* action) {
    window.UpdateActions();
    action->trigger();
}

void mouse(QWidget* widget, QEvent::Type type, QPointF pos) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_screenshots OUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    writePreset(QStringLiteral("Aufhellen"), {96, 150});
    writePreset(QStringLiteral("Kontrast"), {64, 40});
    writePreset(QStringLiteral("Über-Belichtung"), {128, 200});
    shell::TMainFm window;
    common::RecordingUiServices ui; // a scripted person: answers Yes
    window.SetUiServices(&ui);
    window.EditorCtl().CreateDialogs();
    window.show();
    bool ok = check(waitFor([&] { return window.isVisible(); }), "window shown");

    // A scanned page arrives and is opened in the editor.
    pages::TIOParams params;
    params.DpiX = params.DpiY = 150;
    const pages::PageRef page = std::make_shared<pages::Page>(scannedPage(), params);
    window.Pages->insertAcquiredPage(0, page);
    trigger(window, window.acEditImage);
    ok = check(window.cxPageControl->currentWidget() == window.ImageTab, "edit") && ok;
    auto* view = static_cast<pages::ImageEditorView*>(window.ImageEnView1);

    // Crop mode with a selection, as dragged with the mouse; Enter crops.
    trigger(window, window.acCrop);
    const QRect selection(60, 80, 1120, 1560);
    mouse(view->viewport(), QEvent::MouseButtonPress, view->toViewport(selection.topLeft()));
    mouse(view->viewport(), QEvent::MouseMove, view->toViewport(QPointF(600, 800)));
    mouse(view->viewport(), QEvent::MouseMove, view->toViewport(selection.bottomRight()));
    mouse(view->viewport(), QEvent::MouseButtonRelease, view->toViewport(selection.bottomRight()));
    ok = save(&window, out + "/editor-crop-selection.png") && ok;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    ok = check(std::abs(window.EditorCtl().editor().image().width() - 1120) <= 2, "crop") && ok;

    // Free rotation: the layer turned by -1.2 degrees against the guide lines.
    pages::TfmRotateDlg* rotate = window.EditorCtl().fmRotateDlg();
    QTimer::singleShot(0, rotate, [&] {
        rotate->cxTrackBar1->slider()->setValue(-12);
        waitFor([&] { return rotate->isVisible(); });
        ok = save(rotate, out + "/rotate-dialog.png") && ok;
        rotate->btnOk->click();
    });
    trigger(window, window.acRotateDlg);

    // Curves: a bent composite curve, the presets listed.
    pages::TfmRGBKurve* curves = window.EditorCtl().fmRGBKurve();
    QTimer::singleShot(0, curves, [&] {
        pages::ToneCurveView* curve = curves->IEColorCurve1;
        mouse(curve, QEvent::MouseButtonPress, curve->toWidget({100, 100}));
        mouse(curve, QEvent::MouseMove, curve->toWidget({100, 140}));
        mouse(curve, QEvent::MouseButtonRelease, curve->toWidget({100, 140}));
        waitFor([&] { return curves->isVisible(); });
        ok = save(curves, out + "/curves-dialog.png") && ok;
        curves->btnOk->click();
    });
    trigger(window, window.acGradation);
    ok = check(window.EditorCtl().editor().stepCount() == 3, "three steps") && ok;

    // "Original überschreiben": the page in the list changes, its thumbnail follows.
    const quint64 serial = page->imageSerial();
    trigger(window, window.acBack);
    ok = check(window.cxPageControl->currentWidget() == window.ScanTab &&
                   page->imageSerial() != serial && page->size().width() < 1240,
               "written back") &&
         ok;
    // The new thumbnail is made in the background; wait until the list shows it.
    auto* list = static_cast<pages::ThumbnailView*>(window.ImageEnMView);
    ok = check(waitFor([&] { return !list->thumbnails().thumbnail(page).image.isNull(); }),
               "new thumbnail") &&
         ok;
    QCoreApplication::processEvents();
    ok = save(&window, out + "/editor-written-back.png") && ok;

    // The preview window on the written page.
    trigger(window, window.acPreview);
    pages::TImagePreviewFm* preview = window.EditorCtl().ImagePreviewFm();
    ok = check(waitFor([&] { return preview->isVisible(); }), "preview") && ok;
    ok = save(preview, out + "/preview-window.png") && ok;
    preview->close();
    std::printf("walk-through %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
