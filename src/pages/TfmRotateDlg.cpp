/*
 * Lets the user pick a free rotation angle in tenths of a degree, from -180.0 to 180.0, with -45.0
 * to 45.0 marked on the slider. RotatePreviewView draws a reduced, semi-transparent copy of the
 * image turned about its centre over guide lines; the user drags the copy to move it or drags a
 * grip above its top edge to turn it, which emits rotationChanged. The dialog couples the slider
 * and the view both ways, and the label follows the view's angle. RunFor builds the copy, runs
 * exec, keeps the final angle in m_resultTenths and drops the copy.
 */
#include "pages/TfmRotateDlg.h"

#include "widgets/StepTrackBar.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pages {

namespace {

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 525;
constexpr int kPreviewHeight = 390;
constexpr int kPreviewSide = 350;
constexpr int kRangeTenths = 1800;
constexpr int kBandTenths = 450;
constexpr double kGripDistance = 16.0;
constexpr double kGripRadius = 5.0;

/// A point turned by `tenths` of a degree counter-clockwise on screen (y down).
QPointF turned(QPointF p, int tenths) {
    // Tenths become radians through pi/1800; at 900 tenths (90°) the point (0,-10) becomes
    // (-10,0), so up turns to the left, counter-clockwise with y pointing down.
    const double a = tenths * M_PI / 1800.0;
    return {p.x() * std::cos(a) + p.y() * std::sin(a), -p.x() * std::sin(a) + p.y() * std::cos(a)};
}

} // namespace

RotatePreviewView::RotatePreviewView(QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Window);
}

void RotatePreviewView::setLayer(const QImage& layer) {
    m_layer = layer;
    // A new layer starts centred and unturned, with any drag cancelled.
    m_offset = QPointF();
    m_tenths = 0;
    m_drag = Drag::None;
    update();
}

void RotatePreviewView::setRotationTenths(int tenths) {
    // Angles outside -1800 to 1800 tenths are clamped to the nearer end; this method emits
    // nothing.
    m_tenths = std::clamp(tenths, -kRangeTenths, kRangeTenths);
    update();
}

QPointF RotatePreviewView::layerCentre() const {
    return QPointF(width() / 2.0, height() / 2.0) + m_offset;
}

QPointF RotatePreviewView::gripPosition() const {
    // The grip sits 16 px above the layer's top edge and turns with the layer about its centre.
    return layerCentre() + turned(QPointF(0, -m_layer.height() / 2.0 - kGripDistance), m_tenths);
}

bool RotatePreviewView::layerContains(QPointF p) const {
    // The point is turned back into the unturned layer's frame, so a plain half-width and
    // half-height test serves at any angle.
    const QPointF local = turned(p - layerCentre(), -m_tenths);
    return std::abs(local.x()) <= m_layer.width() / 2.0 &&
           std::abs(local.y()) <= m_layer.height() / 2.0;
}

void RotatePreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(QPen(Qt::black, 1));
    // The guide lines are drawn before the layer, so they show through it at kLayerOpacity.
    for (const int y : kGuideLines) {
        painter.drawLine(0, y, width(), y);
    }
    if (m_layer.isNull()) {
        return;
    }
    painter.translate(layerCentre());
    painter.rotate(-m_tenths / 10.0); // Qt turns clockwise for positive angles
    const QRectF area(-m_layer.width() / 2.0, -m_layer.height() / 2.0, m_layer.width(),
                      m_layer.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // kLayerOpacity is on a 0 to 255 scale and is converted to Qt's 0 to 1.
    painter.setOpacity(kLayerOpacity / 255.0);
    painter.drawImage(area, m_layer);
    painter.setOpacity(1.0);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    // In the turned painter coordinates the grip lies straight above the top edge, the same place
    // gripPosition computes in widget coordinates.
    const QPointF grip(0, area.top() - kGripDistance);
    painter.drawLine(QPointF(0, area.top()), grip);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(grip, kGripRadius, kGripRadius);
}

void RotatePreviewView::mousePressEvent(QMouseEvent* event) {
    if (m_layer.isNull() || event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF p = event->position();
    // The grip's hit area is 3 px wider than its radius, 8 px in all, and it is tested before the
    // layer so it wins where they overlap.
    if (QLineF(p, gripPosition()).length() <= kGripRadius + 3) {
        m_drag = Drag::Turn;
    } else if (layerContains(p)) {
        m_drag = Drag::Move;
        // The offset from the pointer to the centre is kept, so the grabbed spot stays under the
        // pointer while moving.
        m_pressOffset = layerCentre() - p;
    }
}

void RotatePreviewView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (m_drag == Drag::Move) {
        m_offset = p + m_pressOffset - QPointF(width() / 2.0, height() / 2.0);
        update();
    } else if (m_drag == Drag::Turn) {
        // The grip points up when not turned; the angle that turns "up" onto the
        // pointer's direction, snapped to tenths.
        const QPointF v = p - layerCentre();
        // With the pointer straight above the centre, v is (0,-50) and atan2 gives 0; with it to
        // the left, v is (-50,0) and the result is 900 tenths, counter-clockwise as in turned.
        const double radians = std::atan2(-v.x(), -v.y());
        setRotationTenths(int(std::lround(radians * 1800.0 / M_PI)));
        // The signal carries the clamped value that the view now shows.
        emit rotationChanged(m_tenths);
    }
}

void RotatePreviewView::mouseReleaseEvent(QMouseEvent*) {
    m_drag = Drag::None;
}

TfmRotateDlg::TfmRotateDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      PrevImageEnView(new RotatePreviewView(this)), btnOk(new QPushButton(this)),
      btnCancel(new QPushButton(this)), ImageSizeCheckBox(new QCheckBox(this)),
      cxLabel1(new QLabel(this)), cxTrackBar1(new widgets::StepTrackBar(this)) {
    setObjectName(QStringLiteral("fmRotateDlg"));
    setFixedSize(kClientWidth, kClientHeight);
    PrevImageEnView->setObjectName(QStringLiteral("PrevImageEnView"));
    PrevImageEnView->setFixedHeight(kPreviewHeight);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    ImageSizeCheckBox->setObjectName(QStringLiteral("ImageSizeCheckBox"));
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    cxLabel1->setAlignment(Qt::AlignCenter);
    cxTrackBar1->setObjectName(QStringLiteral("cxTrackBar1"));
    // One step is 0.1° and one page step is 1°.
    slider()->setRange(-kRangeTenths, kRangeTenths);
    slider()->setSingleStep(1);
    slider()->setPageStep(10);
    // The cast holds only while StepTrackBar's slider is a BandSlider.
    static_cast<widgets::BandSlider*>(slider())->setMarkedBand(-kBandTenths, kBandTenths);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 8);
    bottom->addWidget(cxLabel1);
    bottom->addWidget(cxTrackBar1);
    auto* row = new QHBoxLayout;
    row->addWidget(ImageSizeCheckBox);
    row->addStretch(1);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    bottom->addLayout(row);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PrevImageEnView);
    layout->addLayout(bottom);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(slider(), &QSlider::valueChanged, this, &TfmRotateDlg::cxTrackBar1PropertiesChange);
    // Setting the slider raises valueChanged, which sets the same angle on the view;
    // setRotationTenths emits nothing, so the loop ends there.
    connect(PrevImageEnView, &RotatePreviewView::rotationChanged, slider(), &QSlider::setValue);
    retranslateUi();
}

QSlider* TfmRotateDlg::slider() const {
    return cxTrackBar1->slider();
}

// The longer side becomes 350 and the other keeps the ratio, at least 1: 2000x1000 gives 350x175,
// 1000x2000 gives 175x350, and 3500x5 gives 350x1. A square takes the second branch and gives
// 350x350.
QSize TfmRotateDlg::previewSize(QSize image) {
    const int w = image.width();
    const int h = image.height();
    if (w > h) {
        return {kPreviewSide, std::max(1, h * kPreviewSide / w)};
    }
    return {std::max(1, w * kPreviewSide / std::max(1, h)), kPreviewSide};
}

void TfmRotateDlg::prepare(const QImage& image) {
    layout()->activate();
    // Qt's smooth reduction averages the pixels, so thin text lines stay whole in the
    // small layer.
    PrevImageEnView->setLayer(
        image.scaled(previewSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // If the slider is already at 0, no valueChanged fires, so the label is set explicitly.
    slider()->setValue(0);
    showAngle();
}

int TfmRotateDlg::RunFor(const QImage& image) {
    prepare(image);
    m_resultTenths = 0;
    const int result = exec();
    // The angle is read whether the dialog was accepted or cancelled; the result code tells them
    // apart.
    m_resultTenths = PrevImageEnView->rotationTenths();
    // Without a layer, hasLayer is false and slider changes are ignored until the next RunFor.
    PrevImageEnView->setLayer(QImage());
    return result;
}

bool TfmRotateDlg::keepWholeImage() const {
    return ImageSizeCheckBox->isChecked();
}

void TfmRotateDlg::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfmRotateDlg::FormShow() {
    // Each show starts again at 0°.
    slider()->setValue(0);
    showAngle();
}

void TfmRotateDlg::cxTrackBar1PropertiesChange() {
    // Without a layer, the slider moves but the view and the label stay as they are.
    if (!PrevImageEnView->hasLayer()) {
        return;
    }
    PrevImageEnView->setRotationTenths(slider()->value());
    showAngle();
}

void TfmRotateDlg::showAngle() {
    const int tenths = PrevImageEnView->rotationTenths();
    // One decimal appears only for a fraction: 125 gives "12.5°" (or "12,5°" in a German locale),
    // 120 gives "12°", and -5 gives "-0.5°".
    cxLabel1->setText(QLocale().toString(tenths / 10.0, 'f', tenths % 10 == 0 ? 0 : 1) +
                      QStringLiteral("°"));
}

void TfmRotateDlg::retranslateUi() {
    setWindowTitle(tr("Bild drehen"));
    btnOk->setText(tr("Übernehmen"));
    btnCancel->setText(tr("Abbrechen"));
    ImageSizeCheckBox->setText(tr("Bildgröße erhalten"));
}

void TfmRotateDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
    }
    QDialog::changeEvent(event);
}

} // namespace pages
