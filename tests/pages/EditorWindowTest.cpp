// The editor in the real window: the close question while editing, the rotations on the
// image page, the preview window following clicks in the list.

#include "shell/WindowTestSupport.h"

#include "pages/EditorController.h"
#include "pages/ImageEditorView.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "pages/TImagePreviewFm.h"

#include <QAction>
#include <QStackedWidget>

using window_test::WindowTest;

namespace {

// Builds a page whose whole image is one RGB colour, so its size and any single pixel tell the
// checks which page they are looking at.
pages::PageRef colourPage(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return std::make_shared<pages::Page>(image);
}

class EditorWindowTest : public WindowTest {
protected:
    /// Two pages, the first opened in the editor.
    void editFirstPage() {
        // The two pages are appended in separate calls and row 0 is selected. UpdateActions must
        // run before the check, because acEditImage is only tested for being enabled after the
        // actions are refreshed. The asserts end the test if the editor did not open on ImageTab.
        window->Pages->appendPages({colourPage(80, 60, qRgb(200, 0, 0))});
        window->Pages->appendPages({colourPage(70, 50, qRgb(0, 200, 0))});
        window->Pages->selectRows({0});
        window->UpdateActions();
        ASSERT_TRUE(window->acEditImage->isEnabled());
        window->acEditImage->trigger();
        ASSERT_EQ(window->cxPageControl->currentWidget(), window->ImageTab);
    }
    // Reads the editor through the window's controller, so the checks see the object that the
    // window's actions change.
    const pages::ImageEditor& editor() { return window->EditorCtl().editor(); }
};

} // namespace

TEST_F(EditorWindowTest, ClosingWhileEditingAsksAndNoKeepsTheEditorAndThePage) {
    editFirstPage();
    EXPECT_TRUE(window->JetztNicht);
    // Captured before the rotation: an unchanged serial after the refused close shows that nothing
    // was written back to the page.
    const quint64 serial = window->Pages->page(0)->imageSerial();
    window->UpdateActions();
    window->acRotateLeft->trigger();
    ASSERT_EQ(editor().stepCount(), 1);
    // A no to the close question makes closeWindow report false; the question text is the first
    // one recorded.
    ui.answer = false;
    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(ui.questions.value(0), QStringLiteral("Sie sind im Bearbeitungsmodus, möchten Sie "
                                                    "die Anwendung wirklich schließen?"));
    EXPECT_TRUE(editor().isOpen());
    EXPECT_EQ(editor().stepCount(), 1);
    EXPECT_EQ(window->Pages->page(0)->imageSerial(), serial);
    EXPECT_EQ(window->cxPageControl->currentWidget(), window->ImageTab);
}

TEST_F(EditorWindowTest, RotationsOnTheImagePageTurnTheEditorImageWhateverThePageCount) {
    editFirstPage();
    // The list is emptied while the editor stays open. Rotation stays enabled even though
    // acEditImage is not, because no page is left to select.
    window->Pages->clear();
    window->UpdateActions();
    EXPECT_TRUE(window->acRotateRight->isEnabled());
    EXPECT_FALSE(window->acEditImage->isEnabled());
    window->acRotateRight->trigger();
    // The 80 x 60 red page turned by a quarter is 60 x 80, both in the editor and in the view that
    // shows it.
    EXPECT_EQ(editor().image().size(), QSize(60, 80));
    EXPECT_EQ(static_cast<pages::ImageEditorView*>(window->ImageEnView1)->image().size(),
              QSize(60, 80));
    // "Als neues Bild speichern" into the emptied list appends the page.
    window->UpdateActions();
    // With no page left to overwrite, the result is appended as the only page, the window goes
    // back to ScanTab and JetztNicht is expected to be false.
    window->acCopyBack->trigger();
    ASSERT_EQ(window->Pages->count(), 1);
    EXPECT_EQ(window->Pages->page(0)->size(), QSize(60, 80));
    EXPECT_EQ(window->cxPageControl->currentWidget(), window->ScanTab);
    EXPECT_FALSE(window->JetztNicht);
}

TEST_F(EditorWindowTest, PreviewFollowsClicksWhileOpenAndNotWhileClosed) {
    window->EditorCtl().CreateDialogs();
    pages::TImagePreviewFm* preview = window->EditorCtl().ImagePreviewFm();
    window->Pages->appendPages({colourPage(80, 60, qRgb(200, 0, 0))});
    window->Pages->appendPages({colourPage(70, 50, qRgb(0, 200, 0))});
    window->Pages->selectRows({0});
    window->UpdateActions();
    window->acPreview->trigger();
    ASSERT_TRUE(preview->PreviewActive);
    EXPECT_EQ(preview->CurrentImage, 0);
    window->Pages->selectRows({1});
    window->UpdateActions();
    // The click handler is called directly. With the preview active, it moves to row 1 and shows
    // the green page, as its first pixel shows.
    window->PagesCtl().ImageEnMViewClick();
    EXPECT_EQ(preview->CurrentImage, 1);
    EXPECT_EQ(preview->ImageEnPreView->image().pixel(0, 0), qRgb(0, 200, 0));
    // Once the preview is closed, PreviewActive is false and a click on row 0 leaves CurrentImage
    // at 1.
    preview->close();
    window->Pages->selectRows({0});
    window->PagesCtl().ImageEnMViewClick();
    EXPECT_FALSE(preview->PreviewActive);
    EXPECT_EQ(preview->CurrentImage, 1);
}
