#pragma once

#include "pages/Page.h"

#include <QWidget>

#include <memory>

class QAction;
class QPushButton;

namespace pages {

class ImageEditorView;
class PageList;

/// The preview window `ImagePreviewFm` ("Preview", 587 x 547, always on top): shows the
/// current page of the list at full size. Dragging pans, the wheel zooms (never beyond
/// 100 %), Ctrl+wheel scrolls vertically; "100%", "Fit" (its own actions) and "Close".
///
/// Its placement is stored under FormStore\ImagePreviewFm when it is destroyed and
/// restored when it is made; the first time it is centred on the main window's screen.
/// Made once at start, kept hidden; user-interface thread.
class TImagePreviewFm : public QWidget {
    Q_OBJECT
public:
    explicit TImagePreviewFm(QWidget* mainWindow);
    ~TImagePreviewFm() override;

    /// True while the window is shown.
    bool PreviewActive = false;
    /// List index of the page shown, -1 for none.
    int CurrentImage = -1;

    /// Shows the list's current page: copies it when it is another page than the one
    /// shown (by index or, after deletions and insertions, by page), shows the window
    /// and fits the image when it was closed. A page already shown is not copied again,
    /// even if its image changed since.
    void acPreviewExecute(const PageList& list);
    void acZoom100Execute();
    void acZoomFitExecute();

    ImageEditorView* ImageEnPreView;
    QPushButton* cxButton1;
    QPushButton* cxButton2;
    QPushButton* cxButton3;
    QAction* acZoom100;
    QAction* acZoomFit;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void retranslateUi();

    QWidget* m_mainWindow;
    std::weak_ptr<Page> m_shownPage;
};

} // namespace pages
