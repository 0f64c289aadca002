#pragma once

#include "common/UiServices.h"

#include <QPointer>

class QLabel;
class QTimer;
class QWidget;

namespace shell {

/// The window's UI services: message boxes parented to the window, and status notes
/// in a label of the status bar (cleared after a while).
class MessageBoxUiServices : public common::UiServices {
public:
    MessageBoxUiServices(QWidget* parent, QLabel* statusNote);
    ~MessageBoxUiServices() override;

    bool askYesNo(const QString& text) override;
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    void showStatus(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
    QPointer<QLabel> m_statusNote;
    QTimer* m_clearTimer;
};

} // namespace shell
