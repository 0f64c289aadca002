/*
 * Routes every event delivery through a try/catch, so an exception that escapes a handler is
 * logged in the "folionix.app" category and shown in a critical box over the active window, after
 * which notify reports the event as unhandled.
 */
#include "shell/FolionixApplication.h"

#include <QLoggingCategory>
#include <QMessageBox>

#include <exception>

namespace shell {

namespace {
Q_LOGGING_CATEGORY(lcApp, "folionix.app")
}

FolionixApplication::FolionixApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool FolionixApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showUnhandled(QString::fromUtf8(e.what()));
    } catch (...) {
        showUnhandled(QCoreApplication::translate("FolionixApplication", "Unbekannter Fehler"));
    }
    return false;
}

void FolionixApplication::showUnhandled(const QString& text) {
    qCWarning(lcApp) << "unhandled exception:" << text;
    QMessageBox::critical(activeWindow(), applicationName(), text);
}

} // namespace shell
