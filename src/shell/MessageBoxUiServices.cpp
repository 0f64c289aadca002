/*
 * Implements the user-interface services with Qt's standard dialogs, parented to the window and
 * titled with the application name, plus a status-bar label. A status note starts a single-shot
 * timer that clears the label after ten seconds; a result stops that timer and stays until
 * clearResult, which clears the label only when a result was the last text shown. Both file
 * requests go through one dialog routine.
 */
#include "shell/MessageBoxUiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace shell {

namespace {

constexpr int kStatusNoteMs = 10000;

QString title() {
    return QApplication::applicationName();
}

} // namespace

MessageBoxUiServices::MessageBoxUiServices(QWidget* parent, QLabel* statusNote)
    : m_parent(parent), m_statusNote(statusNote), m_clearTimer(new QTimer) {
    m_clearTimer->setSingleShot(true);
    m_clearTimer->setInterval(kStatusNoteMs);
    // The label is a guarded pointer, so a label destroyed before the timer fires is simply
    // skipped.
    QObject::connect(m_clearTimer, &QTimer::timeout, [this] {
        if (m_statusNote) {
            m_statusNote->clear();
        }
    });
}

MessageBoxUiServices::~MessageBoxUiServices() {
    delete m_clearTimer;
}

bool MessageBoxUiServices::askYesNo(const QString& text) {
    return QMessageBox::question(m_parent, title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<QString> MessageBoxUiServices::askText(const QString& title, const QString& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    // A cancelled dialog gives no value, which callers can tell apart from an accepted empty text.
    return ok ? std::optional<QString>(text) : std::nullopt;
}

void MessageBoxUiServices::showMessage(const QString& text) {
    QMessageBox::information(m_parent, title(), text);
}

void MessageBoxUiServices::showError(const QString& text) {
    QMessageBox::critical(m_parent, title(), text);
}

void MessageBoxUiServices::showErrorDetails(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, m_parent);
    box.setDetailedText(details);
    box.exec();
}

void MessageBoxUiServices::showStatus(const QString& text) {
    if (!m_statusNote) {
        return;
    }
    // A note replaces any shown result, so a later clearResult leaves the note to the timer.
    m_resultShown = false;
    m_statusNote->setText(text);
    m_clearTimer->start();
}

void MessageBoxUiServices::showResult(const QString& text) {
    if (!m_statusNote) {
        return;
    }
    // Stopping the timer keeps a pending note's timeout from wiping the result.
    m_clearTimer->stop();
    m_resultShown = true;
    m_statusNote->setText(text);
}

void MessageBoxUiServices::clearResult() {
    if (m_resultShown && m_statusNote) {
        m_statusNote->clear();
    }
    m_resultShown = false;
}

QStringList MessageBoxUiServices::chooseOpenFiles(const common::FileRequest& request) {
    return runDialog(request, false);
}

QString MessageBoxUiServices::chooseSaveFile(const common::FileRequest& request) {
    // A cancelled dialog returns an empty list, and value(0) turns that into an empty string.
    return runDialog(request, true).value(0);
}

QStringList MessageBoxUiServices::runDialog(const common::FileRequest& request, bool save) {
    // Only a dialog built here takes its accept and file modes from save; a provided one keeps its
    // own. The window's provider returns the data module's PDF dialog for "SaveDialogPdf", and
    // every other name gets a temporary dialog that the unique_ptr deletes on return.
    QFileDialog* dialog = m_provider ? m_provider(request.name) : nullptr;
    std::unique_ptr<QFileDialog> own;
    if (!dialog) {
        own = std::make_unique<QFileDialog>(m_parent);
        dialog = own.get();
        dialog->setObjectName(request.name);
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
    }
    if (!request.title.isEmpty()) {
        dialog->setWindowTitle(request.title);
    }
    if (!request.filters.isEmpty()) {
        dialog->setNameFilters(request.filters);
    }
    const QStringList filters = dialog->nameFilters();
    if (!filters.isEmpty()) {
        dialog->selectNameFilter(filters.first());
    }
    dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.folder.isEmpty()) {
        dialog->setDirectory(request.folder);
    }
    if (!request.proposedName.isEmpty()) {
        // When a folder is given, the proposed name is joined to it, so the dialog opens with that
        // full path selected.
        dialog->selectFile(request.folder.isEmpty()
                               ? request.proposedName
                               : QDir(request.folder).filePath(request.proposedName));
    }
    if (dialog->exec() != QDialog::Accepted) {
        return {};
    }
    return dialog->selectedFiles();
}

int MessageBoxUiServices::askChoice(const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::NoButton, m_parent);
    box.setObjectName(QStringLiteral("ChoiceBox"));
    QList<QAbstractButton*> shown;
    for (int i = 0; i < buttons.size(); ++i) {
        const bool last = i == buttons.size() - 1;
        // The first button accepts, the last rejects, and any between them are destructive; a
        // single button is the accept one. For example, three buttons give accept, destructive and
        // reject.
        shown << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole
                                           : last ? QMessageBox::RejectRole
                                                  : QMessageBox::DestructiveRole);
    }
    if (shown.isEmpty()) {
        return -1;
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(shown.first()));
    // Escape presses the last button. If the box closes with no button clicked, indexOf gives -1,
    // and the answer becomes the last index.
    box.setEscapeButton(shown.last());
    box.exec();
    const int chosen = static_cast<int>(shown.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : static_cast<int>(shown.size()) - 1;
}

void MessageBoxUiServices::openDocument(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace shell
