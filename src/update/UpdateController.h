#pragma once

#include "gui/WindowContext.h"
#include "update/UpdateClient.h"

#include <QObject>

namespace update {

class TfmUpdateCheck;

/// The update check and the links to the vendor's web pages in the main window.
/// Owned by the window; runs on the user-interface thread. Addresses open through the
/// window's UI services; one that cannot be opened gives no message.
///
/// The update dialog is made on the start-up timer's first tick. The silent search runs
/// without blocking anything; when it announces a newer build the dialog opens modally
/// as soon as no job runs and no dialog of ours is open. A started setup closes the
/// window through its normal close sequence.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(const gui::WindowContext& context, QObject* parent = nullptr);
    ~UpdateController() override;

    /// Test hook: the client options of the dialog made later (a test trusts its own
    /// server's certificate and shortens the timeout). No effect once it exists.
    void setClientOptions(ClientOptions options) { m_options = std::move(options); }

    /// Makes the update dialog once (later calls do nothing) and removes the update
    /// folders an earlier run left.
    void CreateUpdateWindow();
    /// Starts the silent search at start; `silentCheckFinished` follows. False when the
    /// dialog does not exist yet or a search or download runs.
    bool RunSilentUpdateCheck();
    /// Shows the dialog modally once no job runs and no dialog of ours is open (at once
    /// when so); a dialog already shown is raised, never opened twice.
    void ShowUpdateWindowModal();
    /// "Auf Updates prüfen": the dialog, modally; nothing before it exists.
    void acShowUpdateExecute();
    void acShowInfoExecute();
    void acYoutubeExecute();
    /// The status bar's link panel.
    void dxStatusBarPanels2Click();
    /// The window closes: a running search or download ends, no announcement follows.
    void windowClosing();

    /// The dialog `fmUpdateCheck`; null before the first tick.
    TfmUpdateCheck* updateWindow() const { return m_dialog; }

signals:
    /// The silent search at start has ended; `newerBuild` when it announced one.
    void silentCheckFinished(bool newerBuild);

private:
    void searchFinished(bool newerBuild);
    void showNow();

    gui::WindowContext m_context;
    ClientOptions m_options;
    TfmUpdateCheck* m_dialog = nullptr; ///< owned; a child window of the main window
    bool m_silentRunning = false;
    bool m_announcementPending = false;
    bool m_closing = false;
};

} // namespace update
