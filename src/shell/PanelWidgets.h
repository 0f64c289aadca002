#pragma once

#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <functional>

namespace shell {

/// An integer spin edit with a large step for Page Up / Page Down.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    void setLargeStep(int step) { m_largeStep = step; }
    int largeStep() const { return m_largeStep; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_largeStep = 10;
};

/// A horizontal track bar. Optionally draws the numbers of its ticks below them and
/// shows a position hint while the handle is dragged.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);
    /// Draws the value at every `interval`-th tick; 0 draws none.
    void setNumberInterval(int interval);
    /// Supplies the hint text for a position; an empty text shows no hint.
    void setPositionHint(std::function<QString(int)> hint) { m_hint = std::move(hint); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPositionHint(int position);
    int numberBandHeight() const;

    int m_numberInterval = 0;
    std::function<QString(int)> m_hint;
};

/// A label that reports mouse clicks (the status bar's link panel).
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace shell
