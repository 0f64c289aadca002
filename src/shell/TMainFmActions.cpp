// The action list of the main window: one flat table with every action's caption,
// hint, shortcut, enable rule, the job guard's request and the one controller method
// that handles it. The window only places the actions.
#include "shell/TMainFm.h"

#include "gui/JobGuard.h"
#include "output/PrintController.h"
#include "output/SaveController.h"
#include "pages/EditorController.h"
#include "pages/PageList.h"
#include "pages/PagesController.h"
#include "scan/ScanController.h"
#include "shell/MessageBoxUiServices.h"
#include "update/UpdateController.h"
#include "update/VendorLinks.h"

#include <QAction>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QStyle>

namespace shell {

namespace {

/// When an action is enabled (or visible), evaluated whenever the event loop idles.
enum class Rule {
    // UpdateActions combines Always, ScanAction, Pages, SaveUpdate and Editor with the job guard's
    // answer, and Rotate only on the scan page. Splitter changes only visibility. Undo, AbortScan,
    // PageUndo and PageRedo are left entirely to their controller's update method.
    Always,     ///< always enabled
    Pages,      ///< enabled exactly while the page list holds a page
    SaveUpdate, ///< as Pages, through the save controller's acSaveToUpdate
    ScanAction, ///< a scanner is chosen (EnableScanAction)
    Splitter,   ///< visible only while the left panel is collapsed
    Undo,       ///< while the editor has an undo step (acUndoUpdate)
    Rotate,     ///< pages on the scan page; on the image page while the editor holds an image
    Editor,     ///< the editor's actions: off while one of its long steps runs
    AbortScan,  ///< the scan controller's acAbortScanUpdate
    PageUndo,   ///< the page list's history has a step to undo, and no job runs
    PageRedo,   ///< ... a step to redo
};

// Icon of an action; glyphIcon turns it into a QIcon, and None leaves the action without an icon.
enum class Glyph { None, Close, Scan, Open, Save, Edit, Cancel, Undo, EditUndo, EditRedo };

/// The controller each subsystem's handlers belong to.
template <typename C> C& controllerOf(TMainFm& w);
// The window's own handlers (close, splitter, keywords) run on the window itself. The primary
// template has no definition, so `on` builds only for the classes given a specialisation here.
template <> TMainFm& controllerOf<TMainFm>(TMainFm& w) {
    return w;
}
// Each specialisation goes through the window's accessor, which dereferences the stored controller
// pointer, so the handler must not run before that controller is set.
template <> pages::PagesController& controllerOf(TMainFm& w) {
    return w.PagesCtl();
}
template <> pages::EditorController& controllerOf(TMainFm& w) {
    return w.EditorCtl();
}
template <> scan::ScanController& controllerOf(TMainFm& w) {
    return w.ScanCtl();
}
template <> output::SaveController& controllerOf(TMainFm& w) {
    return w.SaveCtl();
}
template <> output::PrintController& controllerOf(TMainFm& w) {
    return w.PrintCtl();
}
template <> update::UpdateController& controllerOf(TMainFm& w) {
    return w.UpdateCtl();
}

/// A handler: one method of one controller, with its argument where it takes one.
using Handler = std::function<void(TMainFm&)>;
// The table is a static that exists before any window. The lambda therefore keeps only the member
// pointer and looks up the controller when the action fires, not when the table is built.
template <typename C> Handler on(void (C::*method)()) {
    return [method](TMainFm& w) { (controllerOf<C>(w).*method)(); };
}
// The argument is fixed when the table is built. For example, acRotateLeft binds 90, so triggering
// it calls PagesCtl().RotatePages(90).
template <typename C> Handler on(void (C::*method)(int), int argument) {
    return [method, argument](TMainFm& w) { (controllerOf<C>(w).*method)(argument); };
}

/// The request the job guard answers before an action may run; Request::Preview for
/// actions that never touch the pages (the guard always allows them).
using gui::Request;
// Most rows with kFree are shell, editor, update or abort commands; UpdateActions still asks the
// guard about them like any other row.
constexpr Request kFree = Request::Preview;

// One row per action. `member` is a pointer to the window's field, so BuildActions can store the
// new QAction there and UpdateActions and RetranslateActions can find it again.
struct ActionDef {
    QAction* TMainFm::*member;
    const char* name;
    const char* caption; ///< German source text; nullptr: set elsewhere
    const char* hint;    ///< German source text; nullptr: none
    QKeyCombination shortcut;
    Rule rule;
    Request request;
    Handler execute;
    // Stored as the action's "tag" property only when non-zero, e.g. 1 for acSaveTo and acBack, 2
    // for acSelectSaveTo and acCopyBack.
    int tag;
    bool checkable;
    Glyph glyph;
};

// Marks "no shortcut"; BuildActions compares the key against Qt::Key_unknown and skips those rows.
constexpr QKeyCombination kNone = QKeyCombination(Qt::Key_unknown);
// Combined with a key, e.g. Ctrl+Alt+S for acSelectSaveTo or Ctrl+Alt+L for acRotateLeft.
constexpr Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

using output::PrintController;
using output::SaveController;
using pages::EditorController;
using pages::PagesController;
using scan::ScanController;
using update::UpdateController;

// clang-format off
const ActionDef kActions[] = {
    {&TMainFm::acClose, "acClose", QT_TRANSLATE_NOOP("TMainFm", "Beenden"), QT_TRANSLATE_NOOP("TMainFm", "Folionix beenden"), kNone, Rule::Always, kFree, on(&TMainFm::acCloseExecute), 0, false, Glyph::Close},
    {&TMainFm::acScanStart, "acScanStart", QT_TRANSLATE_NOOP("TMainFm", "Scannen"), QT_TRANSLATE_NOOP("TMainFm", "Dokument scannen Strg+N"), Qt::CTRL | Qt::Key_N, Rule::ScanAction, Request::ScanStart, on(&ScanController::acScanStartExecute), 0, false, Glyph::Scan},
    {&TMainFm::acSaveTo, "acSaveTo", QT_TRANSLATE_NOOP("TMainFm", "Speichern"), QT_TRANSLATE_NOOP("TMainFm", "Als PDF speichern"), Qt::CTRL | Qt::Key_S, Rule::SaveUpdate, Request::Save, on(&SaveController::acSaveToExecute), 1, false, Glyph::Save},
    {&TMainFm::acSelectSaveTo, "acSelectSaveTo", QT_TRANSLATE_NOOP("TMainFm", "Ausgewählte Bilder in ein PDF"), nullptr, QKeyCombination(kCtrlAlt, Qt::Key_S), Rule::SaveUpdate, Request::Save, on(&SaveController::acSelectSaveToExecute), 2, false, Glyph::None},
    {&TMainFm::acRotateLeft, "acRotateLeft", QT_TRANSLATE_NOOP("TMainFm", "Links"), nullptr, QKeyCombination(kCtrlAlt, Qt::Key_L), Rule::Rotate, Request::Rotate, on(&PagesController::RotatePages, 90), 0, false, Glyph::None},
    {&TMainFm::acRotateRight, "acRotateRight", QT_TRANSLATE_NOOP("TMainFm", "Rechts"), nullptr, QKeyCombination(kCtrlAlt, Qt::Key_R), Rule::Rotate, Request::Rotate, on(&PagesController::RotatePages, -90), 0, false, Glyph::None},
    {&TMainFm::acRotate180, "acRotate180", QT_TRANSLATE_NOOP("TMainFm", "180°"), QT_TRANSLATE_NOOP("TMainFm", "180° Strg+D"), QKeyCombination(kCtrlAlt, Qt::Key_D), Rule::Rotate, Request::Rotate, on(&PagesController::RotatePages, 180), 0, false, Glyph::None},
    {&TMainFm::acDelete, "acDelete", QT_TRANSLATE_NOOP("TMainFm", "Löschen"), QT_TRANSLATE_NOOP("TMainFm", "Auswahl löschen (Strg+Entf)"), Qt::CTRL | Qt::Key_Delete, Rule::Pages, Request::Delete, on(&PagesController::acDeleteExecute), 0, false, Glyph::None},
    {&TMainFm::acClear, "acClear", QT_TRANSLATE_NOOP("TMainFm", "Alles löschen"), QT_TRANSLATE_NOOP("TMainFm", "Alles löschen Ctrl+Del"), Qt::ALT | Qt::Key_Delete, Rule::Pages, Request::Clear, on(&PagesController::acClearExecute), 0, false, Glyph::None},
    {&TMainFm::acImageLoad, "acImageLoad", QT_TRANSLATE_NOOP("TMainFm", "Datei öffnen"), QT_TRANSLATE_NOOP("TMainFm", "Neues Bild oder PDF hinzufügen"), Qt::CTRL | Qt::Key_I, Rule::Always, Request::ImageLoad, on(&PagesController::acImageLoadExecute), 0, false, Glyph::Open},
    {&TMainFm::acEditImage, "acEditImage", QT_TRANSLATE_NOOP("TMainFm", "Bearbeiten"), nullptr, Qt::CTRL | Qt::Key_E, Rule::Pages, Request::EditImage, on(&EditorController::acEditImageExecute), 0, false, Glyph::Edit},
    {&TMainFm::acPreview, "acPreview", QT_TRANSLATE_NOOP("TMainFm", "Preview"), nullptr, QKeyCombination(Qt::Key_F2), Rule::Pages, Request::Preview, on(&EditorController::acPreviewExecute), 0, false, Glyph::None},
    {&TMainFm::acPrint, "acPrint", QT_TRANSLATE_NOOP("TMainFm", "Drucken"), QT_TRANSLATE_NOOP("TMainFm", "Drucken Ctrl+P"), Qt::CTRL | Qt::Key_P, Rule::SaveUpdate, Request::Print, on(&PrintController::acPrintExecute), 0, false, Glyph::None},
    {&TMainFm::acSplitter, "acSplitter", QT_TRANSLATE_NOOP("TMainFm", "Aufklappen"), nullptr, kNone, Rule::Splitter, kFree, on(&TMainFm::acSplitterExecute), 0, false, Glyph::None},
    {&TMainFm::acClearKeyWords, "acClearKeyWords", nullptr, nullptr, kNone, Rule::Pages, kFree, on(&TMainFm::acClearKeyWordsExecute), 0, false, Glyph::None},
    {&TMainFm::acBack, "acBack", QT_TRANSLATE_NOOP("TMainFm", "Original überschreiben"), QT_TRANSLATE_NOOP("TMainFm", "Speichern und zurück"), kNone, Rule::Editor, Request::PutBack, on(&EditorController::acBackExecute, 1), 1, false, Glyph::None},
    {&TMainFm::acCopyBack, "acCopyBack", QT_TRANSLATE_NOOP("TMainFm", "Als neues Bild speichern"), nullptr, kNone, Rule::Editor, Request::PutBack, on(&EditorController::acBackExecute, 2), 2, false, Glyph::None},
    {&TMainFm::acPaintAbbrechen, "acPaintAbbrechen", QT_TRANSLATE_NOOP("TMainFm", "Abbrechen"), QT_TRANSLATE_NOOP("TMainFm", "Abbrechen und zurück"), kNone, Rule::Editor, kFree, on(&EditorController::acPaintAbbrechenExecute), 0, false, Glyph::Cancel},
    {&TMainFm::acZoom100, "acZoom100", QT_TRANSLATE_NOOP("TMainFm", "Anzeige 100%"), nullptr, kNone, Rule::Editor, kFree, on(&EditorController::acZoom100Execute), 0, false, Glyph::None},
    {&TMainFm::acZoomFit, "acZoomFit", QT_TRANSLATE_NOOP("TMainFm", "Anzeige anpassen"), nullptr, kNone, Rule::Editor, kFree, on(&EditorController::acZoomFitExecute), 0, false, Glyph::None},
    {&TMainFm::acUndo, "acUndo", QT_TRANSLATE_NOOP("TMainFm", "Rückgängig"), nullptr, kNone, Rule::Undo, kFree, on(&EditorController::acUndoExecute), 0, false, Glyph::Undo},
    {&TMainFm::acCrop, "acCrop", QT_TRANSLATE_NOOP("TMainFm", "Zuschneiden | Auswahl"), QT_TRANSLATE_NOOP("TMainFm", "Bereich ausschneiden"), kNone, Rule::Editor, kFree, on(&EditorController::acCropExecute), 0, true, Glyph::None},
    {&TMainFm::acGradation, "acGradation", QT_TRANSLATE_NOOP("TMainFm", "Kurven Werkzeug"), nullptr, kNone, Rule::Editor, kFree, on(&EditorController::acGradationExecute), 0, false, Glyph::None},
    {&TMainFm::acRotateDlg, "acRotateDlg", QT_TRANSLATE_NOOP("TMainFm", "Frei drehen"), nullptr, kNone, Rule::Editor, kFree, on(&EditorController::acRotateDlgExecute), 0, false, Glyph::None},
    {&TMainFm::acShowUpdate, "acShowUpdate", QT_TRANSLATE_NOOP("TMainFm", "Auf Updates prüfen"), QT_TRANSLATE_NOOP("TMainFm", "Nach Updates suchen"), kNone, Rule::Always, kFree, on(&UpdateController::acShowUpdateExecute), 0, false, Glyph::None},
    {&TMainFm::acShowInfo, "acShowInfo", nullptr, QT_TRANSLATE_NOOP("TMainFm", "Programm Information"), kNone, Rule::Always, kFree, on(&UpdateController::acShowInfoExecute), 0, false, Glyph::None},
    {&TMainFm::acYoutube, "acYoutube", QT_TRANSLATE_NOOP("TMainFm", "Anleitung auf Youtube"), nullptr, kNone, Rule::Always, kFree, on(&UpdateController::acYoutubeExecute), 0, false, Glyph::None},
    {&TMainFm::acAbortScan, "acAbortScan", QT_TRANSLATE_NOOP("TMainFm", "Scan abbrechen"), nullptr, kNone, Rule::AbortScan, kFree, on(&ScanController::acAbortScanExecute), 0, false, Glyph::None},
    // No shortcut here: the keys belong to gui::UndoShortcuts (the active page's undo).
    {&TMainFm::acPageUndo, "acPageUndo", QT_TRANSLATE_NOOP("TMainFm", "Rückgängig"), QT_TRANSLATE_NOOP("TMainFm", "Rückgängig (Strg+Z)"), kNone, Rule::PageUndo, Request::Undo, on(&PagesController::acPageUndoExecute), 0, false, Glyph::EditUndo},
    {&TMainFm::acPageRedo, "acPageRedo", QT_TRANSLATE_NOOP("TMainFm", "Wiederholen"), QT_TRANSLATE_NOOP("TMainFm", "Wiederholen (Strg+Y)"), kNone, Rule::PageRedo, Request::Undo, on(&PagesController::acPageRedoExecute), 0, false, Glyph::EditRedo},
};
// clang-format on

QIcon glyphIcon(Glyph glyph) {
    // Every enumerator has its own case; the trailing return is reached only by a value outside
    // the enum.
    switch (glyph) {
    case Glyph::None:
        return {};
    case Glyph::Close:
        return QIcon(QStringLiteral(":/icons/close.svg"));
    case Glyph::Scan:
        return QIcon(QStringLiteral(":/icons/scan.svg"));
    case Glyph::Open:
        return QIcon(QStringLiteral(":/icons/open.svg"));
    case Glyph::Save:
        return QIcon(QStringLiteral(":/icons/save.svg"));
    case Glyph::Edit:
        return QIcon(QStringLiteral(":/icons/edit.svg"));
    case Glyph::Cancel:
        return QIcon(QStringLiteral(":/icons/cancel.svg"));
    case Glyph::Undo:
        return QIcon(QStringLiteral(":/icons/undo.svg"));
    case Glyph::EditUndo: // the desktop's icon theme first, ours where it has none
        return QIcon::fromTheme(QStringLiteral("edit-undo"),
                                QIcon(QStringLiteral(":/icons/undo.svg")));
    case Glyph::EditRedo:
        return QIcon::fromTheme(QStringLiteral("edit-redo"),
                                QIcon(QStringLiteral(":/icons/redo.svg")));
    }
    return {};
}

// The context "TMainFm" must match the one given to QT_TRANSLATE_NOOP in the table; if no
// translation is found, the German source text comes back unchanged.
QString translated(const char* source) {
    return QCoreApplication::translate("TMainFm", source);
}

} // namespace

// Creates one QAction per table row, with the window as its Qt parent, in table order. Every acXxx
// field is null until this loop has run, so code that touches them must come after it.
void TMainFm::BuildActions() {
    for (const ActionDef& def : kActions) {
        auto* action = new QAction(this);
        this->*def.member = action;
        action->setObjectName(QLatin1String(def.name));
        // Rows with kNone get no shortcut at all; acPageUndo and acPageRedo depend on this so that
        // gui::UndoShortcuts alone receives Ctrl+Z and Ctrl+Y.
        if (def.shortcut.key() != Qt::Key_unknown) {
            action->setShortcut(QKeySequence(def.shortcut));
            // A window shortcut fires while this window is active, whichever child holds the
            // focus.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        action->setCheckable(def.checkable);
        // For Glyph::None this sets an empty icon.
        action->setIcon(glyphIcon(def.glyph));
        if (def.tag != 0) {
            action->setProperty("tag", def.tag);
        }
        // Actions with a rule other than Always, Splitter and AbortScan start disabled. For
        // example, acSaveTo stays grey until the first UpdateActions pass.
        if (def.rule != Rule::Always && def.rule != Rule::Splitter && def.rule != Rule::AbortScan) {
            action->setEnabled(false); // design state; the rules decide from then on
        }
        // `def` is captured by reference; it points into kActions, which has static storage
        // duration, so the row exists for every later trigger.
        connect(action, &QAction::triggered, this, [this, &def] {
            m_messageBoxes->clearResult(); // "Gespeichert: ..." stays until the next action
            def.execute(*this);
        });
        addAction(action); // shortcuts work wherever the focus is in the window
    }
    // acShowInfo has no caption in the table, so its text is set only here, and RetranslateActions
    // leaves it as it is; its tooltip comes from its hint.
    acShowInfo->setText(update::VendorLinks::homePageText());
    // acClearKeyWords has Glyph::None; setting its icon after the loop replaces the empty one the
    // loop gave it.
    acClearKeyWords->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    // Gives every action with a caption its first text in the current language, and gives every
    // action its tooltip.
    RetranslateActions();
}

// Rows without a caption keep whatever text they have. Without a hint, the tooltip repeats the
// text, e.g. acEditImage shows the translation of "Bearbeiten" as its tooltip.
void TMainFm::RetranslateActions() {
    for (const ActionDef& def : kActions) {
        QAction* action = this->*def.member;
        if (def.caption) {
            action->setText(translated(def.caption));
        }
        // The text is set before the tooltip, so this fallback uses the text in the new language.
        action->setToolTip(def.hint ? translated(def.hint) : action->text());
    }
}

void TMainFm::UpdateActions() {
    // Until the page list and the pages controller exist, nothing is evaluated; the loop below
    // dereferences the controllers, the guard and the page control.
    if (!Pages || !m_pagesController) {
        return;
    }
    // Computed once per pass and shared by every Pages and Rotate row.
    const bool hasPages = !Pages->isEmpty();
    for (const ActionDef& def : kActions) {
        QAction* action = this->*def.member;
        // Asked for every row, also for rules that do not use the answer.
        const bool allowed = m_guard->allows(def.request);
        switch (def.rule) {
        case Rule::Always:
            action->setEnabled(allowed);
            break;
        case Rule::ScanAction:
            // If the guard refuses Request::ScanStart, "Scannen" stays disabled even while
            // m_scanWanted is true.
            action->setEnabled(m_scanWanted && allowed);
            break;
        case Rule::Pages:
            action->setEnabled(hasPages && allowed);
            break;
        case Rule::SaveUpdate:
            // The save controller first sets the state by its own rule; the guard can then only
            // narrow it, so the action stays enabled only when both agree.
            m_saveController->acSaveToUpdate(action);
            action->setEnabled(action->isEnabled() && allowed);
            break;
        case Rule::Splitter:
            // Only visibility changes here; without a splitter the action is hidden.
            action->setVisible(cxSplitter && SplitterCollapsed());
            break;
        case Rule::Undo:
            // The editor controller is given no action and no guard answer; acUndo's state is
            // entirely its decision.
            m_editorController->acUndoUpdate();
            break;
        case Rule::Rotate:
            // On the image page the rotations turn the editor's image, whatever the
            // page count; they touch no page of the list there.
            action->setEnabled(cxPageControl->currentWidget() == ImageTab
                                   ? m_editorController->editor().isOpen() &&
                                         m_editorController->idle()
                                   : hasPages && allowed);
            break;
        case Rule::Editor:
            // While a long editor step runs, idle() is false, so every Editor action is disabled
            // together, including "Abbrechen".
            action->setEnabled(m_editorController->idle() && allowed);
            break;
        case Rule::AbortScan:
            // The scan controller sets acAbortScan's state by itself; the guard's answer is not
            // applied here.
            m_scanController->acAbortScanUpdate();
            break;
        case Rule::PageUndo:
            // The pages controller receives the action and sets its state by its own rule; no
            // guard answer is combined here.
            m_pagesController->acPageUndoUpdate(action);
            break;
        case Rule::PageRedo:
            m_pagesController->acPageRedoUpdate(action);
            break;
        }
    }
}

} // namespace shell
