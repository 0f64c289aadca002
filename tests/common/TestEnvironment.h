#pragma once

#include <QString>

#include <functional>

namespace testing_env {

/// The update information address every test process starts with: a closed port of
/// this machine, so a window's start-up check fails at once and stays local.
inline constexpr char kClosedUpdateAddress[] = "https://127.0.0.1:1/info2/Lfolionix.info";

/// Points the XDG settings, cache, data and runtime folders of this process at a
/// fresh private folder, selects the offscreen platform, removes the proxy variables
/// (http_proxy, https_proxy, all_proxy, also in upper case) and points the update
/// check at kClosedUpdateAddress. Call before the application object is created. The
/// folder is removed at exit.
void isolateProcess();

/// The private root folder made by isolateProcess().
QString isolatedRoot();

/// Full path of a built program in the output folder (LFolionix, folionix, Ocravo64).
QString builtProgram(const QString& name);

/// Full path of a file under tests/data.
QString testData(const QString& relative);

/// Runs this thread's event loop until `condition` holds or `ms` milliseconds have
/// passed; returns whether it holds.
bool waitFor(const std::function<bool()>& condition, int ms = 20000);

} // namespace testing_env
