#pragma once

#include "platform/twain/TwainTypes.h"
#include "platform/twainsim/SimScript.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twainsim {

/// One capability of a simulated source: its container and item type as the script
/// gives them, its values, and whether the application may set it.
struct SimCap {
    twain::TW_UINT16 conType = twain::TWON_ONEVALUE;
    twain::TW_UINT16 itemType = twain::TWTY_UINT16;
    /// Enumeration and array items; for a one-value the values a set may choose (none:
    /// any).
    std::vector<double> items;
    std::uint32_t currentIndex = 0; ///< enumeration
    std::uint32_t defaultIndex = 0;
    double value = 0; ///< one-value and range: the current value
    double defaultValue = 0;
    double minValue = 0; ///< range
    double maxValue = 0;
    double stepSize = 1;
    std::string text; ///< a text one-value
    bool readOnly = false;
    bool refuseSet = false; ///< every set fails with TWCC_BADVALUE

    double current() const;
};

/// A container an application sent, decoded.
struct Received {
    twain::TW_UINT16 conType = 0;
    twain::TW_UINT16 itemType = 0;
    std::vector<double> values; ///< one-value: 1; enumeration, array: the items; range: 3
    std::uint32_t currentIndex = 0;
    double current = 0;
};

/// The capabilities of one simulated source.
class SimCapabilities {
public:
    explicit SimCapabilities(const SourceScript& script);

    SimCap* find(twain::TW_UINT16 id);
    const SimCap* find(twain::TW_UINT16 id) const;
    /// The current value, or `fallback` when the source has no such capability.
    double current(twain::TW_UINT16 id, double fallback) const;

    /// The container bytes of a get.
    static std::vector<std::uint8_t> encode(const SimCap& cap);
    /// Decodes a container the application sent; nullopt when malformed.
    static std::optional<Received> decode(twain::TW_UINT16 conType, const std::uint8_t* bytes);

    /// Applies a set, checked against the capability's type and constraint. Returns
    /// the condition code: TWCC_SUCCESS, TWCC_CAPUNSUPPORTED, TWCC_CAPBADOPERATION (read
    /// only) or TWCC_BADVALUE (wrong item type or a value outside the constraint).
    twain::TW_UINT16 set(twain::TW_UINT16 id, const Received& received);
    /// Back to the value the source started with.
    twain::TW_UINT16 reset(twain::TW_UINT16 id);

private:
    void add(twain::TW_UINT16 id, SimCap cap);
    void pixelTypeChanged();

    std::map<twain::TW_UINT16, SimCap> m_caps;
    std::map<twain::TW_UINT16, SimCap> m_initial;
};

} // namespace twainsim
