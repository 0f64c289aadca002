#pragma once

#include "common/TestEnvironment.h"
#include "common/UiServices.h"
#include "shell/Localizer.h"
#include "shell/TMainFm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace window_test {

/// The user's settings file of the isolated test environment.
inline QString userStoreFile() {
    return testing_env::isolatedRoot() + QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini");
}

using testing_env::waitFor;

/// A fresh settings store and a new main window whose questions are answered by
/// `ui` (Yes unless a test says otherwise).
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(userStoreFile());
        shell::Localizer::setLanguage(shell::Localizer::kGerman);
        open();
    }
    void TearDown() override {
        window.reset();
        shell::Localizer::setLanguage(shell::Localizer::kGerman);
    }
    /// Creates the window (a restart when one was open) and shows it.
    void open() {
        window.reset();
        window = std::make_unique<shell::TMainFm>();
        window->SetUiServices(&ui);
        window->show();
        QCoreApplication::processEvents();
    }
    /// Closes the window as the user would; true when it agreed to close.
    bool closeWindow() { return window->close(); }

    common::RecordingUiServices ui;
    std::unique_ptr<shell::TMainFm> window;
};

} // namespace window_test
