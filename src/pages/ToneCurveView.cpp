/*
 * Draws and edits one channel of a ToneCurves value at a time on a fixed square widget. Curve
 * points map to the inner box through toWidget and back through toLevels, so painting and mouse
 * handling share one coordinate rule. A press picks a point or adds one and keeps its index in
 * m_dragged; moves then move or remove that point until release clears the index. setSource fills
 * the four histograms that paintHistogram draws behind the curve, and every change to the curves
 * repaints and emits curvesChanged.
 */
#include "pages/ToneCurveView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pages {

namespace {

constexpr int kSize = 400;
// At 6 pixels the margin is wider than the point radius, so circles drawn on the box's edges stay
// inside the widget.
constexpr double kMargin = 6.0;
constexpr double kPointRadius = 4.0;
// Half the side, in pixels, of the square around a point that a press must land in to grab it.
constexpr double kGrab = 7.0;

} // namespace

ToneCurveView::ToneCurveView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::CrossCursor);
    setMouseTracking(false);
}

void ToneCurveView::setCurves(const ToneCurves& curves) {
    m_curves = curves;
    // A new curve set may hold fewer points, so an index from an earlier drag is dropped.
    m_dragged = -1;
    update();
    emit curvesChanged();
}

void ToneCurveView::setChannel(int channel) {
    // Out-of-range channels clamp: 7 becomes 3 (blue) and -1 becomes 0 (composite).
    m_channel = std::clamp(channel, 0, ToneCurves::kChannels - 1);
    m_dragged = -1;
    update();
}

void ToneCurveView::resetChannel() {
    m_curves.reset(m_channel);
    m_dragged = -1;
    update();
    emit curvesChanged();
}

void ToneCurveView::resetAll() {
    m_curves.resetAll();
    m_dragged = -1;
    update();
    emit curvesChanged();
}

void ToneCurveView::setSource(const QImage& image) {
    for (auto& h : m_histograms) {
        h.fill(0);
    }
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        // Each pixel is three bytes R, G, B; the composite histogram gets one count per colour, so
        // its counts total three times the pixel count.
        for (int x = 0; x < image.width(); ++x, row += 3) {
            for (int c = 0; c < 3; ++c) {
                ++m_histograms[std::size_t(c + 1)][row[c]];
                ++m_histograms[0][row[c]];
            }
        }
    }
    update();
}

QRectF ToneCurveView::box() const {
    return QRectF(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
}

QPointF ToneCurveView::toWidget(CurvePoint p) const {
    const QRectF b = box();
    // Levels 0..255 span the box, and y grows downward, so the output is subtracted from the
    // bottom. In the 400 pixel widget the box is 388 wide from x 6, so input 128 lands at 6 + 128
    // * 388 / 255, about 200.8.
    return {b.left() + p.input * b.width() / 255.0, b.bottom() - p.output * b.height() / 255.0};
}

CurvePoint ToneCurveView::toLevels(QPointF p) const {
    const QRectF b = box();
    // Inverse of toWidget with rounding: x 200.8 gives back 128, and positions outside the box
    // clamp to 0 or 255.
    return {std::clamp(int(std::lround((p.x() - b.left()) * 255.0 / b.width())), 0, 255),
            std::clamp(int(std::lround((b.bottom() - p.y()) * 255.0 / b.height())), 0, 255)};
}

int ToneCurveView::pointAt(QPointF p) const {
    const auto& points = m_curves.points(m_channel);
    // Points are held in input order, so when two grab squares overlap the leftmost point wins.
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF at = toWidget(points[std::size_t(i)]);
        if (std::abs(at.x() - p.x()) <= kGrab && std::abs(at.y() - p.y()) <= kGrab) {
            return i;
        }
    }
    return -1;
}

void ToneCurveView::paintHistogram(QPainter& painter) const {
    const auto& h = m_histograms[std::size_t(m_channel)];
    const quint32 peak = *std::max_element(h.begin(), h.end());
    if (peak == 0) {
        return;
    }
    // Square roots keep the low bins visible next to a white page's peak.
    const double scale = 1.0 / std::sqrt(double(peak));
    const QRectF b = box();
    QPainterPath path(b.bottomLeft());
    for (int level = 0; level < 256; ++level) {
        path.lineTo(b.left() + level * b.width() / 255.0,
                    b.bottom() - std::sqrt(double(h[std::size_t(level)])) * scale * b.height());
    }
    path.lineTo(b.bottomRight());
    path.closeSubpath();
    painter.fillPath(path, QColor(200, 200, 200));
}

void ToneCurveView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    paintHistogram(painter);
    const QRectF b = box();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(b);
    painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
    painter.drawLine(b.bottomLeft(), b.topRight());
    painter.setRenderHint(QPainter::Antialiasing);
    // The curve is drawn from the 256-entry lookup table, so it shows the rounded, clamped and
    // flat-ended values that are applied, not just the spline between points.
    const ToneTable table = m_curves.table(m_channel);
    // Indexed by channel: composite black, then red, green and blue.
    static const QColor kChannelColours[] = {Qt::black, QColor(200, 0, 0), QColor(0, 150, 0),
                                             QColor(0, 0, 220)};
    QPainterPath curve(toWidget({0, table[0]}));
    for (int level = 1; level < 256; ++level) {
        curve.lineTo(toWidget({level, table[std::size_t(level)]}));
    }
    painter.setPen(QPen(kChannelColours[m_channel], 1.5));
    painter.drawPath(curve);
    painter.setPen(QPen(Qt::red, 1.5));
    painter.setBrush(Qt::NoBrush);
    for (const CurvePoint& p : m_curves.points(m_channel)) {
        painter.drawEllipse(toWidget(p), kPointRadius, kPointRadius);
    }
}

void ToneCurveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A press near an existing point grabs it; otherwise a new point is added where the press
    // landed.
    m_dragged = pointAt(event->position());
    if (m_dragged < 0) {
        // addPoint returns -1 when the input level is already taken or the point limit is reached,
        // and then nothing is dragged.
        m_dragged = m_curves.addPoint(m_channel, toLevels(event->position()));
        if (m_dragged >= 0) {
            update();
            emit curvesChanged();
        }
    }
}

void ToneCurveView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragged < 0) {
        return;
    }
    // Leaving the widget removes the point, but removePoint refuses on a two-point curve, whose
    // point then keeps moving with its input clamped. After a removal m_dragged is -1, so later
    // moves do nothing until the next press.
    if (!rect().contains(event->position().toPoint()) &&
        m_curves.removePoint(m_channel, m_dragged)) {
        m_dragged = -1;
    } else {
        m_curves.movePoint(m_channel, m_dragged, toLevels(event->position()));
    }
    update();
    emit curvesChanged();
}

void ToneCurveView::mouseReleaseEvent(QMouseEvent*) {
    m_dragged = -1;
}

} // namespace pages
