/*
 * Builds the capability table of one simulated source from its script, and converts between that
 * table and the TWAIN container bytes an application sends and receives. The constructor fills
 * m_caps through the small factory helpers, applies script overrides and removals, then copies the
 * result into m_initial so reset can restore it. encode turns a SimCap into one-value,
 * enumeration, array or range bytes; decode parses an application's container into a Received,
 * which set checks against the announced constraint before storing a new current value. Every
 * value is held as a double and converted only at the byte boundary, and a change or reset of
 * ICAP_PIXELTYPE rebuilds ICAP_BITDEPTH so the two stay in step.
 */
#include "platform/twainsim/SimCapabilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace twainsim {

using namespace twain;

namespace {

// FIX32 values move in steps of 1/65536 (about 1.5e-5), so a tolerance of 1e-4 still matches a
// value after it has been written and read back.
constexpr double kTolerance = 1e-4;

// Current and default start equal; `allowed` limits what a set may choose, and an empty list lets
// a set store any value.
SimCap oneValue(TW_UINT16 itemType, double value, std::vector<double> allowed = {},
                bool readOnly = false) {
    SimCap cap;
    cap.conType = TWON_ONEVALUE;
    cap.itemType = itemType;
    cap.value = cap.defaultValue = value;
    cap.items = std::move(allowed);
    cap.readOnly = readOnly;
    return cap;
}

// The {0, 1} list makes a set of any other number fail with TWCC_BADVALUE.
SimCap boolean(bool value, bool readOnly = false) {
    return oneValue(TWTY_BOOL, value ? 1 : 0, {0, 1}, readOnly);
}

// A current value missing from `items` is appended so the index always points at a real item, e.g.
// items {100, 200} with current 300 become {100, 200, 300} with index 2; the default index copies
// the current one.
SimCap enumeration(TW_UINT16 itemType, std::vector<double> items, double current) {
    SimCap cap;
    cap.conType = TWON_ENUMERATION;
    cap.itemType = itemType;
    const auto at = std::find(items.begin(), items.end(), current);
    if (at == items.end()) {
        items.push_back(current);
        cap.currentIndex = std::uint32_t(items.size() - 1);
    } else {
        cap.currentIndex = std::uint32_t(at - items.begin());
    }
    cap.defaultIndex = cap.currentIndex;
    cap.items = std::move(items);
    return cap;
}

// Ranges are always FIX32, so an application that sets one must send FIX32 items or set rejects
// the type.
SimCap range(double minValue, double maxValue, double step, double current) {
    SimCap cap;
    cap.conType = TWON_RANGE;
    cap.itemType = TWTY_FIX32;
    cap.minValue = minValue;
    cap.maxValue = maxValue;
    cap.stepSize = step;
    cap.value = cap.defaultValue = current;
    return cap;
}

// A range ignores the script's resolution list and offers 50 to 1200 in steps of 1; an array is
// built as an enumeration, so a missing current value is appended too, and then relabelled.
SimCap resolution(const SourceScript& s, double current) {
    switch (s.resolutionContainer) {
    case TWON_ONEVALUE:
        return oneValue(TWTY_FIX32, current);
    case TWON_RANGE:
        return range(50, 1200, 1, current);
    case TWON_ARRAY: {
        SimCap cap = enumeration(TWTY_FIX32, s.resolutions, current);
        cap.conType = TWON_ARRAY;
        return cap;
    }
    default:
        return enumeration(TWTY_FIX32, s.resolutions, current);
    }
}

// Black and white maps to 1 bit, gray to 8, and every other pixel type, RGB included, to 24.
double depthOf(double pixelType) {
    return pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24;
}

// memcpy reads a value at any byte offset of a container buffer without alignment or aliasing
// concerns.
template <typename T> T readAs(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T> void writeAs(std::uint8_t* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// BOOL shares the 16-bit read; FIX32 becomes Whole plus Frac/65536, e.g. Whole 2 and Frac 32768
// give 2.5; any other item type, text included, reads as 0.
double readItem(TW_UINT16 itemType, const std::uint8_t* bytes) {
    switch (itemType) {
    case TWTY_INT8:
        return readAs<TW_INT8>(bytes);
    case TWTY_UINT8:
        return readAs<TW_UINT8>(bytes);
    case TWTY_INT16:
        return readAs<TW_INT16>(bytes);
    case TWTY_UINT16:
    case TWTY_BOOL:
        return readAs<TW_UINT16>(bytes);
    case TWTY_INT32:
        return readAs<TW_INT32>(bytes);
    case TWTY_UINT32:
        return readAs<TW_UINT32>(bytes);
    case TWTY_FIX32: {
        const auto fix = readAs<TW_FIX32>(bytes);
        return fix.Whole + fix.Frac / 65536.0;
    }
    default:
        return 0;
    }
}

// Integer types are rounded to the nearest whole number; item types not listed write nothing,
// leaving the zeroed bytes of the caller's buffer.
void writeItem(TW_UINT16 itemType, std::uint8_t* bytes, double value) {
    switch (itemType) {
    case TWTY_INT8:
        writeAs<TW_INT8>(bytes, TW_INT8(std::lround(value)));
        break;
    case TWTY_UINT8:
        writeAs<TW_UINT8>(bytes, TW_UINT8(std::lround(value)));
        break;
    case TWTY_INT16:
        writeAs<TW_INT16>(bytes, TW_INT16(std::lround(value)));
        break;
    case TWTY_UINT16:
    case TWTY_BOOL:
        writeAs<TW_UINT16>(bytes, TW_UINT16(std::lround(value)));
        break;
    case TWTY_INT32:
        writeAs<TW_INT32>(bytes, TW_INT32(std::lround(value)));
        break;
    case TWTY_UINT32:
        writeAs<TW_UINT32>(bytes, TW_UINT32(std::lround(value)));
        break;
    case TWTY_FIX32: {
        // Scaled by 65536 and rounded, then split into the high 16 bits as Whole and the low 16 as
        // Frac: 2.2 gives 144179, that is Whole 2 and Frac 13107; -0.5 gives Whole -1 and Frac
        // 32768, which readItem turns back into -0.5.
        const auto bits = TW_UINT32(TW_INT32(std::llround(value * 65536.0)));
        writeAs<TW_FIX32>(bytes, TW_FIX32{TW_INT16(bits >> 16), TW_UINT16(bits & 0xffff)});
        break;
    }
    default:
        break;
    }
}

// Compares with kTolerance, so an item stored as 2.2 still matches the 2.19999 that comes back
// from FIX32.
bool among(const std::vector<double>& items, double value) {
    return std::any_of(items.begin(), items.end(),
                       [value](double item) { return std::fabs(item - value) < kTolerance; });
}

} // namespace

// An index past the end of `items`, as an override may give, reads as 0; one-values and ranges
// answer with `value`.
double SimCap::current() const {
    switch (conType) {
    case TWON_ENUMERATION:
    case TWON_ARRAY: // an array shows no current value; the source still has one
        return currentIndex < items.size() ? items[currentIndex] : 0;
    default:
        return value;
    }
}

// Overrides run after the defaults so they replace them, removals run after overrides so an
// overridden capability can still be dropped, and m_initial is taken last so reset returns to the
// scripted state, overrides included.
SimCapabilities::SimCapabilities(const SourceScript& s) {
    const bool feeder = s.sheets > 0;
    // With no scripted mechanisms the enumeration gets TWSX_NATIVE appended as its only item.
    add(ICAP_XFERMECH, enumeration(TWTY_UINT16, {s.mechanisms.begin(), s.mechanisms.end()},
                                   s.mechanisms.empty() ? TWSX_NATIVE : s.mechanisms.front()));
    SimCap pixelTypes =
        enumeration(TWTY_UINT16, {s.pixelTypes.begin(), s.pixelTypes.end()}, s.pixelType);
    // A refusing pixel type can still be read, but each set fails with TWCC_BADVALUE.
    pixelTypes.refuseSet = s.refusePixelType;
    add(ICAP_PIXELTYPE, pixelTypes);
    // Only the depth of the starting pixel type is offered; pixelTypeChanged rebuilds this list
    // later.
    add(ICAP_BITDEPTH, enumeration(TWTY_UINT16, {depthOf(s.pixelType)}, depthOf(s.pixelType)));
    add(ICAP_UNITS, enumeration(TWTY_UINT16, {0, 1, 2}, TWUN_INCHES));
    add(ICAP_XRESOLUTION, resolution(s, s.xResolution));
    add(ICAP_YRESOLUTION, resolution(s, s.yResolution));
    add(ICAP_XSCALING, oneValue(TWTY_FIX32, 1));
    add(ICAP_YSCALING, oneValue(TWTY_FIX32, 1));
    add(ICAP_CONTRAST, range(-1000, 1000, 1, 0));
    add(ICAP_BRIGHTNESS, range(-1000, 1000, 1, 0));
    add(ICAP_THRESHOLD, range(0, 255, 1, 128));
    add(ICAP_ROTATION, enumeration(TWTY_FIX32, {0, 90, 180, 270}, 0));
    add(ICAP_GAMMA, oneValue(TWTY_FIX32, 2.2, {}, true));
    // The read-only physical size is the script's millimetres divided by 25.4, e.g. 215.9 mm gives
    // 8.5 inches.
    add(ICAP_PHYSICALWIDTH, oneValue(TWTY_FIX32, s.widthMm / 25.4, {}, true));
    add(ICAP_PHYSICALHEIGHT, oneValue(TWTY_FIX32, s.heightMm / 25.4, {}, true));
    // Feeder capabilities exist only when the script has sheets; paper detection below reports the
    // same fact read-only.
    if (feeder) {
        add(CAP_FEEDERENABLED, boolean(false));
        add(CAP_FEEDERLOADED, boolean(true, true));
        add(CAP_AUTOFEED, boolean(true));
    }
    add(CAP_PAPERDETECTABLE, boolean(feeder, true));
    // Duplex reports one-pass duplex or none read-only, and CAP_DUPLEXENABLED exists only for a
    // duplex source.
    add(CAP_DUPLEX, oneValue(TWTY_UINT16, s.duplex ? TWDX_1PASSDUPLEX : TWDX_NONE, {}, true));
    if (s.duplex) {
        add(CAP_DUPLEXENABLED, boolean(false));
    }
    add(CAP_UICONTROLLABLE, boolean(s.uiControllable, true));
    add(CAP_DEVICEONLINE, boolean(true, true));
    add(CAP_AUTOSCAN, boolean(false));
    // No allowed list, so a set may store any INT16 count here.
    add(CAP_XFERCOUNT, oneValue(TWTY_INT16, -1));
    add(CAP_INDICATORS, boolean(true));
    // A vanilla source offers one flavor that refuses every set; otherwise chocolate is current
    // and vanilla may be chosen.
    SimCap flavor = s.vanilla
                        ? oneValue(TWTY_UINT16, TWPF_VANILLA)
                        : enumeration(TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA}, TWPF_CHOCOLATE);
    flavor.refuseSet = s.vanilla;
    add(ICAP_PIXELFLAVOR, flavor);
    add(ICAP_COMPRESSION, enumeration(TWTY_UINT16, {TWCP_NONE}, TWCP_NONE));
    add(ICAP_PLANARCHUNKY, enumeration(TWTY_UINT16, {TWPC_CHUNKY}, TWPC_CHUNKY));
    add(ICAP_ORIENTATION, enumeration(TWTY_UINT16, {0, 1, 2, 3}, 0));
    add(ICAP_SUPPORTEDSIZES, enumeration(TWTY_UINT16, {0, 1, 3, 4, 5, 13}, 0));
    add(ICAP_UNDEFINEDIMAGESIZE, boolean(false));
    add(ICAP_AUTOBRIGHT, boolean(false));
    add(ICAP_AUTOMATICDESKEW, boolean(false));
    add(ICAP_AUTOMATICBORDERDETECTION, boolean(false));
    add(ICAP_AUTOMATICROTATE, boolean(false));
    // This one-value accepts only -2 or -1.
    add(ICAP_AUTODISCARDBLANKPAGES, oneValue(TWTY_INT32, -2, {-2, -1}));
    add(ICAP_FILTER, enumeration(TWTY_UINT16, {0, 1, 2, 3}, 3));
    add(ICAP_HIGHLIGHT, range(0, 255, 1, 255));
    add(ICAP_SHADOW, range(0, 255, 1, 0));
    // A 128-character string whose text is what encode copies out; its numeric value stays unused.
    SimCap author = oneValue(TWTY_STR128, 0, {}, true);
    author.text = s.author;
    add(CAP_AUTHOR, author);
    add(CAP_ENABLEDSUIONLY, boolean(true, true));
    add(CAP_CUSTOMDSDATA, boolean(true, true));
    add(ICAP_IMAGEFILEFORMAT, enumeration(TWTY_UINT16, {TWFF_TIFF, TWFF_BMP}, s.fileFormat));
    // Each override replaces the built capability wholesale: a range takes min, max and step from
    // values[0..2] plus rangeCurrent, a one-value takes its first value or 0, and other containers
    // take the list and index as given.
    for (const CapOverride& o : s.overrides) {
        SimCap cap;
        cap.conType = o.conType;
        cap.itemType = o.itemType;
        cap.readOnly = o.readOnly;
        cap.text = o.text;
        if (o.conType == TWON_RANGE) {
            cap.minValue = o.values[0];
            cap.maxValue = o.values[1];
            cap.stepSize = o.values[2];
            cap.value = cap.defaultValue = o.rangeCurrent;
        } else if (o.conType == TWON_ONEVALUE) {
            cap.value = cap.defaultValue = o.values.empty() ? 0 : o.values[0];
        } else {
            cap.items = o.values;
            cap.currentIndex = cap.defaultIndex = o.current;
        }
        // The refusal flag survives an override, so a refusing pixel type or flavor keeps
        // refusing.
        if (const SimCap* old = find(o.id)) {
            cap.refuseSet = old->refuseSet;
        }
        add(o.id, cap);
    }
    // Removed ids make find return null, so set and reset answer TWCC_CAPUNSUPPORTED for them.
    for (TW_UINT16 id : s.unsupported) {
        m_caps.erase(id);
    }
    m_initial = m_caps;
}

void SimCapabilities::add(TW_UINT16 id, SimCap cap) {
    // Inserts or replaces; the last add for an id wins.
    m_caps[id] = std::move(cap);
}

SimCap* SimCapabilities::find(TW_UINT16 id) {
    const auto at = m_caps.find(id);
    return at == m_caps.end() ? nullptr : &at->second;
}

const SimCap* SimCapabilities::find(TW_UINT16 id) const {
    const auto at = m_caps.find(id);
    return at == m_caps.end() ? nullptr : &at->second;
}

// E.g. current(ICAP_PIXELTYPE, TWPT_RGB) yields RGB when the script removed the pixel type.
double SimCapabilities::current(TW_UINT16 id, double fallback) const {
    const SimCap* cap = find(id);
    return cap ? cap->current() : fallback;
}

// Every container begins with its item type in the first two bytes; enumerations and arrays put
// the item count at offset 2, enumerations add current and default index at 6 and 10, and the
// items follow the header at `size` bytes each.
std::vector<std::uint8_t> SimCapabilities::encode(const SimCap& cap) {
    const std::size_t size = itemSize(cap.itemType);
    std::vector<std::uint8_t> out;
    switch (cap.conType) {
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const std::size_t head = cap.conType == TWON_ENUMERATION ? kEnumerationHead : kArrayHead;
        out.resize(head + size * cap.items.size());
        writeAs<TW_UINT32>(&out[2], TW_UINT32(cap.items.size()));
        if (cap.conType == TWON_ENUMERATION) {
            writeAs<TW_UINT32>(&out[6], cap.currentIndex);
            writeAs<TW_UINT32>(&out[10], cap.defaultIndex);
        }
        for (std::size_t i = 0; i < cap.items.size(); ++i) {
            writeItem(cap.itemType, &out[head + i * size], cap.items[i]);
        }
        break;
    }
    case TWON_RANGE:
        // Minimum, maximum, step, default and current follow at offsets 2, 6, 10, 14 and 18, four
        // bytes each.
        out.resize(sizeof(TW_RANGE));
        writeItem(cap.itemType, &out[2], cap.minValue);
        writeItem(cap.itemType, &out[6], cap.maxValue);
        writeItem(cap.itemType, &out[10], cap.stepSize);
        writeItem(cap.itemType, &out[14], cap.defaultValue);
        writeItem(cap.itemType, &out[18], cap.value);
        break;
    default:
        // Small items still fill a whole TW_ONEVALUE; a string gets its full width, and copying at
        // most size - 1 bytes leaves the zeroed last byte as terminator.
        out.resize(std::max<std::size_t>(sizeof(TW_ONEVALUE), kOneValueHead + size));
        if (size > 4) {
            std::memcpy(&out[kOneValueHead], cap.text.data(), std::min(cap.text.size(), size - 1));
        } else {
            writeItem(cap.itemType, &out[kOneValueHead], cap.value);
        }
        break;
    }
    // Written after the switch because each branch first sizes the buffer.
    writeAs<TW_UINT16>(&out[0], cap.itemType);
    return out;
}

// Rejects a null buffer, unknown item types and items over four bytes, so set never receives text.
std::optional<Received> SimCapabilities::decode(TW_UINT16 conType, const std::uint8_t* bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    Received r;
    r.conType = conType;
    r.itemType = readAs<TW_UINT16>(bytes);
    const std::size_t size = itemSize(r.itemType);
    if (size == 0 || size > 4) {
        return std::nullopt;
    }
    switch (conType) {
    case TWON_ONEVALUE:
        r.values = {readItem(r.itemType, bytes + kOneValueHead)};
        r.current = r.values[0];
        return r;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const std::size_t head = conType == TWON_ENUMERATION ? kEnumerationHead : kArrayHead;
        const auto count = readAs<TW_UINT32>(bytes + 2);
        // The 4096 limit bounds the loop and the vector when the count field is nonsense.
        if (count > 4096) {
            return std::nullopt;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            r.values.push_back(readItem(r.itemType, bytes + head + i * size));
        }
        if (conType == TWON_ENUMERATION) {
            // Only the current index is read and must be under the count, so an empty enumeration
            // is rejected; an array has no index, so its first item counts as current and an empty
            // one leaves 0.
            r.currentIndex = readAs<TW_UINT32>(bytes + 6);
            if (r.currentIndex >= count) {
                return std::nullopt;
            }
            r.current = r.values[r.currentIndex];
        } else if (!r.values.empty()) {
            r.current = r.values.front();
        }
        return r;
    }
    case TWON_RANGE:
        // `values` holds minimum, maximum and step; the default at offset 14 is skipped and the
        // current comes from 18.
        r.values = {readItem(r.itemType, bytes + 2), readItem(r.itemType, bytes + 6),
                    readItem(r.itemType, bytes + 10)};
        r.current = readItem(r.itemType, bytes + 18);
        return r;
    default:
        return std::nullopt;
    }
}

// Checks run in order: unsupported, then read-only, then refusal, wrong item type or text, then
// the constraint, so a read-only capability reports TWCC_CAPBADOPERATION whatever value was sent.
TW_UINT16 SimCapabilities::set(TW_UINT16 id, const Received& received) {
    SimCap* cap = find(id);
    if (!cap) {
        return TWCC_CAPUNSUPPORTED;
    }
    if (cap->readOnly) {
        return TWCC_CAPBADOPERATION;
    }
    if (cap->refuseSet || received.itemType != cap->itemType || itemSize(cap->itemType) > 4) {
        return TWCC_BADVALUE;
    }
    // Every value sent must lie inside the constraint the source announced.
    const auto allowed = [cap](double value) {
        switch (cap->conType) {
        case TWON_RANGE: {
            // A step of zero or less counts as 1; with minimum -1000 and step 1, 12.5 gives 1012.5
            // steps, which is not whole and fails.
            const double steps = (value - cap->minValue) / (cap->stepSize > 0 ? cap->stepSize : 1);
            return value >= cap->minValue - kTolerance && value <= cap->maxValue + kTolerance &&
                   std::fabs(steps - std::round(steps)) < kTolerance;
        }
        case TWON_ONEVALUE:
            return cap->items.empty() || among(cap->items, value);
        default:
            return among(cap->items, value);
        }
    };
    // From a range only its current value is checked; from other containers each item and the
    // current value must pass, e.g. enumeration {100, 300} sent to a capability offering {100,
    // 200} fails on 300.
    const std::vector<double> values =
        received.conType == TWON_RANGE ? std::vector<double>{received.current} : received.values;
    if (values.empty() || !std::all_of(values.begin(), values.end(), allowed) ||
        !allowed(received.current)) {
        return TWCC_BADVALUE;
    }
    // The search always hits because the current value has just passed `allowed` with the same
    // tolerance.
    if (cap->conType == TWON_ENUMERATION || cap->conType == TWON_ARRAY) {
        const auto at = std::find_if(cap->items.begin(), cap->items.end(), [&](double item) {
            return std::fabs(item - received.current) < kTolerance;
        });
        cap->currentIndex = std::uint32_t(at - cap->items.begin());
    } else {
        cap->value = received.current;
    }
    // Runs after the new pixel type is stored, so the bit depth follows the value just set.
    if (id == ICAP_PIXELTYPE) {
        pixelTypeChanged();
    }
    return TWCC_SUCCESS;
}

// Needs both a starting snapshot and a live entry, then restores the whole capability: items,
// indexes and value alike.
TW_UINT16 SimCapabilities::reset(TW_UINT16 id) {
    const auto initial = m_initial.find(id);
    if (initial == m_initial.end() || !find(id)) {
        return TWCC_CAPUNSUPPORTED;
    }
    m_caps[id] = initial->second;
    if (id == ICAP_PIXELTYPE) {
        pixelTypeChanged();
    }
    return TWCC_SUCCESS;
}

void SimCapabilities::pixelTypeChanged() {
    // A source offers the bit depths of its current pixel type only.
    if (SimCap* depth = find(ICAP_BITDEPTH)) {
        // A missing pixel type falls back to RGB, giving 24 bits; setting both items and value
        // keeps the depth right whether the capability is an enumeration or a one-value override.
        const double value = depthOf(current(ICAP_PIXELTYPE, TWPT_RGB));
        depth->items = {value};
        depth->currentIndex = depth->defaultIndex = 0;
        depth->value = value;
    }
}

} // namespace twainsim
