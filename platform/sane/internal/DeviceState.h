#pragma once

#include "platform/sane/internal/SaneDevice.h"

namespace wia::internal {

/// The image item's properties as last written or read from the device, and what
/// must still reach the SANE options before the next transfer.
struct SaneDevice::ItemState {
    int channels = 3;
    int bitsPerChannel = 8;
    int intent = kIntentColor;
    double xRes = 300; ///< dots per inch
    double yRes = 300;
    double xPos = 0; ///< scan area in millimetres from the bed's origin
    double yPos = 0;
    double xExt = 0;
    double yExt = 0;
    std::int32_t contrast = 0; ///< -1000 .. 1000
    QUuid format = format::kMemoryBmp;
    int mediaType = kMediaCallback;
    int pages = 1;
    bool autoAdvance = false;
    struct Dirty {
        bool color = false;
        bool resolution = false;
        bool frame = false;
        bool contrast = false;
    } dirty;
};

} // namespace wia::internal
