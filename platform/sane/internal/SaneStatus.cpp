#include "platform/sane/internal/SaneStatus.h"

namespace wia::internal {

namespace {

// Codes that sane.h reserves for later SANE versions (behind "#if 0" in 1.x); some
// backends return them already.
constexpr int kSaneWarmingUp = 12;
constexpr int kSaneHardwareLocked = 13;

} // namespace

scan::ScanStatus toScanStatus(SANE_Status status) {
    using S = scan::ScanStatus;
    // As a number: the last two codes are not part of SANE's enumeration.
    switch (static_cast<int>(status)) {
    case SANE_STATUS_GOOD:
        return S::Good;
    case SANE_STATUS_UNSUPPORTED:
        return S::Unsupported;
    case SANE_STATUS_CANCELLED:
        return S::Cancelled;
    case SANE_STATUS_DEVICE_BUSY:
        return S::DeviceBusy;
    case SANE_STATUS_INVAL:
        return S::Invalid;
    case SANE_STATUS_EOF:
        return S::Eof;
    case SANE_STATUS_JAMMED:
        return S::Jammed;
    case SANE_STATUS_NO_DOCS:
        return S::NoDocs;
    case SANE_STATUS_COVER_OPEN:
        return S::CoverOpen;
    case SANE_STATUS_IO_ERROR:
        return S::IoError;
    case SANE_STATUS_NO_MEM:
        return S::NoMemory;
    case SANE_STATUS_ACCESS_DENIED:
        return S::AccessDenied;
    case kSaneWarmingUp:
        return S::WarmingUp;
    case kSaneHardwareLocked:
        return S::HardwareLocked;
    default:
        break;
    }
    return S::IoError;
}

} // namespace wia::internal
