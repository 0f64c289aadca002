#pragma once

#include "update/UpdateCheck.h"

#include <QDialog>

class QAction;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;

namespace common {
class UiServices;
}

namespace update {

/// The update dialog `fmUpdateCheck` ("Folionix Updates"): the log of the search, the
/// download progress, "Nach Updates Suchen", "Update" and "Abbrechen". Made once by
/// the main window, reused hidden; it owns the UpdateCheck and is its host. Questions,
/// messages and web addresses go through the window's UI services.
///
/// Lives on the user-interface thread. Closing it ends a running search or download.
/// When a started setup asks for the program to end, the dialog closes and emits
/// `closeProgramRequested`; the window then runs its normal close sequence.
class TfmUpdateCheck : public QDialog, private UpdateHost {
    Q_OBJECT
public:
    /// The dialog's fixed client size in pixels.
    static constexpr int kClientWidth = 436;
    static constexpr int kClientHeight = 219;
    /// The pause before "Abbrechen" and Ctrl+Q close the dialog.
    static constexpr int kCloseDelayMs = 1000;

    /// `ui` outlives the dialog.
    TfmUpdateCheck(common::UiServices& ui, QWidget* owner, ClientOptions options = {});
    ~TfmUpdateCheck() override;

    /// With `ShowSilent`, starts the search without showing the dialog and returns 0
    /// at once (`UpdateCheck::searchFinished` tells the result); otherwise shows the
    /// dialog modally and returns its result (QDialog::Rejected after "Abbrechen").
    int ShowEx(bool ShowSilent);
    /// The last search found a newer build (reset whenever the dialog is shown).
    bool NewUpdateExist() const { return m_check->state().NewUpdateExist; }
    UpdateCheck& check() { return *m_check; }

    // Components, under their form names.
    QGroupBox* cxGroupBox1 = nullptr;
    QPlainTextEdit* ConnectLogBox = nullptr;
    QProgressBar* cxProgressBar = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* acSearchForUpdates = nullptr;
    QAction* acDownload = nullptr;
    QAction* acClose = nullptr;

signals:
    /// A verified setup has started; the program should end through its close sequence.
    void closeProgramRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

public slots:
    void done(int result) override;

private:
    void buildUi();
    void retranslateUi();
    void closeAfterPause();
    void placeOnOwner();

    // UpdateHost
    void clearLog() override;
    void addLogLine(const QString& line) override;
    void setProgress(int percent) override;
    common::UiServices& ui() override;
    void openUrl(const QUrl& url) override;
    void closeProgram() override;

    common::UiServices& m_ui;
    UpdateCheck* m_check;
    QTimer* m_closeTimer = nullptr;
};

} // namespace update
