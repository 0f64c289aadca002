#include "scan/twain/TwainContainers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace scan::twaincaps {

using namespace twain;

namespace {

template <typename T> T readAs(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T> void writeAs(std::uint8_t* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

bool isNumberType(TW_UINT16 itemType) {
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_INT16:
    case TWTY_INT32:
    case TWTY_UINT8:
    case TWTY_UINT16:
    case TWTY_UINT32:
    case TWTY_BOOL:
    case TWTY_FIX32:
        return true;
    default:
        return false;
    }
}

bool isTextType(TW_UINT16 itemType) {
    return itemType == TWTY_STR32 || itemType == TWTY_STR64 || itemType == TWTY_STR128 ||
           itemType == TWTY_STR255;
}

/// Writes `value` as one item of `itemType` (a number type) at `bytes`.
void writeItem(TW_UINT16 itemType, std::uint8_t* bytes, double value) {
    // Integer targets get the value rounded to nearest, halves away from zero, then narrowed: 2.5
    // becomes 3, and 300 written as TWTY_UINT8 keeps only its low byte, 44. FIX32 converts the
    // original double so the fraction survives. Non-number types write nothing and leave the
    // zeroed bytes as they are.
    const auto whole = static_cast<std::int64_t>(std::llround(value));
    switch (itemType) {
    case TWTY_INT8:
        writeAs<TW_INT8>(bytes, TW_INT8(whole));
        break;
    case TWTY_UINT8:
        writeAs<TW_UINT8>(bytes, TW_UINT8(whole));
        break;
    case TWTY_INT16:
        writeAs<TW_INT16>(bytes, TW_INT16(whole));
        break;
    case TWTY_UINT16:
    case TWTY_BOOL:
        writeAs<TW_UINT16>(bytes, TW_UINT16(whole));
        break;
    case TWTY_INT32:
        writeAs<TW_INT32>(bytes, TW_INT32(whole));
        break;
    case TWTY_UINT32:
        writeAs<TW_UINT32>(bytes, TW_UINT32(whole));
        break;
    case TWTY_FIX32:
        writeAs<TW_FIX32>(bytes, toFix32(value));
        break;
    default:
        break;
    }
}

} // namespace

TW_FIX32 toFix32(double value) {
    // Clamping before llround keeps the rounded value inside TW_INT32. Example: 1.5 scales to
    // 98304, bits 0x00018000, giving Whole 1 and Frac 32768. -1.5 scales to -98304, bits
    // 0xFFFE8000, giving Whole -2 and Frac 32768, because the fraction is the unsigned low half.
    const double scaled = std::clamp(value * 65536.0, double(std::numeric_limits<TW_INT32>::min()),
                                     double(std::numeric_limits<TW_INT32>::max()));
    // llround rounds halves away from zero.
    const auto bits = static_cast<TW_UINT32>(static_cast<TW_INT32>(std::llround(scaled)));
    return {static_cast<TW_INT16>(bits >> 16), static_cast<TW_UINT16>(bits & 0xffff)};
}

double fromFix32(TW_FIX32 value) {
    // Adding the unsigned fraction to the signed whole part undoes toFix32: Whole -2 with Frac
    // 32768 gives -2 + 0.5 = -1.5.
    return double(value.Whole) + double(value.Frac) / 65536.0;
}

double itemValue(TW_UINT16 itemType, const std::uint8_t* bytes) {
    switch (itemType) {
    case TWTY_INT8:
        return readAs<TW_INT8>(bytes);
    case TWTY_UINT8:
        return readAs<TW_UINT8>(bytes);
    case TWTY_INT16:
        return readAs<TW_INT16>(bytes);
    case TWTY_UINT16:
    case TWTY_BOOL:
        // TWTY_BOOL is read as a 16-bit unsigned value, so any nonzero pattern becomes a nonzero
        // double.
        return readAs<TW_UINT16>(bytes);
    case TWTY_INT32:
        return readAs<TW_INT32>(bytes);
    case TWTY_UINT32:
        return readAs<TW_UINT32>(bytes);
    case TWTY_FIX32:
        return fromFix32(readAs<TW_FIX32>(bytes));
    default:
        return 0;
    }
}

std::optional<CapabilityData> decodeContainer(TW_UINT16 conType, const void* data,
                                              std::size_t available) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!bytes || available < 2) {
        return std::nullopt;
    }
    CapabilityData out;
    out.conType = conType;
    out.itemType = readAs<TW_UINT16>(bytes);
    const std::uint32_t size = itemSize(out.itemType);
    const bool number = isNumberType(out.itemType);
    // An item type with zero size, or one that is neither a number nor a text type, ends decoding
    // here, before any container-specific read.
    if (size == 0 || (!number && !isTextType(out.itemType))) {
        return std::nullopt;
    }
    switch (conType) {
    case TWON_ONEVALUE: {
        if (available < kOneValueHead + size) {
            return std::nullopt;
        }
        if (number) {
            out.items.push_back(itemValue(out.itemType, bytes + kOneValueHead));
        } else {
            const auto* text = reinterpret_cast<const char*>(bytes + kOneValueHead);
            // strnlen stops at the first NUL or at the item's size, so an unterminated string is
            // cut at the item size and nothing past it is read.
            out.text = QByteArray(text, qsizetype(strnlen(text, size)));
        }
        return out;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const std::uint32_t head = conType == TWON_ENUMERATION ? kEnumerationHead : kArrayHead;
        // Enumerations and arrays of text are refused, since only number items become doubles. The
        // header must fit before the count inside it is read.
        if (available < head || !number) {
            return std::nullopt;
        }
        const auto count = readAs<TW_UINT32>(bytes + 2);
        // The count is capped before the product is formed, which keeps the multiplication small.
        // For example, 3 TWTY_UINT16 items need head + 6 bytes.
        if (count > kMaxItems || available < head + std::size_t(count) * size) {
            return std::nullopt;
        }
        if (conType == TWON_ENUMERATION) {
            // The enumeration header holds the count at offset 2, the current index at 6 and the
            // default index at 10, each 32 bits. The indices are stored as given, without a check
            // against the count.
            out.currentIndex = readAs<TW_UINT32>(bytes + 6);
            out.defaultIndex = readAs<TW_UINT32>(bytes + 10);
        }
        out.items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            out.items.push_back(itemValue(out.itemType, bytes + head + std::size_t(i) * size));
        }
        return out;
    }
    case TWON_RANGE: {
        // Items wider than 4 bytes cannot fit the 32-bit range fields, so they are refused.
        if (available < sizeof(TW_RANGE) || !number || size > 4) {
            return std::nullopt;
        }
        // Each field is 32 bits holding one item in its first bytes.
        out.minValue = itemValue(out.itemType, bytes + 2);
        out.maxValue = itemValue(out.itemType, bytes + 6);
        out.stepSize = itemValue(out.itemType, bytes + 10);
        out.defaultValue = itemValue(out.itemType, bytes + 14);
        out.currentValue = itemValue(out.itemType, bytes + 18);
        return out;
    }
    default:
        return std::nullopt;
    }
}

namespace {

template <typename T> T cast(double value) {
    if constexpr (std::is_integral_v<T>) {
        // Integer targets round to nearest with halves away from zero, so 2.5 gives 3 and -2.5
        // gives -3. Floating targets keep the value unchanged.
        return static_cast<T>(std::llround(value));
    } else {
        return static_cast<T>(value);
    }
}

template <typename T>
bool toList(const CapabilityData& data, TIEValueList<T>& list, bool resolution) {
    switch (data.conType) {
    case TWON_ARRAY:
    case TWON_ENUMERATION: {
        if (data.items.empty()) {
            return false;
        }
        QList<T> items;
        for (double item : data.items) {
            items << cast<T>(item);
        }
        list.Items = items;
        // An enumeration whose current index is out of bounds still fills Items but leaves
        // CurrentValue as it was.
        if (data.conType == TWON_ENUMERATION && data.currentIndex < data.items.size()) {
            list.CurrentValue = items[qsizetype(data.currentIndex)];
        }
        return true;
    }
    case TWON_ONEVALUE: {
        if (data.items.empty()) {
            return false;
        }
        double value = data.items.front();
        if (resolution && value < 0) {
            value = 300;
        }
        list.Items = {cast<T>(value)};
        list.CurrentValue = cast<T>(value);
        return true;
    }
    case TWON_RANGE:
        // A range leaves Items untouched and sets only the three range fields and the current
        // value.
        list.RangeMin = cast<T>(data.minValue);
        list.RangeMax = cast<T>(data.maxValue);
        list.RangeStep = cast<T>(data.stepSize);
        list.CurrentValue = cast<T>(data.currentValue);
        return true;
    default:
        return false;
    }
}

} // namespace

bool toDoubleList(const CapabilityData& data, TIEDoubleList& list, bool resolution) {
    return toList(data, list, resolution);
}

bool toIntegerList(const CapabilityData& data, TIEIntegerList& list) {
    return toList(data, list, false);
}

std::optional<bool> toBool(const CapabilityData& data) {
    // An enumeration of more than one item gives nullopt, even when its current index points at a
    // valid item.
    if ((data.conType == TWON_ONEVALUE || data.conType == TWON_ENUMERATION) &&
        data.items.size() == 1) {
        return data.items.front() != 0;
    }
    return std::nullopt;
}

std::optional<double> toSingle(const CapabilityData& data) {
    switch (data.conType) {
    case TWON_ONEVALUE:
        return data.items.empty() ? std::nullopt : std::optional<double>(data.items.front());
    case TWON_ENUMERATION:
        return data.currentIndex < data.items.size()
                   ? std::optional<double>(data.items[data.currentIndex])
                   : std::nullopt;
    case TWON_RANGE:
        return data.currentValue;
    default:
        return std::nullopt;
    }
}

QByteArray encodeOneValue(TW_UINT16 itemType, double value) {
    // The buffer is the larger of the TW_ONEVALUE struct and head plus item size. A long text type
    // therefore fits, and a small number still fills the whole struct, with bytes beyond the item
    // left 0.
    QByteArray out(
        qsizetype(std::max<std::size_t>(sizeof(TW_ONEVALUE), kOneValueHead + itemSize(itemType))),
        '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    writeAs<TW_UINT16>(bytes, itemType);
    writeItem(itemType, bytes + kOneValueHead, value);
    return out;
}

QByteArray encodeEnumeration(TW_UINT16 itemType, const std::vector<double>& items,
                             std::uint32_t currentIndex) {
    const std::size_t size = itemSize(itemType);
    QByteArray out(qsizetype(kEnumerationHead + items.size() * size), '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    writeAs<TW_UINT16>(bytes, itemType);
    writeAs<TW_UINT32>(bytes + 2, TW_UINT32(items.size()));
    // The current index fills both the current and the default index fields, and it is not checked
    // against the item count.
    writeAs<TW_UINT32>(bytes + 6, currentIndex);
    writeAs<TW_UINT32>(bytes + 10, currentIndex);
    for (std::size_t i = 0; i < items.size(); ++i) {
        writeItem(itemType, bytes + kEnumerationHead + i * size, items[i]);
    }
    return out;
}

QByteArray encodeRange(TW_UINT16 itemType, double minValue, double maxValue, double stepSize,
                       double currentValue) {
    QByteArray out(qsizetype(sizeof(TW_RANGE)), '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    writeAs<TW_UINT16>(bytes, itemType);
    writeItem(itemType, bytes + 2, minValue);
    writeItem(itemType, bytes + 6, maxValue);
    writeItem(itemType, bytes + 10, stepSize);
    // The current value fills both the default and current fields, at offsets 14 and 18. Each
    // field is 32 bits and starts zeroed, so a narrower item leaves its upper bytes 0.
    writeItem(itemType, bytes + 14, currentValue);
    writeItem(itemType, bytes + 18, currentValue);
    return out;
}

} // namespace scan::twaincaps
