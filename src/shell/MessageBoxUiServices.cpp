#include "shell/MessageBoxUiServices.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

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

void MessageBoxUiServices::showMessage(const QString& text) {
    QMessageBox::information(m_parent, title(), text);
}

void MessageBoxUiServices::showError(const QString& text) {
    QMessageBox::critical(m_parent, title(), text);
}

void MessageBoxUiServices::showStatus(const QString& text) {
    if (!m_statusNote) {
        return;
    }
    m_statusNote->setText(text);
    m_clearTimer->start();
}

} // namespace shell
