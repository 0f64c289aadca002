// LFolionix as the program starts it, except that the update check trusts the test
// server's certificate (the core's test hook): for scripts/update-screenshot. Prints
// how long the silent check at start took and the longest pause of the window's event
// loop meanwhile, then "shown" once the update dialog is on screen; runs until killed.
//
//   update_screenshot_helper CERTIFICATE.pem
//
// The update information address comes from the settings (`UpdateInfo`), as in the
// program.

#include "shell/FolionixApplication.h"
#include "shell/StartUp.h"
#include "shell/TMainFm.h"
#include "update/UpdateCheckDialog.h"
#include "update/UpdateController.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[]) {
    shell::FolionixApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CERTIFICATE.pem\n", argv[0]);
        return 2;
    }
    shell::PrepareApplication();
    const auto window = shell::CreateMainWindow();
    update::ClientOptions options;
    options.testTrustedCertificates = QSslCertificate::fromPath(QString::fromLocal8Bit(argv[1]));
    window->UpdateCtl().setClientOptions(options);

    // The window's own slot runs first: when this one runs, the request is on its way.
    QElapsedTimer search;
    QElapsedTimer sinceBeat;
    qint64 longestPause = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, sinceBeat.restart()); });
    QObject::connect(window->UpdateTimer, &QTimer::timeout, [&] {
        search.start();
        sinceBeat.start();
        heartbeat.start();
    });
    QObject::connect(&window->UpdateCtl(), &update::UpdateController::silentCheckFinished,
                     [&](bool newer) {
                         heartbeat.stop();
                         std::printf("silent check: %lld ms, newer build: %s, longest "
                                     "event-loop pause meanwhile: %lld ms\n",
                                     static_cast<long long>(search.elapsed()), newer ? "yes" : "no",
                                     static_cast<long long>(longestPause));
                         std::fflush(stdout);
                     });
    QTimer shown;
    shown.setInterval(50);
    QObject::connect(&shown, &QTimer::timeout, [&] {
        const update::TfmUpdateCheck* dialog = window->UpdateCtl().updateWindow();
        if (dialog && dialog->isVisible()) {
            shown.stop();
            std::printf("shown\n");
            std::fflush(stdout);
        }
    });
    shown.start();
    window->show();
    return app.exec();
}
