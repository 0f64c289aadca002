#pragma once

#include <cstdint>

namespace scan {

/// How a device or its driver answered, in the scan job's own terms. Every driver
/// interface maps its codes onto these in one place (SANE: platform/sane/internal/
/// SaneStatus.cpp). The numbers are this program's own; they travel between the
/// program and the driver host (src/scan/HostProtocol.h), so they never change.
enum class ScanStatus : std::uint8_t {
    Good = 0,
    Unsupported = 1,
    Cancelled = 2,
    DeviceBusy = 3,
    Invalid = 4,
    Eof = 5, ///< the device ended a page without sending any image data
    Jammed = 6,
    NoDocs = 7,
    CoverOpen = 8,
    IoError = 9,
    NoMemory = 10,
    AccessDenied = 11,
    WarmingUp = 12,
    HardwareLocked = 13,
    /// The device sent data in a form the layer cannot turn into a bitmap, or values
    /// that contradict each other (a line shorter than its pixels need).
    UnsupportedFormat = 100,
    /// No device is connected, or it was lost.
    NotConnected = 101,
    /// The driver host ended unexpectedly while it served the device.
    DriverCrashed = 102,
    /// The driver did not answer within its time limit; its host was ended.
    DriverHung = 103,
};

/// The highest number a ScanStatus has; for checking numbers that arrive from outside.
constexpr std::uint8_t kLastScanStatus = 103;

/// Whether `value` is the number of a ScanStatus.
constexpr bool isScanStatus(int value) {
    return (value >= 0 && value <= 13) || (value >= 100 && value <= kLastScanStatus);
}

} // namespace scan
