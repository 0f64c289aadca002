#pragma once

#include <memory>

namespace shell {

class TMainFm;

/// The program's start-up after the application object exists: application title,
/// window style (Fusion in place of "Windows10"), the window font, the localizer
/// (German), and the removal of the cache folders of instances that have ended.
void PrepareApplication();

/// Creates the main window (its creation handler runs) and then the hidden dialogs.
/// The caller shows it and runs the event loop.
std::unique_ptr<TMainFm> CreateMainWindow();

} // namespace shell
