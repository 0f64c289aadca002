#pragma once

#include "platform/twain/TwainTypes.h"
#include "scan/TIETwainParams.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// Capability containers and fixed-point numbers: pure conversions between the bytes
/// a source hands over (or expects) and the values of the capability cache.
namespace scan::twaincaps {

/// A double as FIX32: value × 65536 rounded to the nearest integer, halves away from
/// zero; the high 16 bits are the whole part, the low 16 bits the fraction. Values
/// outside the FIX32 range are clamped.
twain::TW_FIX32 toFix32(double value);
/// Whole + Frac / 65536.
double fromFix32(twain::TW_FIX32 value);

/// A container as read from a source.
struct CapabilityData {
    twain::TW_UINT16 conType = 0;
    twain::TW_UINT16 itemType = 0;
    /// The items of a one-value (one), an enumeration or an array; empty for a range.
    std::vector<double> items;
    std::uint32_t currentIndex = 0; ///< enumeration
    std::uint32_t defaultIndex = 0; ///< enumeration
    /// A range.
    double minValue = 0;
    double maxValue = 0;
    double stepSize = 0;
    double defaultValue = 0;
    double currentValue = 0;
    /// The text of a one-value of a text item type.
    QByteArray text;
};

/// The most items a container may claim; more is taken as broken data.
constexpr std::uint32_t kMaxItems = 65536;

/// Decodes a container of type `conType` from `data`, of which `available` bytes may
/// be read. Nullopt for an unknown container or item type, a count above kMaxItems, or
/// data shorter than the container claims.
std::optional<CapabilityData> decodeContainer(twain::TW_UINT16 conType, const void* data,
                                              std::size_t available);

/// One item of `itemType` read from `bytes` (numbers only; FIX32 as its value).
double itemValue(twain::TW_UINT16 itemType, const std::uint8_t* bytes);

/// Fills a value list: an array gives the items; an enumeration the items and, as
/// current value, the item at its current index; a one-value one item that is also
/// the current value; a range its minimum, maximum, step and current value. With
/// `resolution`, a negative one-value becomes 300. The change flags are left alone.
/// False when the container has no value (an empty enumeration or array).
bool toDoubleList(const CapabilityData& data, TIEDoubleList& list, bool resolution = false);
bool toIntegerList(const CapabilityData& data, TIEIntegerList& list);
/// A boolean: the item of a one-value ≠ 0, or the single item of an enumeration of
/// one item; nullopt otherwise.
std::optional<bool> toBool(const CapabilityData& data);
/// A single value: the one-value's item, the enumeration's current item, or the
/// range's current value; nullopt otherwise.
std::optional<double> toSingle(const CapabilityData& data);

/// Containers to send, laid out as the standard gives them.
QByteArray encodeOneValue(twain::TW_UINT16 itemType, double value);
QByteArray encodeEnumeration(twain::TW_UINT16 itemType, const std::vector<double>& items,
                             std::uint32_t currentIndex);
QByteArray encodeRange(twain::TW_UINT16 itemType, double minValue, double maxValue, double stepSize,
                       double currentValue);

} // namespace scan::twaincaps
