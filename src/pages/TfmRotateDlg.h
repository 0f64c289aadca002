#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace widgets {
class StepTrackBar;
}

namespace pages {

/// The rotate dialog's preview `PrevImageEnView`: a background with three black guide
/// lines (y = 100, 200, 300) and one layer, the reduced image, drawn with opacity
/// 230/255 about its centre at the layer's angle, with a frame and a rotation grip. The
/// mouse moves the layer or, at the grip, turns it; turning snaps to tenths of a degree
/// within ±180° and reports `rotationChanged`.
class RotatePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit RotatePreviewView(QWidget* parent = nullptr);

    /// Makes `layer` the layer, centred, not turned; a null image removes it.
    void setLayer(const QImage& layer);
    bool hasLayer() const { return !m_layer.isNull(); }
    const QImage& layer() const { return m_layer; }
    /// The layer's angle in tenths of a degree, positive counter-clockwise.
    int rotationTenths() const { return m_tenths; }
    void setRotationTenths(int tenths);
    QPointF layerCentre() const;
    /// Where the grip is drawn, in widget coordinates.
    QPointF gripPosition() const;

    static constexpr int kGuideLines[] = {100, 200, 300};
    static constexpr int kLayerOpacity = 230;

signals:
    void rotationChanged(int tenths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Move, Turn };
    bool layerContains(QPointF p) const;

    QImage m_layer;
    QPointF m_offset; ///< of the layer's centre from the view's centre
    int m_tenths = 0;
    Drag m_drag = Drag::None;
    QPointF m_pressOffset;
};

/// The free rotation dialog `fmRotateDlg` ("Bild drehen", 400 x 525, fixed): the
/// preview with guide lines, "Übernehmen", "Abbrechen" (also Esc), "Bildgröße erhalten"
/// (unchecked at start, kept while the program runs) and the track bar -1800..1800 in
/// tenths of a degree with the band ±450 marked and change buttons; the label above it
/// shows the angle with the decimal separator of the user's locale.
class TfmRotateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfmRotateDlg(QWidget* parent = nullptr);

    /// The layer's size for an image: 350 along the longer side, the other side in
    /// proportion by integer division, at least 1.
    static QSize previewSize(QSize image);

    /// Steps 1 to 4 of the free rotation: the layer made from `image` (Qt's smooth
    /// reduction), centred and not turned.
    void prepare(const QImage& image);
    /// `prepare`, the modal dialog, and the preview emptied again; returns
    /// QDialog::Accepted or QDialog::Rejected.
    int RunFor(const QImage& image);
    /// The layer's angle in degrees when the dialog ended (tenths of a degree).
    double angle() const { return m_resultTenths / 10.0; }
    bool keepWholeImage() const;

    void FormShow();
    void cxTrackBar1PropertiesChange();

    RotatePreviewView* PrevImageEnView;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QCheckBox* ImageSizeCheckBox;
    QLabel* cxLabel1;
    widgets::StepTrackBar* cxTrackBar1;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslateUi();
    void showAngle();
    QSlider* slider() const;

    int m_resultTenths = 0;
};

} // namespace pages
