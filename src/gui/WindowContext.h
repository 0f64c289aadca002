#pragma once

class QWidget;

namespace common {
class UiServices;
}
namespace pages {
class PageList;
}

namespace gui {

class JobGuard;

/// What every subsystem controller gets from the window that owns it: the window as
/// the parent of its dialogs and status widgets, the page list, the one way to the user
/// and the job guard. All of them outlive the controllers.
struct WindowContext {
    QWidget* window;
    pages::PageList& pages;
    common::UiServices& ui;
    JobGuard& guard;
};

} // namespace gui
