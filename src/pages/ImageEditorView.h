#pragma once

#include "pages/RowBands.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>

namespace pages {

class RulerBar;

/// The editor's view `ImageEnView1`: shows the working image with rulers along the top
/// and left in centimetres, zoom and panning, and in crop mode a rectangular selection.
///
/// Display: a scaled copy is made once per image and zoom (block averages, in a form
/// that paints without conversion); above 100 % only the visible part is drawn,
/// bilinear. Mouse: dragging pans (hand cursor); Ctrl+wheel zooms about the pointer;
/// holding Ctrl pans in every mode, releasing it gives the mode's own interaction back.
///
/// Crop mode: dragging draws the selection (cross-hair cursor; a single click keeps the
/// one there is), eight handles size it, dragging inside moves it, the arrow keys move it
/// by 1 pixel (10 with Shift), the view scrolls when the pointer leaves it while
/// dragging, and the outline's dashes march. Enter or a double-click reports
/// `cropCommitted`, Esc `cropCancelled`. Selection coordinates are image pixels, always
/// inside the image. The background is the palette's Window colour.
class ImageEditorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageEditorView(QWidget* parent = nullptr);
    ~ImageEditorView() override;

    /// Shows a new image (another size or page): removes the selection and fits the
    /// image into the view (small images are enlarged). `dpiX`/`dpiY` scale the rulers.
    void setImage(const QImage& image, double dpiX, double dpiY);
    /// Shows changed pixels of the same image (a preview): zoom, position and selection
    /// stay when the size is the same.
    void updateImage(const QImage& image);
    void clear();
    const QImage& image() const { return m_image; }
    /// Where the scaled copy's rows are made (the owner's workers); none: this thread.
    void setRowBands(RowBands bands) { m_bands = std::move(bands); }

    /// Zoom factor, 1 for 100 %.
    double zoom() const { return m_zoom; }
    /// Sets the zoom keeping the image point under `anchor` (viewport coordinates; the
    /// viewport's centre when null) where it is.
    void setZoom(double zoom, QPoint anchor = {});
    void zoomToFit();
    void zoom100() { setZoom(1.0); }

    /// The preview window's variant: no rulers, the wheel zooms (Ctrl+wheel scrolls
    /// vertically) and the zoom never passes `maxZoom`.
    void setPreviewBehaviour(double maxZoom);

    void setCropMode(bool on);
    bool cropMode() const { return m_cropMode; }
    /// The selection in image pixels; empty when there is none.
    QRect selection() const { return m_selection; }
    void setSelection(const QRect& selection);
    void clearSelection() { setSelection({}); }

    /// Image point shown at viewport point `p`, and back.
    QPointF toImage(QPointF p) const;
    QPointF toViewport(QPointF p) const;

signals:
    /// Enter or a double-click in crop mode with a selection.
    void cropCommitted(QRect selection);
    /// Esc in crop mode.
    void cropCancelled();
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    enum class Drag { None, Pan, NewSelection, Move, Handle };

    void rebuildCache();
    void updateScrollBars();
    QPointF origin() const;
    QRectF selectionInViewport() const;
    int handleAt(QPoint p) const;
    void dragSelectionTo(QPoint viewportPos);
    void autoScroll();
    void updateCursor();
    void paintSelection(QPainter& painter) const;
    void moveSelection(int dx, int dy);
    bool panning() const;

    QImage m_image;
    QImage m_cache;
    RowBands m_bands;
    double m_dpiX = 0;
    double m_dpiY = 0;
    double m_zoom = 1.0;
    bool m_cropMode = false;
    bool m_ctrlHeld = false;
    bool m_preview = false;
    double m_maxZoom = 16.0;
    QRect m_selection;

    Drag m_drag = Drag::None;
    int m_handle = -1;
    QPoint m_pressPos;
    QPointF m_pressImagePos;
    QRect m_pressSelection;
    QPoint m_lastPos;
    QPoint m_pressScroll;

    QTimer m_ants;
    int m_antsOffset = 0;
    QTimer m_scrollTimer;
    RulerBar* m_topRuler;
    RulerBar* m_leftRuler;
};

} // namespace pages
