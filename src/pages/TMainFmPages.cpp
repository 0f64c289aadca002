// The main window's page-list handlers: loading files, deleting, rotating, the
// thumbnail list's events. Owned by the page-list subsystem.
#include "shell/TMainFm.h"

#include "pages/PageList.h"

#include <QListView>

namespace shell {

QListView* TMainFm::CreateThumbnailView(QWidget* parent) {
    auto* view = new QListView(parent);
    view->setViewMode(QListView::IconMode);
    view->setResizeMode(QListView::Adjust);
    view->setIconSize(QSize(260, 260));
    view->setModel(Pages);
    view->setSelectionModel(Pages->selectionModel());
    return view;
}

void TMainFm::FormCreatePages() {}

void TMainFm::acImageLoadExecute() {}

void TMainFm::acDeleteExecute() {}

void TMainFm::acClearExecute() {}

void TMainFm::RotatePages(int /*angle*/) {}

void TMainFm::ThumbSizeTbPropertiesChange() {}

void TMainFm::ImageEnMViewChanged() {}

void TMainFm::ImageEnMViewClick() {}

void TMainFm::ImageEnMViewDblClick() {}

void TMainFm::ImageEnMViewKeyPress(QKeyEvent* /*event*/) {}

} // namespace shell
