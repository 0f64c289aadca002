#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

class QAction;
class QStackedWidget;
class QWidget;

namespace gui {

/// The one owner of a window's undo and redo keys: Ctrl+Z, and Ctrl+Y and Ctrl+Shift+Z.
/// A press goes to the undo or redo action routed for the page of `pages` that is active
/// (the page list's on the scan page, the editor's on the image page), when that action
/// is enabled. The actions themselves carry no shortcut, so Qt never sees two actions
/// with the same key; a text field with the focus keeps the keys for its own text.
///
/// A controller that brings its own undo asks the window to route its actions here
/// (`route`); the window does so where it makes the controllers.
class UndoShortcuts : public QObject {
    Q_OBJECT
public:
    UndoShortcuts(QWidget* window, QStackedWidget* pages);

    /// On `page`, the undo key triggers `undo` and the redo keys trigger `redo`; either
    /// may be null (the key does nothing there). A later call for the same page
    /// replaces the earlier one.
    void route(QWidget* page, QAction* undo, QAction* redo = nullptr);

    static QKeySequence undoKey();
    static QList<QKeySequence> redoKeys();
    /// The action the undo (true) or redo key reaches now; null when none.
    QAction* target(bool undo) const;

private:
    void pressed(bool undo);

    struct Route {
        QPointer<QWidget> page;
        QPointer<QAction> undo;
        QPointer<QAction> redo;
    };
    QPointer<QStackedWidget> m_pages;
    std::vector<Route> m_routes;
};

} // namespace gui
