#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace common {

/// One file dialog: what it shows and where it starts.
struct FileRequest {
    /// The dialog's component name ("OpenImageDialog", "SaveDialogPdf"); the window
    /// uses it for the dialog object, tests to tell dialogs apart.
    QString name;
    QString title;
    /// Name filters, first one selected ("PDF (*.pdf)").
    QStringList filters;
    /// Folder the dialog starts in.
    QString folder;
    /// Save dialogs: the proposed file name ("New Pdf.pdf") and the suffix added to a
    /// name typed without one ("pdf").
    QString proposedName;
    QString defaultSuffix;
};

/// Questions, messages, file choices and opening documents: everything of a job that
/// reaches the user goes through this interface, so that the GUI shows dialogs and
/// message boxes, the command-line front prints and tests answer without a person.
/// Implementations are called on the thread that runs the job's user-facing part (the
/// user-interface thread in LFolionix).
class UiServices {
public:
    virtual ~UiServices() = default;

    /// A confirmation with the buttons Yes and No; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    /// A plain message with an OK button.
    virtual void showMessage(const QString& text) = 0;
    /// A line of text asked for in a box titled `title` with `prompt` above an empty
    /// field; no value when cancelled (an empty answer is an answer). Without a person
    /// to ask, cancelled.
    virtual std::optional<QString> askText(const QString& title, const QString& prompt) {
        (void)title;
        (void)prompt;
        return std::nullopt;
    }
    /// A failure the user must see (error box in the GUI, stderr in the CLI).
    virtual void showError(const QString& text) = 0;
    /// A failure with technical detail (English) the user may unfold ("Details" in the
    /// error box; after the text on stderr). Without a place for detail, the text alone.
    virtual void showErrorDetails(const QString& text, const QString& details) {
        (void)details;
        showError(text);
    }
    /// An unobtrusive note (status bar in the GUI, stderr in the CLI); it may vanish
    /// after a while.
    virtual void showStatus(const QString& text) = 0;
    /// The outcome of a finished job ("Gespeichert: <Pfad>"): like a status note, but it
    /// stays until the user's next action.
    virtual void showResult(const QString& text) { showStatus(text); }
    /// Existing files to open (several may be chosen); empty when cancelled. Without a
    /// person to ask, nothing is chosen.
    virtual QStringList chooseOpenFiles(const FileRequest& request) {
        (void)request;
        return {};
    }
    /// A file name to save to (the dialog asks before overwriting); empty when cancelled.
    virtual QString chooseSaveFile(const FileRequest& request) {
        (void)request;
        return {};
    }
    /// Opens a file (`QUrl::fromLocalFile`) or web address with the user's default
    /// program; the result is not checked.
    virtual void openDocument(const QUrl& url) { (void)url; }
    /// A question answered with one of `buttons` (their texts, in the order shown; the
    /// first is the default, the last is what Esc or closing the box means). Returns the
    /// index of the button chosen. Without a person to ask, the last one.
    virtual int askChoice(const QString& text, const QStringList& buttons) {
        (void)text;
        return static_cast<int>(buttons.size()) - 1;
    }
};

/// Answers every question and file choice with a fixed value and records what was
/// shown and asked; for tests and for unattended runs.
class RecordingUiServices : public UiServices {
public:
    bool answer = true;
    /// The answers to file choices: the open dialog returns `openFiles`, the save dialog
    /// `saveFile` (empty: cancelled).
    QStringList openFiles;
    QString saveFile;
    /// The answer to `askText`; no value: cancelled.
    std::optional<QString> textAnswer;

    QStringList questions;
    /// The prompts of `askText`, each as "title: prompt".
    QStringList textPrompts;
    QStringList messages;
    QStringList errors;
    /// The details of `showErrorDetails`, one entry per call.
    QStringList errorDetails;
    QStringList statuses;
    QStringList results;
    QList<FileRequest> fileRequests;
    QList<QUrl> opened;
    /// Runs while a question is open, before it is answered (what may happen meanwhile).
    std::function<void()> whileAsking;

    bool askYesNo(const QString& text) override {
        questions << text;
        if (whileAsking) {
            whileAsking();
        }
        return answer;
    }
    void showMessage(const QString& text) override { messages << text; }
    std::optional<QString> askText(const QString& title, const QString& prompt) override {
        textPrompts << title + QStringLiteral(": ") + prompt;
        return textAnswer;
    }
    void showError(const QString& text) override { errors << text; }
    void showErrorDetails(const QString& text, const QString& details) override {
        errors << text;
        errorDetails << details;
    }
    void showStatus(const QString& text) override { statuses << text; }
    void showResult(const QString& text) override { results << text; }
    QStringList chooseOpenFiles(const FileRequest& request) override {
        fileRequests << request;
        return openFiles;
    }
    QString chooseSaveFile(const FileRequest& request) override {
        fileRequests << request;
        return saveFile;
    }
    void openDocument(const QUrl& url) override { opened << url; }

    /// The answers to `askChoice`, taken from the front; when none is left, `choice`.
    QList<int> choices;
    int choice = 0;
    /// The texts `askChoice` asked, each followed by " [button|button|...]".
    QStringList choiceQuestions;
    int askChoice(const QString& text, const QStringList& buttons) override {
        choiceQuestions << text + QStringLiteral(" [") + buttons.join(u'|') + u']';
        return choices.isEmpty() ? choice : choices.takeFirst();
    }
};

} // namespace common
