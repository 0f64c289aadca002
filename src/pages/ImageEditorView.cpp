/*
 * Shows the editor's working image in a scroll area with centimetre rulers along the top and left,
 * zooms about a fixed point, and lets the user pan or draw, move and resize a crop rectangle.
 * Positions go through origin(), which centres an image smaller than the viewport and subtracts
 * the scroll values. toImage and toViewport are its two inverse mappings, used by painting,
 * rulers, hit tests and drags. At or below 100 % zoom a reduced copy in m_cache is drawn, rebuilt
 * on each zoom or image change; above it paintEvent scales only the damaged part. A drag is chosen
 * at mouse press and then driven by moves, the auto-scroll timer and release, while the ants timer
 * animates the selection outline; crops leave as cropCommitted and cropCancelled signals.
 */
#include "pages/ImageEditorView.h"

#include "pages/Thumbnail.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace pages {

namespace {

// Width of each ruler, reserved as viewport margin on the top and left.
constexpr int kRulerSize = 22;
// Handle squares are drawn kHandleSize - 1 pixels wide and are hit within kHandleSize pixels of
// their centre in either direction.
constexpr int kHandleSize = 7;
// Lowest zoom, 1 %; setZoom clamps to it and to m_maxZoom.
constexpr double kMinZoom = 0.01;
// Zoom factor per wheel notch of 120 units.
constexpr double kWheelFactor = 1.25;
// Each ants tick shifts the dash pattern by one pixel; each scroll tick moves the view once while
// a selection drag is outside the viewport.
constexpr int kAntsIntervalMs = 120;
constexpr int kScrollIntervalMs = 30;

/// The eight handle positions of `r` in the order top-left, top, top-right, right,
/// bottom-right, bottom, bottom-left, left.
std::array<QPointF, 8> handlePoints(const QRectF& r) {
    const QPointF c = r.center();
    return {r.topLeft(),     QPointF(c.x(), r.top()),    r.topRight(),   QPointF(r.right(), c.y()),
            r.bottomRight(), QPointF(c.x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), c.y())};
}

} // namespace

/// A ruler along one edge of the view, in centimetres of the page.
class RulerBar : public QWidget {
public:
    RulerBar(ImageEditorView* view, Qt::Orientation orientation)
        : QWidget(view), m_view(view), m_orientation(orientation) {}

    void setDpi(double dpi) {
        m_dpi = dpi;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ImageEditorView* m_view;
    Qt::Orientation m_orientation;
    double m_dpi = 0;
};

void RulerBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    const int depth = horizontal ? height() : width();
    painter.drawLine(horizontal ? QLine(0, depth - 1, length, depth - 1)
                                : QLine(depth - 1, 0, depth - 1, length));
    // Without an image or a positive resolution only the background and base line are drawn.
    if (m_view->image().isNull() || m_dpi <= 0) {
        return;
    }
    // Screen pixels per centimetre of the page, and where the image's edge lies on this
    // ruler (the ruler starts at the viewport's edge).
    const double perCm = m_dpi / 2.54 * m_view->zoom();
    const QPointF origin = m_view->toViewport({0, 0});
    const double start = horizontal ? origin.x() : origin.y();
    int labelEvery = 1;
    // Picks the first centimetre count that leaves at least 40 pixels between labels: at 29.5
    // px/cm, 1 gives 29.5 and 2 gives 59, so every second centimetre is labelled; past 100 the
    // last step stays.
    for (const int step : {1, 2, 5, 10, 20, 50, 100}) {
        labelEvery = step;
        if (perCm * step >= 40) {
            break;
        }
    }
    // Single millimetre ticks appear only from 4 screen pixels per millimetre; below that only 5
    // mm and centimetre ticks are drawn.
    const bool millimetres = perCm / 10 >= 4;
    // The visible range in millimetres is measured from the image edge, so marks left of or above
    // the image get negative numbers.
    const int firstMm = int(std::floor(-start / perCm * 10));
    const int lastMm = int(std::ceil((length - start) / perCm * 10));
    QFont font = painter.font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    painter.setFont(font);
    for (int mm = firstMm; mm <= lastMm; ++mm) {
        const bool cm = mm % 10 == 0;
        if (!cm && !millimetres && mm % 5 != 0) {
            continue;
        }
        const int at = int(std::lround(start + mm * perCm / 10));
        // Tick length is half the ruler depth for a centimetre, a third for 5 mm and a fifth for a
        // single millimetre, each rising from the base line.
        const int tick = cm ? depth / 2 : (mm % 5 == 0 ? depth / 3 : depth / 5);
        painter.drawLine(horizontal ? QLine(at, depth - tick, at, depth - 1)
                                    : QLine(depth - tick, at, depth - 1, at));
        if (cm && (mm / 10) % labelEvery == 0) {
            const QString text = QString::number(mm / 10);
            if (horizontal) {
                painter.drawText(at + 2, depth / 2 - 1, text);
            } else {
                painter.save();
                // Vertical labels are turned a quarter turn counter-clockwise about a point just
                // above their tick, so they read bottom to top.
                painter.translate(depth / 2 - 1, at - 2);
                painter.rotate(-90);
                painter.drawText(0, 0, text);
                painter.restore();
            }
        }
    }
}

ImageEditorView::ImageEditorView(QWidget* parent)
    : QAbstractScrollArea(parent), m_topRuler(new RulerBar(this, Qt::Horizontal)),
      m_leftRuler(new RulerBar(this, Qt::Vertical)) {
    // The margins leave the top and left strips free for the rulers, which resizeEvent places
    // there.
    setViewportMargins(kRulerSize, kRulerSize, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setMouseTracking(true);
    m_ants.setInterval(kAntsIntervalMs);
    connect(&m_ants, &QTimer::timeout, this, [this] {
        // The offset cycles through 0..7, one full period of the 4-on, 4-off dash pattern, and
        // only the selection rectangle widened by 2 pixels is repainted.
        m_antsOffset = (m_antsOffset + 1) % 8;
        viewport()->update(selectionInViewport().toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    m_scrollTimer.setInterval(kScrollIntervalMs);
    connect(&m_scrollTimer, &QTimer::timeout, this, &ImageEditorView::autoScroll);
    updateCursor();
}

ImageEditorView::~ImageEditorView() = default;

void ImageEditorView::setImage(const QImage& image, double dpiX, double dpiY) {
    m_image = image;
    m_dpiX = dpiX;
    m_dpiY = dpiY;
    m_topRuler->setDpi(dpiX);
    m_leftRuler->setDpi(dpiY);
    // A new image drops the selection and any drag and fits the zoom, which also rebuilds the
    // cache and the scroll ranges.
    m_selection = QRect();
    m_drag = Drag::None;
    zoomToFit();
}

void ImageEditorView::updateImage(const QImage& image) {
    // A different size means the old selection, zoom and scroll no longer fit, so it is handled as
    // a new image; the same size keeps them and only rebuilds the cache.
    if (image.size() != m_image.size()) {
        setImage(image, m_dpiX, m_dpiY);
        return;
    }
    m_image = image;
    rebuildCache();
    viewport()->update();
}

void ImageEditorView::clear() {
    m_image = QImage();
    m_cache = QImage();
    m_selection = QRect();
    m_drag = Drag::None;
    m_ants.stop();
    updateScrollBars();
    viewport()->update();
    m_topRuler->update();
    m_leftRuler->update();
}

void ImageEditorView::rebuildCache() {
    m_cache = QImage();
    if (m_image.isNull() || m_zoom > 1.0) {
        return; // above 100 %, the visible part is drawn straight from the image
    }
    // Each side is rounded and kept at least 1 pixel: a 4000 × 3000 image at zoom 0.2 gives an 800
    // × 600 cache.
    const QSize size(std::max(1, int(std::lround(m_image.width() * m_zoom))),
                     std::max(1, int(std::lround(m_image.height() * m_zoom))));
    // Block averages, like the thumbnails: every source pixel counts, so thin text
    // lines stay whole, and the rows spread over the owner's workers.
    m_cache = size == m_image.size() ? m_image.convertToFormat(QImage::Format_RGB32)
                                     : reducePageImage(m_image, size, m_bands);
}

void ImageEditorView::setZoom(double zoom, QPoint anchor) {
    zoom = std::clamp(zoom, kMinZoom, m_maxZoom);
    // A null anchor, the point (0, 0), stands for the viewport centre.
    if (anchor.isNull()) {
        anchor = viewport()->rect().center();
    }
    // The image point under the anchor is taken before the zoom changes, and the scroll ranges are
    // updated before the correction, so the new scroll values are not clamped to the old ranges.
    const QPointF fixed = toImage(anchor);
    m_zoom = zoom;
    rebuildCache();
    updateScrollBars();
    // Scroll so that the image point under the anchor stays there.
    const QPointF now = toViewport(fixed);
    // If the fixed point now lies at viewport x 160 while the anchor is at x 100, the horizontal
    // scroll value grows by 60.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                    int(std::lround(now.x() - anchor.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                  int(std::lround(now.y() - anchor.y())));
    viewport()->update();
    m_topRuler->update();
    m_leftRuler->update();
    emit zoomChanged(m_zoom);
}

void ImageEditorView::zoomToFit() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    const QSize area = viewport()->size();
    // Fits the whole image: a 4000 × 3000 image in an 800 × 600 viewport gives min(0.2, 0.2) =
    // 0.2; a viewport of zero size gives 0, and zoom 1 is used instead.
    const double fit =
        std::min(double(area.width()) / m_image.width(), double(area.height()) / m_image.height());
    setZoom(fit > 0 ? fit : 1.0);
}

void ImageEditorView::updateScrollBars() {
    const QSize area = viewport()->size();
    const int w = int(std::lround(m_image.width() * m_zoom));
    const int h = int(std::lround(m_image.height() * m_zoom));
    // Scrolling is needed only where the scaled image is larger than the viewport; otherwise the
    // range is 0 and origin centres the image.
    horizontalScrollBar()->setRange(0, std::max(0, w - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

QPointF ImageEditorView::origin() const {
    const QSize area = viewport()->size();
    const double w = m_image.width() * m_zoom;
    const double h = m_image.height() * m_zoom;
    // An 800-pixel-wide viewport showing a 400-pixel-wide scaled image puts the image at x 200; a
    // wider image starts at 0 and moves left by the scroll value.
    return {std::max(0.0, (area.width() - w) / 2) - horizontalScrollBar()->value(),
            std::max(0.0, (area.height() - h) / 2) - verticalScrollBar()->value()};
}

QPointF ImageEditorView::toImage(QPointF p) const {
    return (p - origin()) / m_zoom;
}

QPointF ImageEditorView::toViewport(QPointF p) const {
    return p * m_zoom + origin();
}

void ImageEditorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (m_image.isNull()) {
        return;
    }
    const QPointF o = origin();
    const QRectF shown(o, QSizeF(m_image.width() * m_zoom, m_image.height() * m_zoom));
    if (!m_cache.isNull()) {
        // The cache is already scaled, so it is drawn unscaled at the origin.
        painter.drawImage(o, m_cache);
    } else {
        // Zoomed in: only the source pixels under the damaged area, bilinear.
        const QRectF target = shown.intersected(QRectF(event->rect()));
        // The damaged area is mapped back to image coordinates and widened to whole pixels, and
        // that block is drawn at its own viewport position, so partly visible pixels line up with
        // the rest.
        const QRectF source((target.topLeft() - o) / m_zoom, target.size() / m_zoom);
        const QRect whole = source.toAlignedRect().intersected(m_image.rect());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(toViewport(whole.topLeft()), QSizeF(whole.size()) * m_zoom),
                          m_image, whole);
    }
    if (m_cropMode && !m_selection.isEmpty()) {
        paintSelection(painter);
    }
}

void ImageEditorView::paintSelection(QPainter& painter) const {
    const QRectF r = selectionInViewport();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A solid white line with a dashed black line over it gives alternating black and white ants
    // that show on any background; m_antsOffset shifts the dashes each tick.
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(r);
    QPen ants(Qt::black, 1, Qt::CustomDashLine);
    ants.setDashPattern({4, 4});
    ants.setDashOffset(m_antsOffset);
    painter.setPen(ants);
    painter.drawRect(r);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    for (const QPointF& p : handlePoints(r)) {
        // kHandleSize / 2 is integer division, so each square starts 3 pixels before its point.
        painter.drawRect(QRectF(p.x() - kHandleSize / 2, p.y() - kHandleSize / 2, kHandleSize - 1,
                                kHandleSize - 1));
    }
}

void ImageEditorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The rulers sit directly above and left of the viewport, sharing its width and height so
    // their marks match toViewport.
    const QRect area = viewport()->geometry();
    m_topRuler->setGeometry(area.left(), area.top() - kRulerSize, area.width(), kRulerSize);
    m_leftRuler->setGeometry(area.left() - kRulerSize, area.top(), kRulerSize, area.height());
    updateScrollBars();
}

void ImageEditorView::scrollContentsBy(int, int) {
    // Any scroll moves origin, so the whole viewport and both rulers repaint.
    viewport()->update();
    m_topRuler->update();
    m_leftRuler->update();
}

QRectF ImageEditorView::selectionInViewport() const {
    return QRectF(toViewport(m_selection.topLeft()), QSizeF(m_selection.size()) * m_zoom);
}

int ImageEditorView::handleAt(QPoint p) const {
    if (m_selection.isEmpty()) {
        return -1;
    }
    const auto points = handlePoints(selectionInViewport());
    // Handles are tested in handlePoints order and the first hit wins, so where hit boxes overlap
    // on a small selection the lower-numbered handle is taken.
    for (int i = 0; i < 8; ++i) {
        if (std::abs(points[std::size_t(i)].x() - p.x()) <= kHandleSize &&
            std::abs(points[std::size_t(i)].y() - p.y()) <= kHandleSize) {
            return i;
        }
    }
    return -1;
}

bool ImageEditorView::panning() const {
    // Outside crop mode each drag pans; in crop mode holding Ctrl pans instead of selecting.
    return !m_cropMode || m_ctrlHeld;
}

void ImageEditorView::setPreviewBehaviour(double maxZoom) {
    // A preview view has no rulers or margins, a zoom limit set by the caller and its own wheel
    // behaviour (wheelEvent).
    m_preview = true;
    m_maxZoom = maxZoom;
    setViewportMargins(0, 0, 0, 0);
    m_topRuler->hide();
    m_leftRuler->hide();
}

void ImageEditorView::setCropMode(bool on) {
    m_cropMode = on;
    m_selection = QRect();
    m_drag = Drag::None;
    m_ants.stop();
    updateCursor();
    viewport()->update();
}

void ImageEditorView::setSelection(const QRect& selection) {
    // Ants run only while crop mode shows a non-empty selection.
    m_selection = selection.normalized() & m_image.rect();
    if (m_cropMode && !m_selection.isEmpty()) {
        m_ants.start();
    } else {
        m_ants.stop();
    }
    viewport()->update();
}

void ImageEditorView::updateCursor() {
    if (panning()) {
        viewport()->setCursor(m_drag == Drag::Pan ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    } else {
        viewport()->setCursor(Qt::CrossCursor);
    }
}

void ImageEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_image.isNull()) {
        return;
    }
    // The press records the pointer, the image point under it, the selection and the scroll
    // values; each later move of the drag is measured from these, not from the previous move.
    m_pressPos = event->position().toPoint();
    m_lastPos = m_pressPos;
    m_pressImagePos = toImage(event->position());
    m_pressSelection = m_selection;
    m_pressScroll = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
    // The kind of drag is chosen in this order: panning, then a handle, then the inside of the
    // selection, then a new selection.
    if (panning()) {
        m_drag = Drag::Pan;
    } else if ((m_handle = handleAt(m_pressPos)) >= 0) {
        m_drag = Drag::Handle;
    } else if (selectionInViewport().contains(event->position())) {
        m_drag = Drag::Move;
    } else {
        m_drag = Drag::NewSelection; // becomes a selection only once the mouse moves
    }
    updateCursor();
}

void ImageEditorView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    m_lastPos = pos;
    if (m_drag == Drag::None) {
        return;
    }
    if (m_drag == Drag::Pan) {
        // Moving the mouse 30 pixels right sets the horizontal scroll 30 below its value at the
        // press.
        const QPoint delta = pos - m_pressPos;
        horizontalScrollBar()->setValue(m_pressScroll.x() - delta.x());
        verticalScrollBar()->setValue(m_pressScroll.y() - delta.y());
        return;
    }
    dragSelectionTo(pos);
    // While a selection drag is outside the viewport the scroll timer keeps moving the view; it
    // stops once the pointer is back inside.
    if (viewport()->rect().contains(pos)) {
        m_scrollTimer.stop();
    } else if (!m_scrollTimer.isActive()) {
        m_scrollTimer.start();
    }
}

void ImageEditorView::dragSelectionTo(QPoint viewportPos) {
    const QPointF p = toImage(viewportPos);
    const QRect bounds = m_image.rect();
    QRect r = m_pressSelection;
    switch (m_drag) {
    case Drag::NewSelection:
        if ((viewportPos - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            return; // a single click keeps the selection there is
        }
        // Both corners are floored to the pixel under them and a QRect from two points includes
        // both, so a drag from (2.7, 4.1) to (5.2, 6.9) selects x 2..5 and y 4..6, in any drag
        // direction.
        r = QRect(
                QPoint(int(std::floor(m_pressImagePos.x())), int(std::floor(m_pressImagePos.y()))),
                QPoint(int(std::floor(p.x())), int(std::floor(p.y()))))
                .normalized();
        break;
    case Drag::Move: {
        QPoint delta(int(std::lround(p.x() - m_pressImagePos.x())),
                     int(std::lround(p.y() - m_pressImagePos.y())));
        // The rounded offset is clamped so the rectangle stays inside the image: with left at 10,
        // a move of -15 becomes -10.
        delta.rx() = std::clamp(delta.x(), -r.left(), bounds.right() - r.right());
        delta.ry() = std::clamp(delta.y(), -r.top(), bounds.bottom() - r.bottom());
        r.translate(delta);
        break;
    }
    case Drag::Handle: {
        const int x = int(std::lround(p.x()));
        const int y = int(std::lround(p.y()));
        // Handles 0..7 run clockwise from the top-left corner.
        if (m_handle == 0 || m_handle == 6 || m_handle == 7) {
            r.setLeft(x);
        }
        if (m_handle == 2 || m_handle == 3 || m_handle == 4) {
            // Right and bottom of a QRect are inclusive, so the pixel before the rounded position
            // is the last one kept and the edge lies on the pixel boundary nearest the pointer,
            // like left and top.
            r.setRight(x - 1);
        }
        if (m_handle == 0 || m_handle == 1 || m_handle == 2) {
            r.setTop(y);
        }
        if (m_handle == 4 || m_handle == 5 || m_handle == 6) {
            r.setBottom(y - 1);
        }
        // Dragging an edge past its opposite edge flips the rectangle instead of leaving it
        // inverted.
        r = r.normalized();
        break;
    }
    default:
        return;
    }
    setSelection(r & bounds);
}

void ImageEditorView::autoScroll() {
    if (m_drag == Drag::None || m_drag == Drag::Pan) {
        m_scrollTimer.stop();
        return;
    }
    const QRect area = viewport()->rect();
    // The step is the pointer's distance outside the viewport, so scrolling speeds up the further
    // out it is: 50 pixels past the right edge scrolls 50 pixels every 30 ms.
    const int dx = m_lastPos.x() < area.left()    ? m_lastPos.x() - area.left()
                   : m_lastPos.x() > area.right() ? m_lastPos.x() - area.right()
                                                  : 0;
    const int dy = m_lastPos.y() < area.top()      ? m_lastPos.y() - area.top()
                   : m_lastPos.y() > area.bottom() ? m_lastPos.y() - area.bottom()
                                                   : 0;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    // The scroll has moved the image under the still pointer, so the selection follows it again.
    dragSelectionTo(m_lastPos);
}

void ImageEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_drag = Drag::None;
        m_scrollTimer.stop();
        updateCursor();
    }
}

void ImageEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click in crop mode ends the drag the first press began and asks the owner to crop
    // to the current selection.
    if (event->button() == Qt::LeftButton && m_cropMode && !m_selection.isEmpty()) {
        m_drag = Drag::None;
        emit cropCommitted(m_selection);
    }
}

void ImageEditorView::wheelEvent(QWheelEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // In preview mode Ctrl with the wheel scrolls vertically by the raw wheel delta, and the plain
    // wheel zooms.
    if (m_preview && ctrl) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - event->angleDelta().y());
        event->accept();
        return;
    }
    if (ctrl || m_preview) {
        // One notch up multiplies the zoom by 1.25, two notches down divide it by 1.25² = 1.5625,
        // always about the pointer.
        const double steps = event->angleDelta().y() / 120.0;
        setZoom(m_zoom * std::pow(kWheelFactor, steps), event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ImageEditorView::moveSelection(int dx, int dy) {
    if (m_selection.isEmpty()) {
        return;
    }
    const QRect bounds = m_image.rect();
    // Arrow keys move the selection by 1 pixel, or 10 with Shift, clamped like a mouse move so it
    // stays inside the image.
    dx = std::clamp(dx, -m_selection.left(), bounds.right() - m_selection.right());
    dy = std::clamp(dy, -m_selection.top(), bounds.bottom() - m_selection.bottom());
    setSelection(m_selection.translated(dx, dy));
}

void ImageEditorView::keyPressEvent(QKeyEvent* event) {
    // Ctrl is tracked from its own key events so the cursor and panning() change while the mouse
    // is still.
    if (event->key() == Qt::Key_Control) {
        m_ctrlHeld = true;
        updateCursor();
    }
    if (!m_cropMode) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_selection.isEmpty()) {
            emit cropCommitted(m_selection);
        }
        break;
    case Qt::Key_Escape:
        emit cropCancelled();
        break;
    case Qt::Key_Left:
        moveSelection(-step, 0);
        break;
    case Qt::Key_Right:
        moveSelection(step, 0);
        break;
    case Qt::Key_Up:
        moveSelection(0, -step);
        break;
    case Qt::Key_Down:
        moveSelection(0, step);
        break;
    // Keys not handled here go to the scroll area and skip the accept below.
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ImageEditorView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) {
        m_ctrlHeld = false;
        updateCursor();
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

} // namespace pages
