/*
 * Drives the image page: it takes the current list page into an ImageEditor, shows the editor's
 * image in the view, runs the edit actions and writes the result back into the list. Heavy steps
 * (preparing the entry, converting back, free rotation) go through runLong. runLong sets m_busy,
 * shows a wait cursor and feeds the progress bar while the task runner spreads rows over the pool,
 * and most actions return early while m_busy is set. The curves dialog reaches the editor through
 * a CurvesTarget that previews into the view. Crop mode is kept in step between the acCrop action
 * and the view, and modal dialogs run inside a JobGuard::ModalScope.
 */
#include "pages/EditorController.h"

#include "common/TaskRunner.h"
#include "common/UiServices.h"
#include "pages/EditorTexts.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"
#include "pages/TImagePreviewFm.h"
#include "pages/TfmRGBKurve.h"
#include "pages/TfmRotateDlg.h"

#include <QAction>
#include <QGuiApplication>
#include <QProgressBar>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace pages {

namespace {

constexpr int kRowsPerPiece = 64;
constexpr int kMaxPieces = 64;

/// Rows spread over the task runner's pool (both cores); `done` receives the share of
/// rows finished so far, 0..100.
RowBands poolBands(std::function<void(int percent)> done = {}) {
    return [done = std::move(done)](int rows, const RowWork& work) {
        // The rows are cut into one piece per 64 rows, at least 1 and at most 64. For example,
        // 1000 rows give 15 pieces, 40 rows give 1 and 5000 rows give 64.
        const int pieces = std::clamp(rows / kRowsPerPiece, 1, kMaxPieces);
        std::atomic<int> finished{0};
        common::parallelFor(pieces, [&](int i) {
            // Bounds are computed in 64 bits so rows times i cannot overflow. Piece i ends where
            // piece i+1 starts and the last piece ends at rows, so the pieces cover every row
            // once.
            const int first = int(qint64(rows) * i / pieces);
            const int last = int(qint64(rows) * (i + 1) / pieces);
            work(first, last);
            // The atomic += returns the new shared total, so each report is the share of all rows
            // finished so far, not the share of this piece. With 1000 rows in 15 pieces, the first
            // piece to finish reports 6 and the last reports 100.
            const int total = finished += last - first;
            if (done) {
                done(int(qint64(total) * 100 / rows));
            }
        });
    };
}

} // namespace

/// The curves dialog's target: the editor's image, shown in the view.
class EditorController::CurvesTarget : public pages::CurvesTarget {
public:
    CurvesTarget(ImageEditor& editor, ImageEditorView* view) : m_editor(editor), m_view(view) {}
    QImage curvesSource() const override { return m_editor.image(); }
    // The editor's image is rebuilt from the channel tables over the pool, with no progress
    // report. Then it is pushed into the view, if there is one.
    void previewCurves(const ToneCurves& curves) override {
        m_editor.previewCurves(curves.channelTables(), poolBands());
        if (m_view) {
            m_view->updateImage(m_editor.image());
        }
    }

private:
    ImageEditor& m_editor;
    ImageEditorView* m_view;
};

EditorController::EditorController(const gui::WindowContext& context, Parts parts, QObject* parent)
    : QObject(parent), m_context(context), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("EditorController"));
    if (ImageEditorView* view = m_parts.ImageEnView1) {
        // The view gets pool bands for its own row work. A committed crop goes to commitCrop, and
        // a cancelled one only leaves crop mode.
        view->setRowBands(poolBands());
        connect(view, &ImageEditorView::cropCommitted, this, &EditorController::commitCrop);
        connect(view, &ImageEditorView::cropCancelled, this, [this] { setCropMode(false); });
    }
}

EditorController::~EditorController() = default;

QWidget* EditorController::CreateImageEditor(QWidget* parent) {
    return new ImageEditorView(parent);
}

void EditorController::CreateDialogs() {
    m_curves = new TfmRGBKurve(m_context.ui, m_context.window);
    // The curve folder callback is optional; without it FormCreate gets an empty string.
    m_curves->FormCreate(m_parts.curveFolder ? m_parts.curveFolder() : QString());
    m_rotate = new TfmRotateDlg(m_context.window);
    m_preview = new TImagePreviewFm(m_context.window);
}

TfmRGBKurve* EditorController::fmRGBKurve() const {
    return m_curves;
}

TfmRotateDlg* EditorController::fmRotateDlg() const {
    return m_rotate;
}

TImagePreviewFm* EditorController::ImagePreviewFm() const {
    return m_preview;
}

bool EditorController::previewOpen() const {
    return m_preview && m_preview->PreviewActive;
}

bool EditorController::runLong(const std::function<void(const RowBands& bands)>& work) {
    m_busy = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QProgressBar* bar = m_parts.dxBarProgressItem1;
    // An EditError from the work is kept here instead of crossing runBlocking. It is shown only
    // after the cursor is restored and m_busy is cleared.
    std::optional<EditError> refused;
    common::BlockingOptions options;
    options.progress = [bar](int percent) {
        if (bar) {
            bar->setValue(percent);
        }
    };
    const common::TaskEnd end = common::runBlocking(
        [&](common::TaskContext& task) {
            try {
                work(poolBands([&task](int percent) { task.reportProgress(percent); }));
            } catch (const EditError& error) {
                refused = error;
            }
        },
        options);
    // The bar goes back to 0 once the work has ended.
    if (bar) {
        bar->setValue(0);
    }
    QGuiApplication::restoreOverrideCursor();
    m_busy = false;
    if (refused) {
        showFailure(*refused);
        return false;
    }
    // Here a failure other than EditError is shown with the exception's own text, and any status
    // other than Finished returns false without a message.
    if (end.status == common::TaskStatus::Failed) {
        m_context.ui.showError(QString::fromStdString(end.error->what()));
        return false;
    }
    return end.status == common::TaskStatus::Finished;
}

void EditorController::showFailure(const EditError& error) {
    m_context.ui.showError(EditorTexts::failure(error.failure()));
}

void EditorController::showImage() {
    ImageEditorView* view = m_parts.ImageEnView1;
    if (!view) {
        return;
    }
    // When the view already holds a non-null image of the same size, only the pixels are replaced;
    // otherwise setImage also passes the ruler resolution.
    if (view->image().size() == m_editor.image().size() && !view->image().isNull()) {
        view->updateImage(m_editor.image());
        return;
    }
    // The rulers measure the page: its resolution, or the panel's for pages without one.
    double dpiX = 0;
    double dpiY = 0;
    if (m_editor.page()) {
        dpiX = m_editor.page()->params().DpiX;
        dpiY = m_editor.page()->params().DpiY;
        // An odd count of quarter turns swaps the axes. A page at 300 x 600 dpi turned once gets
        // 600 for x and 300 for y.
        if (m_editor.netQuarterTurns() % 2 == 1) {
            std::swap(dpiX, dpiY);
        }
    }
    // A resolution of 0 or less falls back to the panel's value, and to 300 when there is no
    // fallbackDpi callback.
    const double fallback = m_parts.fallbackDpi ? m_parts.fallbackDpi() : 300;
    view->setImage(m_editor.image(), dpiX > 0 ? dpiX : fallback, dpiY > 0 ? dpiY : fallback);
}

void EditorController::acEditImageExecute() {
    // On the image page Ctrl+E would replace the edited image and its steps unasked.
    if (m_busy || (m_parts.imagePageActive && m_parts.imagePageActive())) {
        return;
    }
    PageList& list = m_context.pages;
    const int row = list.currentRow();
    if (row < 0) {
        return;
    }
    // Only the current row stays selected. If runLong fails, the editor and the shown page stay as
    // they were.
    list.selectRows({row});
    const PageRef page = list.page(row);
    EditorEntry entry;
    if (!runLong([&](const RowBands& bands) { entry = prepareEditorEntry(page, bands); })) {
        return;
    }
    m_editor.open(std::move(entry));
    if (m_parts.is24BitColor) {
        *m_parts.is24BitColor = true; // the working copy is always 24-bit colour
    }
    if (m_parts.is8BitColor) {
        *m_parts.is8BitColor = m_editor.depth() == EditDepth::Grey8;
    }
    if (m_parts.is1BitColor) {
        *m_parts.is1BitColor = m_editor.depth() == EditDepth::Bilevel1;
    }
    if (m_parts.showImagePage) {
        m_parts.showImagePage(true);
    }
    if (ImageEditorView* view = m_parts.ImageEnView1) {
        view->clear();
        showImage();
        view->setFocus();
    }
}

void EditorController::setCropMode(bool on) {
    // The action's check state is synced even when there is no view. The early return keeps a
    // second call from overwriting OldCursor with the crop cursor.
    if (m_parts.acCrop && m_parts.acCrop->isChecked() != on) {
        m_parts.acCrop->setChecked(on);
    }
    ImageEditorView* view = m_parts.ImageEnView1;
    if (!view || view->cropMode() == on) {
        return;
    }
    // The cursor is saved before the view switches, and it is put back after the view leaves crop
    // mode.
    if (on && m_parts.OldCursor) {
        *m_parts.OldCursor = view->viewport()->cursor().shape();
    }
    view->setCropMode(on);
    if (!on && m_parts.OldCursor) {
        view->viewport()->setCursor(*m_parts.OldCursor);
    }
}

void EditorController::acCropExecute() {
    // When busy or with no editor open, crop mode is forced off, so the action cannot stay
    // checked.
    if (m_busy || !m_editor.isOpen()) {
        setCropMode(false);
        return;
    }
    // The action's check state is taken as the wanted mode. Without the action, the view's current
    // mode is toggled.
    setCropMode(m_parts.acCrop ? m_parts.acCrop->isChecked()
                               : !(m_parts.ImageEnView1 && m_parts.ImageEnView1->cropMode()));
}

void EditorController::commitCrop(const QRect& selection) {
    if (m_busy || !m_editor.isOpen()) {
        return;
    }
    try {
        m_editor.crop(selection);
    } catch (const EditError& error) {
        showFailure(error);
    }
    // Even when the crop is refused, crop mode ends and the view is refreshed.
    setCropMode(false);
    showImage();
}

// Shared end of editing for Back and Cancel. It leaves crop mode, closes the editor, clears the
// view and switches to the scan page.
void EditorController::leave() {
    setCropMode(false);
    m_editor.close();
    if (m_parts.ImageEnView1) {
        m_parts.ImageEnView1->clear();
    }
    if (m_parts.showImagePage) {
        m_parts.showImagePage(false);
    }
}

void EditorController::acBackExecute(int tag) {
    if (m_busy) {
        return;
    }
    setCropMode(false);
    if (!m_editor.isOpen()) {
        leave();
        return;
    }
    // Writing into the list: not while a save, print, load or scan reads or changes it.
    const gui::JobGuard::JobHandle job = m_context.guard.tryBegin(gui::JobKind::Edit);
    if (!job) {
        return;
    }
    // The work reads these local copies on the pool threads rather than the editor.
    const QImage image = m_editor.image();
    const EditDepth depth = m_editor.depth();
    QImage pageImage;
    // If the conversion fails, nothing is written and the editor stays open.
    if (!runLong(
            [&](const RowBands& bands) { pageImage = fromEditorImage(image, depth, bands); })) {
        return;
    }
    const WriteBackResult result = m_editor.writeBack(m_context.pages, tag, pageImage);
    if (result.appendedInstead) {
        m_context.ui.showStatus(EditorTexts::appendedInstead());
    }
    leave();
}

// Leaves without writing back, but only when no long step runs.
void EditorController::acPaintAbbrechenExecute() {
    if (!m_busy) {
        leave();
    }
}

void EditorController::acZoom100Execute() {
    if (m_parts.ImageEnView1) {
        m_parts.ImageEnView1->zoom100();
    }
}

void EditorController::acZoomFitExecute() {
    if (m_parts.ImageEnView1) {
        m_parts.ImageEnView1->zoom100();
        m_parts.ImageEnView1->zoomToFit();
    }
}

void EditorController::acUndoExecute() {
    if (m_busy) {
        return;
    }
    try {
        // undo reports whether anything changed, and the view is refreshed only then.
        if (m_editor.undo()) {
            showImage();
        }
    } catch (const EditError& error) {
        showFailure(error);
    }
}

void EditorController::acUndoUpdate() {
    if (m_parts.acUndo) {
        // Undo is off during a long step even when there are steps to undo.
        m_parts.acUndo->setEnabled(m_editor.canUndo() && !m_busy);
    }
}

void EditorController::RotatePages(int angle) {
    if (m_busy || !m_editor.isOpen()) {
        return;
    }
    try {
        m_editor.turn(angle);
    } catch (const EditError& error) {
        showFailure(error);
        return;
    }
    showImage(); // a selection no longer fits: it goes; crop mode stays
}

void EditorController::acGradationExecute() {
    if (m_busy || !m_editor.isOpen() || !m_curves) {
        return;
    }
    setCropMode(false);
    try {
        // The curves session is opened before the dialog. Every result other than kResultOk
        // cancels it, and the view is refreshed either way.
        m_editor.beginCurves();
    } catch (const EditError& error) {
        showFailure(error);
        return;
    }
    // The target lives on the stack for exactly the ShowEx call.
    CurvesTarget target(m_editor, m_parts.ImageEnView1);
    int result = TfmRGBKurve::kResultCancel;
    {
        const gui::JobGuard::ModalScope modal(m_context.guard);
        result = m_curves->ShowEx(target);
    }
    if (result == TfmRGBKurve::kResultOk) {
        m_editor.commitCurves();
    } else {
        m_editor.cancelCurves();
    }
    showImage();
}

void EditorController::acRotateDlgExecute() {
    if (m_busy || !m_editor.isOpen() || !m_rotate) {
        return;
    }
    setCropMode(false);
    int result = 0;
    {
        const gui::JobGuard::ModalScope modal(m_context.guard);
        result = m_rotate->RunFor(m_editor.image());
    }
    if (result != QDialog::Accepted) {
        return;
    }
    const double degrees = m_rotate->angle();
    const bool keepWhole = m_rotate->keepWholeImage();
    // The angle is rounded to tenths of a degree. Multiples of 900 tenths (0, 90, 180 and so on,
    // for example 90.04 giving 900) take the direct path with the unrounded degrees. Other angles,
    // such as 45 giving 450, are computed in runLong.
    const long tenths = std::lround(degrees * 10);
    if (tenths % 900 == 0) { // no turn, or an exact quarter turn
        try {
            m_editor.rotateFreely(degrees, keepWhole);
        } catch (const EditError& error) {
            showFailure(error);
        }
        showImage();
        return;
    }
    const QImage source = m_editor.image();
    QImage turned;
    // The turned image is computed from a copy. It is installed only when runLong succeeded, so a
    // failure leaves the editor's image untouched.
    if (runLong([&](const RowBands& bands) {
            turned = ImageEditor::freeRotationResult(source, degrees, keepWhole, bands);
        })) {
        m_editor.installFreeRotation(std::move(turned));
        showImage();
    }
}

void EditorController::acPreviewExecute() {
    if (m_preview) {
        m_preview->acPreviewExecute(m_context.pages);
    }
}

} // namespace pages
