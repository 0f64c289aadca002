/*
 * Draws a single line of text into the frame's contents, shortened in the middle to fit the
 * current width, while the size hints stay independent of the text.
 */
#include "widgets/ElidedLabel.h"

#include <QPainter>

namespace widgets {

namespace {

/// Room the label asks for: enough for a short name, never the whole of a long path.
constexpr int kPreferredChars = 24;

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
    // The Ignored horizontal policy lets the layout give any width, down to zero, whatever the
    // hints say.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    // An unchanged text skips resetting the tooltip and repainting.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setToolTip(text);
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // An average character width of 7 pixels asks for 7 × 24 = 168 pixels.
    return {metrics.averageCharWidth() * kPreferredChars, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace widgets
