#pragma once

#include "gui/WindowContext.h"

#include <QObject>

namespace update {

/// The update check and the links to the vendor's web pages in the main window.
/// Owned by the window; runs on the user-interface thread. Addresses open through the
/// window's UI services; one that cannot be opened gives no message.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(const gui::WindowContext& context, QObject* parent = nullptr);

    void CreateUpdateWindow();
    /// The silent check at start; true when a newer build is announced.
    bool RunSilentUpdateCheck();
    void ShowUpdateWindowModal();
    void acShowUpdateExecute();
    void acShowInfoExecute();
    void acYoutubeExecute();
    /// The status bar's link panel.
    void dxStatusBarPanels2Click();

private:
    gui::WindowContext m_context;
};

} // namespace update
