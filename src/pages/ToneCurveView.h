#pragma once

#include "pages/ToneCurves.h"

#include <QImage>
#include <QWidget>

#include <array>

namespace pages {

/// The curves dialog's curve editor `IEColorCurve1` (400 x 400): a frame, the source
/// image's histogram of the current channel, the diagonal and the current curve with
/// its points (red, unfilled); cross-hair cursor.
///
/// A click adds a point there and drags it; dragging moves a point between its
/// neighbours; dragging it out of the box removes it (a curve keeps at least 2 points).
/// Every change emits `curvesChanged`.
class ToneCurveView : public QWidget {
    Q_OBJECT
public:
    explicit ToneCurveView(QWidget* parent = nullptr);

    const ToneCurves& curves() const { return m_curves; }
    void setCurves(const ToneCurves& curves);
    /// 0 composite, 1 red, 2 green, 3 blue.
    int channel() const { return m_channel; }
    void setChannel(int channel);
    void resetChannel();
    void resetAll();
    /// Takes the histograms of `image` (`Format_RGB888`); the composite's is the sum of
    /// the three colours.
    void setSource(const QImage& image);

    /// Widget position of a level pair, and back (levels clamped to 0..255).
    QPointF toWidget(CurvePoint p) const;
    CurvePoint toLevels(QPointF p) const;

signals:
    void curvesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF box() const;
    int pointAt(QPointF p) const;
    void paintHistogram(QPainter& painter) const;

    ToneCurves m_curves;
    int m_channel = 0;
    int m_dragged = -1;
    std::array<std::array<quint32, 256>, 4> m_histograms{};
};

} // namespace pages
