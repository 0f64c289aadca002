#pragma once

#include <QLineEdit>
#include <QStringList>

class QCompleter;
class QStringListModel;

namespace shell {

/// A keyword editor: the value is the tokens joined by "," (`text()`), typed tokens
/// are completed from a suggestion list (`tokens()`), and Ctrl+Del clears the value.
/// Every token that appears in the value when the user finishes it (with "," or on
/// leaving the field) is reported once by `tokenAdded`.
class TokenEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit TokenEditor(QWidget* parent = nullptr);

    /// The suggestion list.
    QStringList tokens() const;
    void setTokens(const QStringList& tokens);
    /// The tokens of the current value, trimmed, empty ones left out.
    QStringList valueTokens() const;

signals:
    void tokenAdded(const QString& token);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTextEdited(const QString& text);
    void insertCompletion(const QString& completion);
    void reportNewTokens();

    QStringListModel* m_model;
    QCompleter* m_completer;
    QStringList m_reported;
};

} // namespace shell
