#pragma once

#include "common/UiServices.h"

#include <QPointer>

#include <functional>

class QFileDialog;
class QLabel;
class QTimer;
class QWidget;

namespace shell {

/// The window's UI services: message boxes and file dialogs parented to the window,
/// documents opened by the desktop, status notes in a label of the status bar (cleared
/// after a while) and results there (kept until `clearResult`).
class MessageBoxUiServices : public common::UiServices {
public:
    MessageBoxUiServices(QWidget* parent, QLabel* statusNote);
    ~MessageBoxUiServices() override;

    /// Supplies the dialog for a request by its name (the data module's
    /// "SaveDialogPdf"); null, or no provider: a new dialog for this request.
    void setDialogProvider(std::function<QFileDialog*(const QString& name)> provider) {
        m_provider = std::move(provider);
    }
    /// Takes a shown result away (the user's next action).
    void clearResult();

    bool askYesNo(const QString& text) override;
    void showMessage(const QString& text) override;
    std::optional<QString> askText(const QString& title, const QString& prompt) override;
    void showError(const QString& text) override;
    void showErrorDetails(const QString& text, const QString& details) override;
    void showStatus(const QString& text) override;
    void showResult(const QString& text) override;
    QStringList chooseOpenFiles(const common::FileRequest& request) override;
    QString chooseSaveFile(const common::FileRequest& request) override;
    void openDocument(const QUrl& url) override;
    int askChoice(const QString& text, const QStringList& buttons) override;

private:
    QStringList runDialog(const common::FileRequest& request, bool save);

    QPointer<QWidget> m_parent;
    QPointer<QLabel> m_statusNote;
    QTimer* m_clearTimer;
    bool m_resultShown = false;
    std::function<QFileDialog*(const QString&)> m_provider;
};

} // namespace shell
