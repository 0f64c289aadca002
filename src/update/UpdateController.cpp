/*
 * Drives the update dialog for the main window. It makes the dialog once and starts the silent
 * search at start. A search that finds a newer build becomes a modal announcement, deferred until
 * the window's job guard reports it settled. Three flags coordinate this: m_silentRunning tells
 * the silent search from one the user started, m_announcementPending keeps a single deferred
 * showing queued, and m_closing blocks every later showing once the window closes.
 */
#include "update/UpdateController.h"

#include "common/UiServices.h"
#include "gui/JobGuard.h"
#include "update/UpdateCheckDialog.h"
#include "update/UpdateFolder.h"
#include "update/VendorLinks.h"

#include <QUrl>
#include <QWidget>

namespace update {

UpdateController::UpdateController(const gui::WindowContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    setObjectName(QStringLiteral("UpdateController"));
}

UpdateController::~UpdateController() {
    delete m_dialog; // ends a running search or download quietly
}

void UpdateController::CreateUpdateWindow() {
    if (m_dialog) {
        return;
    }
    // A setup started by an earlier run has ended or runs from memory by now.
    removeUpdateFolders();
    m_dialog = new TfmUpdateCheck(m_context.ui, m_context.window, m_options);
    connect(&m_dialog->check(), &UpdateCheck::searchFinished, this,
            &UpdateController::searchFinished);
    // Queued: the dialog and the setup's question have unwound before the window
    // runs its close sequence.
    connect(m_dialog, &TfmUpdateCheck::closeProgramRequested, m_context.window, &QWidget::close,
            Qt::QueuedConnection);
}

bool UpdateController::RunSilentUpdateCheck() {
    // A search already running, silent or started by the user, is not started a second time.
    if (!m_dialog || m_dialog->check().isRunning() || m_closing) {
        return false;
    }
    m_silentRunning = true;
    m_dialog->ShowEx(true);
    return true;
}

void UpdateController::searchFinished(bool newerBuild) {
    if (!m_silentRunning) {
        return; // a search the user started in the dialog
    }
    m_silentRunning = false;
    emit silentCheckFinished(newerBuild);
    if (newerBuild) {
        ShowUpdateWindowModal();
    }
}

void UpdateController::ShowUpdateWindowModal() {
    if (!m_dialog || m_closing) {
        return;
    }
    if (m_dialog->isVisible()) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // Only one deferred showing is queued, however many announcements arrive before the guard
    // settles.
    if (m_announcementPending) {
        return;
    }
    m_announcementPending = true;
    // showNow repeats the checks because the window may have started closing, or the dialog may
    // have been shown, while this waited.
    m_context.guard.runWhenSettled(this, [this] {
        m_announcementPending = false;
        showNow();
    });
}

void UpdateController::showNow() {
    if (!m_dialog || m_closing) {
        return;
    }
    if (m_dialog->isVisible()) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    m_dialog->ShowEx(false);
}

void UpdateController::acShowUpdateExecute() {
    showNow();
}

void UpdateController::acShowInfoExecute() {
    m_context.ui.openDocument(QUrl(VendorLinks::homePage()));
}

void UpdateController::acYoutubeExecute() {
    m_context.ui.openDocument(QUrl(VendorLinks::videoChannel()));
}

void UpdateController::dxStatusBarPanels2Click() {
    m_context.ui.openDocument(QUrl(VendorLinks::homePage()));
}

void UpdateController::windowClosing() {
    // Set before the abort, so that neither a following searchFinished nor a deferred showing can
    // reopen the dialog.
    m_closing = true;
    if (m_dialog) {
        m_dialog->check().abort();
        if (m_dialog->isVisible()) {
            m_dialog->reject();
        }
    }
}

} // namespace update
