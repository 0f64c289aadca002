#pragma once

#include <QString>

namespace wia {

/// Environment variable that makes SANE's virtual "test" scanners available beside
/// the machine's own scanners ("1", "true", "yes" or "on").
inline constexpr char kVirtualScannersVariable[] = "FOLIONIX_VIRTUAL_SCANNERS";

/// True when the user asked for the virtual scanners (the variable, or the setting
/// `common::settings::VirtualScanners`; the variable wins).
bool virtualScannersRequested();

/// Called once before libsane is initialised. When the user asked for the virtual
/// scanners and SANE_CONFIG_DIR is not set, writes a private SANE configuration
/// folder whose backend list is "test" plus the system's backends, and points
/// SANE_CONFIG_DIR at it followed by the system's folder, so the system's own
/// backend settings and extras still apply. An explicit SANE_CONFIG_DIR wins.
/// Returns the folder made, or an empty string when nothing was changed.
QString prepareSaneConfig();

/// The "test" backend's configuration shipped with the program.
QByteArray virtualScannerConfig();

} // namespace wia
