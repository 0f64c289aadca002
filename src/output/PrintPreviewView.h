#pragma once

#include "output/PrintLayout.h"
#include "pages/Page.h"
#include "pages/ThumbnailCache.h"

#include <QAbstractScrollArea>

namespace output {

/// The print preview: the pages as sheets of paper, one page image per sheet, one below
/// the other, each as large as the view shows whole. Each image is placed with printTargetRect, as
/// printing places it, so what the preview shows is what prints.
///
/// Only the sheets in sight are drawn, from reduced page images that the thumbnail
/// cache makes on background threads; a sheet shows a grey placeholder until its image
/// is there. So hundreds of pages open at once and hold no full bitmap.
class PrintPreviewView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PrintPreviewView(QWidget* parent = nullptr);
    ~PrintPreviewView() override;

    void setPages(const pages::PageSequence& pages);
    int sheetCount() const { return int(m_pages.size()); }
    /// Paper, margins, size and position; the sheets are redrawn.
    void setPlacement(const PrintPlacement& placement);
    const PrintPlacement& placement() const { return m_placement; }

    /// Sheet `index` in viewport coordinates.
    QRect sheetRect(int index) const;
    /// The first and last sheet (partly) in sight; {0, -1} without sheets.
    std::pair<int, int> visibleSheets() const;

signals:
    /// A paint showed every sheet in sight with its page image, none as a placeholder.
    void previewComplete();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize sheetSize() const;
    int sheetWidth() const;
    int sheetHeight() const;
    void updateLayout();
    /// Draws one sheet; false when its image was not there yet.
    bool paintSheet(QPainter& painter, int index);

    pages::PageSequence m_pages;
    PrintPlacement m_placement;
    pages::ThumbnailCache m_thumbnails;
};

} // namespace output
