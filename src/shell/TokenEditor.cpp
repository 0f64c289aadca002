/*
 * A comma-separated keyword field with completion. Text edits drive the completer popup for the
 * token after the last comma. A token counts as finished on a trailing comma, Return, leaving the
 * field or picking a completion, and each finish goes through reportNewTokens. reportNewTokens
 * compares the current tokens with m_reported and emits tokenAdded for each token not seen in the
 * last report. The completer suggests from m_model, which tokens() and setTokens() read and
 * replace; it does not draw on what was typed.
 */
#include "shell/TokenEditor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

namespace shell {

namespace {

constexpr QLatin1Char kDelimiter(',');

bool isClearKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier;
}

} // namespace

// The completer is attached with setWidget rather than QLineEdit::setCompleter, so QLineEdit never
// inserts a completion itself. Only insertCompletion does, and it keeps the tokens before the last
// comma.
TokenEditor::TokenEditor(QWidget* parent)
    : QLineEdit(parent), m_model(new QStringListModel(this)), m_completer(new QCompleter(this)) {
    m_completer->setModel(m_model);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setWidget(this);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &TokenEditor::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, &TokenEditor::onTextEdited);
    connect(this, &QLineEdit::returnPressed, this, &TokenEditor::reportNewTokens);
    // Once the text is emptied by any means, m_reported is forgotten, so tokens typed again are
    // reported again.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            m_reported.clear();
        }
    });
}

QStringList TokenEditor::tokens() const {
    return m_model->stringList();
}

void TokenEditor::setTokens(const QStringList& tokens) {
    m_model->setStringList(tokens);
}

QStringList TokenEditor::valueTokens() const {
    QStringList out;
    for (const QString& part : text().split(kDelimiter)) {
        const QString token = part.trimmed();
        if (!token.isEmpty()) {
            out << token;
        }
    }
    return out;
}

// Accepting the ShortcutOverride stops the window's action from taking Ctrl+Del, so the key
// arrives in keyPressEvent as an ordinary press.
bool TokenEditor::event(QEvent* event) {
    // Ctrl+Del clears the field even though the window binds the same keys to an
    // action: the focused editor claims them first.
    if (event->type() == QEvent::ShortcutOverride && isClearKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TokenEditor::keyPressEvent(QKeyEvent* event) {
    if (isClearKey(event)) {
        clear();
        m_reported.clear();
        event->accept();
        return;
    }
    if (m_completer->popup()->isVisible() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore(); // the popup takes it and activates the completion
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// While the popup is visible the focus has gone to it, and reporting is left to insertCompletion
// once a completion is picked.
void TokenEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!m_completer->popup()->isVisible()) {
        reportNewTokens();
    }
}

// A trailing comma ends the current token and reports it. Otherwise only the part after the last
// comma is completed, e.g. "scan, inv" completes on the prefix "inv".
void TokenEditor::onTextEdited(const QString& text) {
    if (text.endsWith(kDelimiter)) {
        m_completer->popup()->hide();
        reportNewTokens();
        return;
    }
    const QString current = text.section(kDelimiter, -1).trimmed();
    if (current.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(current);
    m_completer->complete();
}

// For example "scan, inv" picking "invoice" gives cut 4, head "scan,", new text "scan,invoice,".
// setText does not emit textEdited, so the popup is not reopened.
void TokenEditor::insertCompletion(const QString& completion) {
    const int cut = text().lastIndexOf(kDelimiter);
    const QString head = cut < 0 ? QString() : text().left(cut + 1);
    setText(head + completion + kDelimiter);
    reportNewTokens();
}

// Replacing m_reported with the current tokens means a token that was deleted and later typed
// again is reported again.
void TokenEditor::reportNewTokens() {
    const QStringList now = valueTokens();
    for (const QString& token : now) {
        if (!m_reported.contains(token)) {
            emit tokenAdded(token);
        }
    }
    m_reported = now;
}

} // namespace shell
