#pragma once

#include <QApplication>

namespace shell {

/// The application object of LFolionix. An exception that leaves an event handler
/// is shown to the user in an error box and the program keeps running, so a failure
/// that no job handles ends that operation only.
class FolionixApplication : public QApplication {
    Q_OBJECT
public:
    FolionixApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    /// Shows the message of an exception that no handler caught.
    static void showUnhandled(const QString& text);
};

} // namespace shell
