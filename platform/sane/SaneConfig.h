#pragma once

#include <QString>

namespace wia {

/// Called once before libsane is initialised. When `virtualScanners` is true (the
/// user asked for SANE's virtual "test" scanners; the driver host gets it on its
/// command line) and SANE_CONFIG_DIR is not set, writes a private SANE configuration
/// folder whose backend list is "test" plus the system's backends, and points
/// SANE_CONFIG_DIR at it followed by the system's folder, so the system's own backend
/// settings and extras still apply. An explicit SANE_CONFIG_DIR wins. Returns the
/// folder made, or an empty string when nothing was changed. The folder is removed
/// when the process ends normally; folders left by processes that are gone are removed
/// by the next call.
QString prepareSaneConfig(bool virtualScanners);

/// The "test" backend's configuration shipped with the program.
QByteArray virtualScannerConfig();

} // namespace wia
