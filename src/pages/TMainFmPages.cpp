// The main window's page-list handlers: loading files, deleting, rotating, the
// thumbnail list's events. Owned by the page-list subsystem. The work itself lives in
// the core (pages/PageCommands.h); this file binds it to the window.
#include "shell/TMainFm.h"

#include "common/UiServices.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageCommands.h"
#include "pages/PageList.h"
#include "pages/ThumbnailView.h"
#include "shell/PanelWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QStandardPaths>

namespace shell {

namespace {

/// The window as the page commands see it.
class PagesHost : public QObject, public pages::PageCommandHost {
public:
    explicit PagesHost(TMainFm* window) : QObject(window), m_window(window) {
        // The delete, clear and rotate handlers look the host up with findChild under this name,
        // so it must stay unique among the window's children; the window is its parent and owns
        // it.
        setObjectName(QStringLiteral("PagesHost"));
    }

    common::UiServices& ui() override { return m_window->Ui(); }
    void setBusy(bool busy) override {
        // The bool maps to the two BusyState values, so the page commands never see the window's
        // state type.
        m_window->SetBusyIndicator(busy ? BusyState::Busy : BusyState::Ready);
    }
    QStringList askImageFiles() override {
        QFileDialog dialog(m_window);
        dialog.setObjectName(QStringLiteral("OpenImageDialog"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDirectory(m_folder);
        // Patterns are joined with spaces into one filter: {"*.png", "*.tif"} gives "Bilder (*.png
        // *.tif)".
        const QString patterns = pages::imageFilePatterns().join(QLatin1Char(' '));
        dialog.setNameFilters(
            {TMainFm::tr("Bilder (%1)").arg(patterns), TMainFm::tr("Alle Dateien (*)")});
        dialog.setWindowTitle(TMainFm::tr("Bilder öffnen"));
        // A cancelled dialog returns an empty list and keeps the remembered folder.
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        m_folder = dialog.directory().absolutePath(); // the next dialog opens here
        return dialog.selectedFiles();
    }
    void showLastOpened(const QString& path) override {
        // Panel 3 shows the path with the platform's separators, so on Windows "C:/scans/a.png"
        // reads "C:\scans\a.png".
        m_window->SetThumbStatusPanel(3, QDir::toNativeSeparators(path));
    }
    void processEvents() override { QCoreApplication::processEvents(); }

private:
    TMainFm* m_window;
    QString m_folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
};

pages::ThumbnailView* thumbnailView(QListView* view) {
    // The cast holds only for views made by CreateThumbnailView, which always builds a
    // ThumbnailView.
    return static_cast<pages::ThumbnailView*>(view);
}

} // namespace

QListView* TMainFm::CreateThumbnailView(QWidget* parent) {
    auto* view = new pages::ThumbnailView(Pages, parent);
    // The view gets the address of the window's NotDrag member, not a copy, so it sees later
    // changes to the flag.
    view->setNotDragFlag(&NotDrag);
    return view;
}

void TMainFm::FormCreatePages() {
    auto* host = new PagesHost(this);
    auto* loader = new pages::LoadFilesCommand(*host, *Pages, this);
    loader->setObjectName(QStringLiteral("LoadFilesCommand"));
    // Restores the busy cursor that acImageLoadExecute set; override cursors form a stack, so each
    // set needs exactly one restore.
    connect(loader, &pages::LoadFilesCommand::finished, this,
            [] { QGuiApplication::restoreOverrideCursor(); });
    auto* view = thumbnailView(ImageEnMView);
    connect(view, &pages::ThumbnailView::editRequested, this, &TMainFm::ImageEnMViewDblClick);
    connect(view, &QAbstractItemView::clicked, this, &TMainFm::ImageEnMViewClick);
    connect(Pages, &pages::PageList::countChanged, this, &TMainFm::ImageEnMViewChanged);
}

void TMainFm::acImageLoadExecute() {
    auto* loader = findChild<pages::LoadFilesCommand*>(QStringLiteral("LoadFilesCommand"));
    // A second trigger during a load is ignored, so a second busy cursor is never pushed that only
    // one finished signal would pop.
    if (loader->isRunning()) {
        return;
    }
    // The cursor changes only when start reports that loading began, so a refused start leaves no
    // cursor to restore.
    if (loader->start()) {
        // Files are read in the background; the pointer shows that work goes on.
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
}

void TMainFm::acDeleteExecute() {
    pages::deleteSelectedPages(*findChild<PagesHost*>(QStringLiteral("PagesHost")), *Pages);
}

void TMainFm::acClearExecute() {
    pages::deleteAllPages(*findChild<PagesHost*>(QStringLiteral("PagesHost")), *Pages);
}

void TMainFm::RotatePages(int angle) {
    if (cxPageControl->currentWidget() != ScanTab) {
        // Rotation applies only to the list on the scan tab.
        return; // the editor turns the image it holds
    }
    // The rotation runs synchronously, so the wait cursor stays up until the call returns.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool turned = pages::rotateSelectedPages(
        *findChild<PagesHost*>(QStringLiteral("PagesHost")), *Pages, angle);
    QGuiApplication::restoreOverrideCursor();
    // A false result means at least one page failed, and one message covers them all.
    if (!turned) {
        Ui().showError(tr("Eine Seite konnte nicht gedreht werden: ihre Bilddaten sind nicht "
                          "mehr lesbar."));
    }
}

void TMainFm::ThumbSizeTbPropertiesChange() {
    thumbnailView(ImageEnMView)->setThumbSize(ThumbSizeTb->value());
}

void TMainFm::ImageEnMViewChanged() {
    // Panel 1 shows the page count each time the list's count changes.
    SetThumbStatusPanel(1, QString::number(Pages->count()));
}

void TMainFm::ImageEnMViewClick() {
    // The preview window is found by its object name and visibility, so the main window needs no
    // pointer to it.
    const auto previewOpen = [] {
        for (const QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("ImagePreviewFm") && widget->isVisible()) {
                return true;
            }
        }
        return false;
    };
    // A click refreshes the preview only while it is open, and it goes through acPreview so the
    // action's enabled state is respected.
    if (previewOpen() && acPreview->isEnabled()) {
        acPreview->trigger();
    }
}

void TMainFm::ImageEnMViewDblClick() {
    if (acEditImage->isEnabled()) {
        acEditImage->trigger();
    }
}

void TMainFm::ImageEnMViewKeyPress(QKeyEvent* event) {
    // Both Return and the keypad Enter act as a double-click, which opens the editor when
    // acEditImage is enabled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ImageEnMViewDblClick();
    }
}

} // namespace shell
