/*
 * BandSlider paints a translucent highlight band beneath the slider's own drawing. StepTrackBar
 * places such a slider, or one passed in, between repeating "-" and "+" buttons that shift its
 * value by one single step.
 */
#include "widgets/StepTrackBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

namespace widgets {

BandSlider::BandSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void BandSlider::setMarkedBand(int low, int high) {
    m_bandLow = low;
    m_bandHigh = high;
    update();
}

void BandSlider::paintEvent(QPaintEvent* event) {
    // The default band 1..0 is empty, so nothing is painted until setMarkedBand gives low <= high.
    // A slider without a range has no positions to map.
    if (m_bandLow <= m_bandHigh && maximum() > minimum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // Positions map onto the span the handle's centre travels.
        const int span = groove.width() - handle.width();
        // For a range of 0..100, a 200 px groove and a 20 px handle, the span is 180, so value 50
        // lands at groove left + 10 + 90.
        const auto xOf = [&](int value) {
            return groove.left() + handle.width() / 2 +
                   QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
        };
        QPainter painter(this);
        QColor band = palette().color(QPalette::Highlight);
        band.setAlpha(90);
        painter.fillRect(
            QRect(QPoint(xOf(m_bandLow), groove.top()), QPoint(xOf(m_bandHigh), groove.bottom())),
            band);
    }
    // The base drawing comes after the band, so the groove and handle stay on top of it.
    QSlider::paintEvent(event);
}

StepTrackBar::StepTrackBar(QWidget* parent, QSlider* slider)
    : QWidget(parent), m_slider(slider ? slider : new BandSlider(this)),
      m_decrease(new QToolButton(this)), m_increase(new QToolButton(this)) {
    // A slider passed in is reparented here so it is destroyed with this widget.
    m_slider->setParent(this);
    const auto setUp = [this](QToolButton* button, const char* text, int direction) {
        button->setText(QLatin1String(text));
        button->setAutoRepeat(true);
        // The slider is the connection's context, so the connection ends with it. setValue clamps
        // to the range, so holding "+" at the maximum changes nothing.
        connect(button, &QToolButton::clicked, m_slider, [this, direction] {
            m_slider->setValue(m_slider->value() + direction * m_slider->singleStep());
        });
    };
    setUp(m_decrease, "-", -1);
    setUp(m_increase, "+", 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_decrease);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_increase);
}

} // namespace widgets
