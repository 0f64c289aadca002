/*
 * Connects the loader, the page list and the thumbnail view in the constructor and turns the
 * window's actions into page-list work, each checked first against the window's job guard. A load
 * holds two things from loadFiles until loadFinished: a guard job handle, whose cancel callback
 * stops the loader, and a PageList batch that gathers the appended pages. RotatePages either hands
 * the angle to the editor or turns the selected list pages inside one batch and records them in
 * the history. Undo and redo go through the same history and report pages whose image data can no
 * longer be read.
 */
#include "pages/PagesController.h"

#include "common/Settings.h"
#include "common/UiServices.h"
#include "gui/DialogFolders.h"
#include "pages/FileFormatRegistry.h"
#include "pages/ImageFileLoader.h"
#include "pages/PageCommands.h"
#include "pages/PageHistory.h"
#include "pages/PageList.h"
#include "pages/ThumbnailView.h"
#include "widgets/ElidedLabel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace pages {

PagesController::PagesController(const gui::WindowContext& context, Parts parts, QObject* parent)
    : QObject(parent), m_context(context), m_parts(std::move(parts)),
      m_loader(new LoadFilesCommand(context.ui, context.pages, this)) {
    setObjectName(QStringLiteral("PagesController"));
    connect(m_loader, &LoadFilesCommand::fileOpened, this, [this](const QString& path) {
        if (m_parts.pathPanel) {
            m_parts.pathPanel->setText(QDir::toNativeSeparators(path));
        }
    });
    // loadFinished releases the batch and the job that loadFiles took, so both stay held for the
    // whole background read.
    connect(m_loader, &LoadFilesCommand::finished, this, &PagesController::loadFinished);
    connect(&m_context.pages, &PageList::countChanged, this, &PagesController::ImageEnMViewChanged);
    // A null view leaves clicks, double-clicks and drag blocking unconnected; the other handlers
    // still work.
    if (ThumbnailView* view = m_parts.ImageEnMView) {
        connect(view, &ThumbnailView::editRequested, this, &PagesController::ImageEnMViewDblClick);
        connect(view, &QAbstractItemView::clicked, this, &PagesController::ImageEnMViewClick);
        // Pages stay where they are while any job runs, whatever the mouse does.
        view->setDragBlocked(
            [guard = &m_context.guard] { return !guard->allows(gui::Request::Drag); });
    }
}

PagesController::~PagesController() {
    // A load still running is cancelled and waited for here (the command's job joins its
    // worker), before the list and the cache folder go.
    m_loadJob.reset();
    m_loadBatch.reset();
}

ThumbnailView* PagesController::CreateThumbnailView(PageList* list, QWidget* parent) {
    return new ThumbnailView(list, parent);
}

bool PagesController::isLoading() const {
    return m_loader->isRunning();
}

void PagesController::acImageLoadExecute() {
    if (!m_context.guard.allows(gui::Request::ImageLoad)) {
        return;
    }
    common::FileRequest request;
    request.name = QStringLiteral("OpenImageDialog");
    request.title = tr("Bilder öffnen");
    request.filters = {tr("Bilder (%1)").arg(imageFilePatterns().join(QLatin1Char(' '))),
                       tr("Alle Dateien (*)")};
    request.folder = gui::dialogStartFolder(common::settings::OpenImageFolder);
    const QStringList files = m_context.ui.chooseOpenFiles(request);
    // An empty list means the dialog was cancelled; no job was begun, so the guard is only asked
    // to show its ready state.
    if (files.isEmpty()) {
        m_context.guard.showReadyIfIdle();
        return;
    }
    gui::rememberDialogFolder(common::settings::OpenImageFolder, files.first());
    loadFiles(files);
}

// Order matters: the job is begun first so a refused job leaves nothing open, then the batch, then
// the loader. If start fails, the batch and the job are released in reverse order and no busy
// cursor is set, so the only restore happens in loadFinished.
bool PagesController::loadFiles(const QStringList& files) {
    // Reading PDF files is the guard's PDF import; its close notice names them.
    const bool pdf = std::any_of(files.begin(), files.end(), [](const QString& file) {
        return fileFormatForName(file).has_value();
    });
    // The cancel callback lets the guard stop the running load, for example when the window
    // closes.
    m_loadJob = m_context.guard.tryBegin(pdf ? gui::JobKind::PdfImport : gui::JobKind::Load,
                                         [this] { m_loader->cancel(); });
    if (!m_loadJob) {
        return false;
    }
    // The batch is opened before start, so the pages the loader appends while it runs fall into
    // it.
    m_loadBatch = std::make_unique<PageList::Batch>(m_context.pages);
    if (!m_loader->start(files)) {
        m_loadBatch.reset();
        m_loadJob.reset();
        return false;
    }
    // Files are read in the background; the pointer shows that work goes on.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    return true;
}

// Restores the busy cursor set in loadFiles and closes the batch before the job is released.
void PagesController::loadFinished() {
    QGuiApplication::restoreOverrideCursor();
    m_loadBatch.reset();
    m_loadJob.reset();
}

void PagesController::acDeleteExecute() {
    if (m_context.guard.allows(gui::Request::Delete)) {
        deleteSelectedPages(m_context.ui, m_context.pages);
    }
}

void PagesController::acClearExecute() {
    if (m_context.guard.allows(gui::Request::Clear)) {
        deleteAllPages(m_context.ui, m_context.pages);
    }
}

// With scanPageActive empty, rotation always turns list pages; only a set function that returns
// false sends the angle to the editor, and then no job is begun.
void PagesController::RotatePages(int angle) {
    if (m_parts.scanPageActive && !m_parts.scanPageActive()) {
        if (m_parts.rotateInEditor) {
            m_parts.rotateInEditor(angle); // the editor turns the image it holds
        }
        return;
    }
    // The handle lives to the end of the method, so the guard's rotation job also covers the
    // restored cursor and the error message.
    const gui::JobGuard::JobHandle job = m_context.guard.tryBegin(gui::JobKind::Rotation);
    if (!job) {
        return; // a save or another job works on the pages now
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PageSequence pages;
    bool turned = true;
    {
        const PageList::Batch batch(m_context.pages);
        turned = rotateSelectedPages(
            m_context.pages, angle,
            [] {
                // Let the thumbnails repaint between pages; the guard keeps every action
                // that touches the list off meanwhile.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            &pages);
        // The pages collected by rotateSelectedPages are recorded even when turned is false.
        if (m_parts.history) {
            m_parts.history->recordRotation(pages, angle);
        }
    }
    QGuiApplication::restoreOverrideCursor();
    if (!turned) {
        m_context.ui.showError(tr("Eine Seite konnte nicht gedreht werden: ihre Bilddaten sind "
                                  "nicht mehr lesbar."));
    }
}

void PagesController::ThumbSizeTbPropertiesChange() {
    if (m_parts.ImageEnMView && m_parts.ThumbSizeTb) {
        m_parts.ImageEnMView->setThumbSize(m_parts.ThumbSizeTb->value());
    }
}

void PagesController::ImageEnMViewChanged() {
    if (m_parts.countPanel) {
        m_parts.countPanel->setText(QString::number(m_context.pages.count()));
    }
}

// A single click opens the preview only while the preview window is shown and its action is
// enabled.
void PagesController::ImageEnMViewClick() {
    if (m_parts.previewOpen && m_parts.previewOpen() && m_parts.acPreview &&
        m_parts.acPreview->isEnabled()) {
        m_parts.acPreview->trigger();
    }
}

void PagesController::ImageEnMViewDblClick() {
    if (m_parts.acEditImage && m_parts.acEditImage->isEnabled()) {
        m_parts.acEditImage->trigger();
    }
}

// Return and Enter act like a double-click, so they trigger acEditImage when it is enabled.
void PagesController::ImageEnMViewKeyPress(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ImageEnMViewDblClick();
    }
}

// Undo and redo are both allowed by Request::Undo; an error is shown only for the Unreadable
// outcome.
void PagesController::acPageUndoExecute() {
    if (m_parts.history && m_context.guard.allows(gui::Request::Undo) &&
        m_parts.history->undo() == PageHistory::Outcome::Unreadable) {
        m_context.ui.showError(tr("Eine Seite konnte nicht gedreht werden: ihre Bilddaten sind "
                                  "nicht mehr lesbar."));
    }
}

void PagesController::acPageRedoExecute() {
    if (m_parts.history && m_context.guard.allows(gui::Request::Undo) &&
        m_parts.history->redo() == PageHistory::Outcome::Unreadable) {
        m_context.ui.showError(tr("Eine Seite konnte nicht gedreht werden: ihre Bilddaten sind "
                                  "nicht mehr lesbar."));
    }
}

// Also disabled while the list is in a batch, as it is during a load or a rotation.
void PagesController::acPageUndoUpdate(QAction* action) {
    action->setEnabled(m_parts.history && m_parts.history->canUndo() &&
                       !m_context.pages.inBatch() && m_context.guard.allows(gui::Request::Undo));
}

void PagesController::acPageRedoUpdate(QAction* action) {
    action->setEnabled(m_parts.history && m_parts.history->canRedo() &&
                       !m_context.pages.inBatch() && m_context.guard.allows(gui::Request::Undo));
}

} // namespace pages
