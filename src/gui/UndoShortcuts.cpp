/*
 * Sends the window's undo and redo key presses to the actions registered for whichever page of the
 * stacked widget is current. The constructor makes one window-wide shortcut for the undo key and
 * one for each redo key, and each calls pressed with its direction. route fills the page table,
 * target looks up the current page in it, and pressed triggers the action it finds only while that
 * action is enabled.
 */
#include "gui/UndoShortcuts.h"

#include <QAction>
#include <QShortcut>
#include <QStackedWidget>

namespace gui {

UndoShortcuts::UndoShortcuts(QWidget* window, QStackedWidget* pages)
    : QObject(window), m_pages(pages) {
    setObjectName(QStringLiteral("UndoShortcuts"));
    auto* undo = new QShortcut(undoKey(), window);
    undo->setObjectName(QStringLiteral("UndoKey"));
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, this, [this] { pressed(true); });
    for (const QKeySequence& key : redoKeys()) {
        auto* redo = new QShortcut(key, window);
        redo->setObjectName(QStringLiteral("RedoKey"));
        redo->setContext(Qt::WindowShortcut);
        connect(redo, &QShortcut::activated, this, [this] { pressed(false); });
    }
}

QKeySequence UndoShortcuts::undoKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_Z);
}

QList<QKeySequence> UndoShortcuts::redoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)};
}

void UndoShortcuts::route(QWidget* page, QAction* undo, QAction* redo) {
    for (Route& r : m_routes) {
        if (r.page == page) {
            r.undo = undo;
            r.redo = redo;
            return;
        }
    }
    m_routes.push_back({page, undo, redo});
}

QAction* UndoShortcuts::target(bool undo) const {
    QWidget* active = m_pages ? m_pages->currentWidget() : nullptr;
    for (const Route& r : m_routes) {
        // The page check stops a route whose page was destroyed (its QPointer now null) from
        // matching when no page is current.
        if (r.page && r.page == active) {
            return undo ? r.undo.data() : r.redo.data();
        }
    }
    return nullptr;
}

void UndoShortcuts::pressed(bool undo) {
    QAction* action = target(undo);
    if (action && action->isEnabled()) {
        action->trigger();
    }
}

} // namespace gui
