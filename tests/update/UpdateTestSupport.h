#pragma once

#include "UpdateTestServer.h"

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "update/UpdateCheck.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

/// The dialog's side of the update check in tests: records every call.
class RecordingUpdateHost : public update::UpdateHost {
public:
    QStringList log;
    QList<int> progress;
    common::RecordingUiServices services;
    QList<QUrl> opened;
    int closeRequests = 0;

    void clearLog() override { log.clear(); }
    void addLogLine(const QString& line) override { log << line; }
    void setProgress(int percent) override { progress << percent; }
    common::UiServices& ui() override { return services; }
    void openUrl(const QUrl& url) override { opened << url; }
    void closeProgram() override { ++closeRequests; }
};

/// One test server per test process, started on first use. Its start is checked by
/// every test that uses it.
inline UpdateTestServer& sharedServer(QString* startError = nullptr) {
    static UpdateTestServer server;
    static const QString error = server.start();
    if (startError) {
        *startError = error;
    }
    return server;
}

/// Client options that trust the test server's certificate, with a short timeout.
inline update::ClientOptions
testClientOptions(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    update::ClientOptions options;
    options.transferTimeout = timeout;
    options.testTrustedCertificates = sharedServer().trustedCertificates();
    return options;
}
