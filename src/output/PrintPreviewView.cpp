/*
 * Draws the pages as a column of sheets in a scroll area. The placement's paper gives each sheet
 * its aspect ratio, the viewport gives its pixel size, and the scroll value shifts every sheet
 * rectangle. setPages, setPlacement and resizing all go through updateLayout, which resets the
 * scroll range and the thumbnail cache's image size. Painting then walks only the sheets that
 * visibleSheets picks.
 */
#include "output/PrintPreviewView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace output {

namespace {

constexpr int kGap = 16;           ///< pixels around and between the sheets
constexpr int kMinSheetWidth = 60; ///< pixels
/// Reduced images are made in steps of this many pixels, so a small resize keeps them.
constexpr int kThumbnailStep = 256;
constexpr int kMaxThumbnail = 2048;
const QColor kPaperEdge(120, 120, 120);
const QColor kPlaceholder(225, 225, 225);

} // namespace

PrintPreviewView::PrintPreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("PrintPreview"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    // Sheets are never wider than the viewport, because sheetSize fits them into it, so only
    // vertical scrolling is needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    // Each finished thumbnail triggers a repaint, which replaces the placeholder or older image on
    // that sheet.
    connect(&m_thumbnails, &pages::ThumbnailCache::ready, viewport(),
            qOverload<>(&QWidget::update));
}

PrintPreviewView::~PrintPreviewView() = default;

void PrintPreviewView::setPages(const pages::PageSequence& pages) {
    m_pages = pages;
    updateLayout();
}

void PrintPreviewView::setPlacement(const PrintPlacement& placement) {
    m_placement = placement;
    updateLayout();
}

QSize PrintPreviewView::sheetSize() const {
    // A whole sheet in sight: as large as the view allows in both directions.
    const int roomW = std::max(kMinSheetWidth, viewport()->width() - 2 * kGap);
    const int roomH = std::max(kMinSheetWidth, viewport()->height() - 2 * kGap);
    const QSizeF paper = m_placement.paper.isEmpty() ? QSizeF(1, 1) : m_placement.paper;
    // With an 800×600 viewport and paper of 210 by 297, the room is 768×568 and the fitted sheet
    // is 402×568.
    const QSizeF fitted = paper.scaled(QSizeF(roomW, roomH), Qt::KeepAspectRatio);
    return QSize(std::max(kMinSheetWidth, int(std::lround(fitted.width()))),
                 std::max(1, int(std::lround(fitted.height()))));
}

int PrintPreviewView::sheetWidth() const {
    return sheetSize().width();
}

int PrintPreviewView::sheetHeight() const {
    return sheetSize().height();
}

QRect PrintPreviewView::sheetRect(int index) const {
    const int x = (viewport()->width() - sheetWidth()) / 2;
    const int y = kGap + index * (sheetHeight() + kGap) - verticalScrollBar()->value();
    return QRect(std::max(kGap / 2, x), y, sheetWidth(), sheetHeight());
}

std::pair<int, int> PrintPreviewView::visibleSheets() const {
    if (m_pages.empty()) {
        return {0, -1};
    }
    const int pitch = sheetHeight() + kGap;
    const int top = verticalScrollBar()->value();
    // With a pitch of 584, scroll value 0 and a 600-pixel viewport, first is (0 − 16) / 584 = 0
    // and last is 584 / 584 = 1; clamping keeps both within the existing sheets.
    const int first = std::clamp((top - kGap) / pitch, 0, sheetCount() - 1);
    const int last = std::clamp((top + viewport()->height() - kGap) / pitch, 0, sheetCount() - 1);
    return {first, last};
}

void PrintPreviewView::updateLayout() {
    const int total = kGap + sheetCount() * (sheetHeight() + kGap);
    // Ten sheets 568 pixels high take 16 + 10·584 = 5856 pixels, so a 600-pixel viewport scrolls
    // from 0 to 5256.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    const int wanted = std::max(sheetWidth(), sheetHeight());
    // A sheet side of 568 rounds up to 768, then is clamped into the range 256 to 2048.
    const int step = (wanted + kThumbnailStep - 1) / kThumbnailStep * kThumbnailStep;
    m_thumbnails.setSize(std::clamp(step, kThumbnailStep, kMaxThumbnail));
    viewport()->update();
}

void PrintPreviewView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateLayout();
}

void PrintPreviewView::scrollContentsBy(int, int) {
    // Nothing is moved pixel-wise: sheetRect already subtracts the scroll value, so a repaint
    // places the sheets anew.
    viewport()->update();
}

bool PrintPreviewView::paintSheet(QPainter& painter, int index) {
    const QRect sheet = sheetRect(index);
    painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
    painter.fillRect(sheet, Qt::white);
    painter.setPen(kPaperEdge);
    painter.drawRect(sheet.adjusted(0, 0, -1, -1));
    const pages::PageRef& page = m_pages[std::size_t(index)];
    const QRectF target =
        printTargetRect(m_placement, page->size(), page->params().DpiX, page->params().DpiY);
    if (target.isEmpty()) {
        return true; // nothing goes on this sheet
    }
    // The target is scaled from paper units to pixels by the width ratio; the aspect ratio was
    // kept, so one factor serves both axes.
    const double scale = sheet.width() / m_placement.paper.width();
    const QRectF shown(sheet.left() + target.left() * scale, sheet.top() + target.top() * scale,
                       target.width() * scale, target.height() * scale);
    const pages::ThumbnailCache::Lookup lookup = m_thumbnails.thumbnail(page);
    // An older image is shown while the current one is not ready, but the sheet then still counts
    // as incomplete.
    const QImage& image = lookup.image.isNull() ? lookup.older : lookup.image;
    if (image.isNull()) {
        painter.fillRect(shown, lookup.failed ? QColor(250, 200, 200) : kPlaceholder);
        // A failed image counts as done, so one broken page does not hold back previewComplete.
        return lookup.failed;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shown, image);
    return !lookup.image.isNull();
}

void PrintPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const auto [first, last] = visibleSheets();
    bool complete = true;
    for (int i = first; i <= last; ++i) {
        // paintSheet is called first so every visible sheet is drawn even after an incomplete one;
        // the other order would short-circuit.
        complete = paintSheet(painter, i) && complete;
    }
    if (complete && last >= first) {
        emit previewComplete();
    }
}

} // namespace output
