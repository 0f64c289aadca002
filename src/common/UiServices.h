#pragma once

#include <QString>
#include <QStringList>

namespace common {

/// Questions and messages of the core jobs go through this interface, so that the
/// GUI shows them as message boxes, the command-line front prints them and tests
/// answer them without a person. Implementations are called on the thread that
/// runs the job's user-facing part (the user-interface thread in LFolionix).
class UiServices {
public:
    virtual ~UiServices() = default;

    /// A confirmation with the buttons Yes and No; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    /// A plain message with an OK button.
    virtual void showMessage(const QString& text) = 0;
    /// A failure the user must see (error box in the GUI, stderr in the CLI).
    virtual void showError(const QString& text) = 0;
    /// An unobtrusive note (status bar in the GUI, stderr in the CLI).
    virtual void showStatus(const QString& text) = 0;
};

/// Answers every question with a fixed value and records what was shown; for tests
/// and for unattended runs.
class RecordingUiServices : public UiServices {
public:
    bool answer = true;
    QStringList questions;
    QStringList messages;
    QStringList errors;
    QStringList statuses;

    bool askYesNo(const QString& text) override {
        questions << text;
        return answer;
    }
    void showMessage(const QString& text) override { messages << text; }
    void showError(const QString& text) override { errors << text; }
    void showStatus(const QString& text) override { statuses << text; }
};

} // namespace common
