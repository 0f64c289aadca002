/*
 * Three small widgets for the window's panels. The first is a spin box whose Page Up and Page Down
 * keys move by a settable large step. The second is a slider that can print its values in a band
 * below itself and show a hint while dragged. The third is a label that emits clicked on a
 * left-button release inside it.
 */
#include "shell/PanelWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>

namespace shell {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // The large step becomes a count of single steps, and max guards against a zero single
        // step. For example, a large step of 10 with a single step of 3 moves 3 steps, which is 9.
        const int steps = m_largeStep / std::max(singleStep(), 1);
        stepBy(event->key() == Qt::Key_PageUp ? steps : -steps);
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::sliderMoved, this, &TrackBar::showPositionHint);
}

void TrackBar::setNumberInterval(int interval) {
    m_numberInterval = interval;
    updateGeometry();
    update();
}

int TrackBar::numberBandHeight() const {
    return m_numberInterval > 0 ? fontMetrics().height() : 0;
}

QSize TrackBar::sizeHint() const {
    return QSlider::sizeHint() + QSize(0, numberBandHeight());
}

QSize TrackBar::minimumSizeHint() const {
    return QSlider::minimumSizeHint() + QSize(0, numberBandHeight());
}

void TrackBar::paintEvent(QPaintEvent* event) {
    if (m_numberInterval <= 0) {
        QSlider::paintEvent(event);
        return;
    }
    // The slider draws itself in the upper part; the numbers go into the band below.
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) {
        option.subControls |= QStyle::SC_SliderTickmarks;
    }
    // The slider is painted into a rect shortened by the number band, so the groove and handle
    // rects below come from that same shortened area.
    option.rect.setHeight(height() - numberBandHeight());
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // span is the handle's travel. Adding half the handle width puts x under the handle's centre
    // at each value.
    const int span = groove.width() - handle.width();
    const int textTop = height() - numberBandHeight();
    for (int value = minimum(); value <= maximum(); value += m_numberInterval) {
        const int x = groove.left() + handle.width() / 2 +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), value, span);
        const QString text = QString::number(value);
        const int w = fontMetrics().horizontalAdvance(text);
        // Labels are clamped so the outermost numbers stay inside the widget, even when it is
        // narrower than a label.
        const int left = std::clamp(x - w / 2, 0, std::max(width() - w, 0));
        painter.drawText(QRect(left, textTop, w, numberBandHeight()), Qt::AlignCenter, text);
    }
}

void TrackBar::showPositionHint(int position) {
    if (!m_hint) {
        return;
    }
    const QString text = m_hint(position);
    if (!text.isEmpty()) {
        QToolTip::showText(QCursor::pos(), text, this);
    }
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the label is no click, so a press dragged off the label cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace shell
