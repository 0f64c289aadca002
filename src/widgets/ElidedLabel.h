#pragma once

#include <QFrame>
#include <QString>

namespace widgets {

/// A one-line text that fits any width: a text wider than the label loses its middle
/// to "…" (the start and the end of a path stay readable) and the whole text is the
/// tooltip. Its size hints never ask for the text's width, so a long text cannot widen
/// the window it sits in.
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    /// The whole text (also when it is shown shortened).
    QString text() const { return m_text; }
    void setText(const QString& text);
    /// The text as it is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace widgets
