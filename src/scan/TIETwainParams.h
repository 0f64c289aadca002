#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace scan {

/// A value list with a current value, as the TWAIN parameters keep them.
struct TIEIntegerList {
    QList<std::int32_t> Items;
    std::int32_t CurrentValue = 0;
    bool CurrentChanged = false; ///< set when CurrentValue was given a different value

    void setCurrentValue(std::int32_t value) {
        CurrentChanged = CurrentChanged || value != CurrentValue;
        CurrentValue = value;
    }
};

/// The TWAIN parameter object: the members the scan job sets and reads. The TWAIN
/// session that negotiates them with a data source is not part of this build; until
/// it is, no TWAIN source is listed and these values are only stored.
struct TIETwainParams {
    bool VisibleDialog = true;
    bool ShowSettingsOnly = false;
    bool AutoScan = false;
    bool ProgressIndicators = true;
    std::int32_t AcceptedImages = -2; ///< -2: the transfer count is not negotiated
    TIEIntegerList StandardSize;
    /// Text of the last failed TWAIN operation (8-bit).
    QByteArray LastErrorStr;
};

} // namespace scan
