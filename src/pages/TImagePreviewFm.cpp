/*
 * A top-level, always-on-top window that shows one page of the page list in an ImageEditorView,
 * with buttons for 100 %, fit and close. The constructor builds the widgets, routes the zoom
 * buttons through the two actions, and then lets FormCreate reset the state and restore or centre
 * the window. acPreviewExecute copies the list's current page in only when the row or the page
 * object differs from the one shown, and fits the image only when the window was not active.
 * showEvent and hideEvent keep PreviewActive, and the destructor stores the placement under the
 * same name the constructor gives the object.
 */
#include "pages/TImagePreviewFm.h"

#include "common/ClientRoutines.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pages {

namespace {

const QString kPlacementName = QStringLiteral("ImagePreviewFm");
constexpr int kClientWidth = 587;
constexpr int kClientHeight = 547;

// A DPI of zero or less becomes 0.0, and a positive one passes through as a double (300 gives
// 300.0).
double dpiOf(int dpi) {
    return dpi > 0 ? dpi : 0.0;
}

} // namespace

TImagePreviewFm::TImagePreviewFm(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::WindowStaysOnTopHint),
      ImageEnPreView(new ImageEditorView(this)), cxButton1(new QPushButton(this)),
      cxButton2(new QPushButton(this)), cxButton3(new QPushButton(this)),
      acZoom100(new QAction(this)), acZoomFit(new QAction(this)), m_mainWindow(mainWindow) {
    // The object name is both the placement key and what the main window's click handler looks for
    // among the top-level widgets, so renaming it affects both.
    setObjectName(kPlacementName);
    ImageEnPreView->setObjectName(QStringLiteral("ImageEnPreView"));
    ImageEnPreView->setPreviewBehaviour(1.0);
    // The change goes through a copy of the viewport's palette, which is then set back, so the
    // area around the image is painted white.
    QPalette white = ImageEnPreView->viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    ImageEnPreView->viewport()->setPalette(white);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    acZoom100->setObjectName(QStringLiteral("acZoom100"));
    acZoomFit->setObjectName(QStringLiteral("acZoomFit"));
    connect(acZoom100, &QAction::triggered, this, &TImagePreviewFm::acZoom100Execute);
    connect(acZoomFit, &QAction::triggered, this, &TImagePreviewFm::acZoomFitExecute);
    connect(cxButton1, &QPushButton::clicked, this, &QWidget::close);
    // The buttons trigger the actions rather than the slots, so a button and its action always run
    // the same handler.
    connect(cxButton2, &QPushButton::clicked, acZoom100, &QAction::trigger);
    connect(cxButton3, &QPushButton::clicked, acZoomFit, &QAction::trigger);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxButton2);
    buttons->addWidget(cxButton3);
    buttons->addStretch(1);
    buttons->addWidget(cxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(ImageEnPreView, 1);
    layout->addLayout(buttons);
    retranslateUi();
    FormCreate();
}

TImagePreviewFm::~TImagePreviewFm() {
    // FormDestroy: the left and top of the frame with the client's size, so the window
    // comes back in place and size whatever frame the window manager draws.
    const QRect outer(frameGeometry().topLeft(), size());
    common::SavePlacement(kPlacementName, outer, 0);
}

void TImagePreviewFm::FormCreate() {
    PreviewActive = false;
    CurrentImage = -1;
    ImageEnPreView->clear();
    // The default client size is set first so that it holds when no placement is stored.
    resize(kClientWidth, kClientHeight);
    if (const std::optional<QRect> placement = common::LoadPlacement(kPlacementName)) {
        move(placement->topLeft());
        resize(placement->size());
    } else if (m_mainWindow && m_mainWindow->screen()) {
        const QRect screen = m_mainWindow->screen()->availableGeometry();
        // Centres by the constants, not the current size: on an available area from 0,0 to
        // 1919,1039 the centre is 959,519, and the window moves to 666,246.
        move(screen.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

void TImagePreviewFm::retranslateUi() {
    setWindowTitle(tr("Preview"));
    cxButton1->setText(tr("Close"));
    acZoom100->setText(tr("100%"));
    acZoomFit->setText(tr("Fit"));
    cxButton2->setText(acZoom100->text());
    cxButton3->setText(acZoomFit->text());
}

void TImagePreviewFm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
    }
    QWidget::changeEvent(event);
}

void TImagePreviewFm::acPreviewExecute(const PageList& list) {
    const int row = list.currentRow();
    // With no current row, nothing changes and a hidden window stays hidden.
    if (row < 0) {
        return;
    }
    const PageRef page = list.page(row);
    // The page, not only its index: after a deletion or an insertion another page
    // stands at the index shown.
    const bool samePage = !m_shownPage.owner_before(page) && !page.owner_before(m_shownPage) &&
                          !m_shownPage.expired();
    if (row != CurrentImage || !samePage) {
        ImageEnPreView->setImage(page->image(), dpiOf(page->params().DpiX),
                                 dpiOf(page->params().DpiY));
        CurrentImage = row;
        m_shownPage = page;
    }
    // Only a window that was not shown gets zoomToFit, so this code leaves the zoom alone while
    // the window stays open.
    if (!PreviewActive) {
        show();
        ImageEnPreView->zoomToFit();
    }
    // The viewport is repainted even when no new image was set.
    ImageEnPreView->viewport()->update();
}

void TImagePreviewFm::acZoom100Execute() {
    ImageEnPreView->zoom100();
}

void TImagePreviewFm::acZoomFitExecute() {
    ImageEnPreView->zoomToFit();
}

void TImagePreviewFm::showEvent(QShowEvent* event) {
    PreviewActive = true;
    QWidget::showEvent(event);
}

void TImagePreviewFm::hideEvent(QHideEvent* event) {
    // A spontaneous hide leaves PreviewActive true, so a later preview call does not call show()
    // or fit the image again.
    if (!event->spontaneous()) { // minimising hides the window without closing it
        PreviewActive = false;
    }
    QWidget::hideEvent(event);
}

} // namespace pages
