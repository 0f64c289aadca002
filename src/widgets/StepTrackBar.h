#pragma once

#include <QSlider>
#include <QWidget>

class QToolButton;

namespace widgets {

/// A horizontal slider that can paint a marked band of positions behind its groove (the
/// band shows a range of special interest, such as ±45° of a rotation).
class BandSlider : public QSlider {
    Q_OBJECT
public:
    explicit BandSlider(QWidget* parent = nullptr);
    /// Marks the positions `low`..`high`; an empty range (low > high) marks none.
    void setMarkedBand(int low, int high);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_bandLow = 1;
    int m_bandHigh = 0;
};

/// A track bar with change buttons: "-" and "+" beside the slider move it by one single
/// step (held down, they repeat).
class StepTrackBar : public QWidget {
    Q_OBJECT
public:
    /// Wraps `slider` (made here when null) between the two buttons.
    explicit StepTrackBar(QWidget* parent = nullptr, QSlider* slider = nullptr);

    QSlider* slider() const { return m_slider; }
    QToolButton* decreaseButton() const { return m_decrease; }
    QToolButton* increaseButton() const { return m_increase; }

private:
    QSlider* m_slider;
    QToolButton* m_decrease;
    QToolButton* m_increase;
};

} // namespace widgets
