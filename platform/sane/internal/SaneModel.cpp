/*
 * Reads SANE's well-known options through SaneOptions and translates them into the acquisition
 * layer's notions: source kinds, colour modes, scan area, duplex switch, resolution, contrast and
 * paper sensor. Most functions look an option up by its standard name and answer from its
 * descriptor's constraint list or range, without reading a value from the device. readContrast,
 * duplexSwitchOn and paperLoaded read the current value, and setDuplexSwitch and writeContrast
 * write through SaneOptions, which may reload the option list. Names and values are mostly matched
 * on lowercased text and by substring, because backends word them freely.
 */
#include "platform/sane/internal/SaneModel.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

namespace wia::internal {

namespace {

constexpr double kMmPerInch = 25.4;

bool containsAny(const QByteArray& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&text](const char* w) { return text.contains(w); });
}

/// Marks of a dithered or halftoned mode, which only looks like grey or lineart from
/// afar.
bool dithered(const QByteArray& lower) {
    // "[" catches bracketed variants such as "Gray[Error Diffusion]".
    return containsAny(lower, {"dither", "diffusion", "halftone", "pattern", "["});
}

/// The value equal to `exact` (ignoring case), else the first containing one of `words`
/// that is not dithered, else the first containing one of them.
QByteArray pick(const QList<QByteArray>& values, const char* exact,
                std::initializer_list<const char*> words) {
    for (const QByteArray& v : values) {
        // SANE's standard value name, in any case, wins before any substring match.
        if (v.compare(exact, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    // The first pass skips dithered values and the second takes them. So "Color" beats "Color
    // Halftone", but a device offering only "Halftone Gray" still gets that as its grey mode.
    for (bool allowDithered : {false, true}) {
        for (const QByteArray& v : values) {
            const QByteArray lower = v.toLower();
            if (containsAny(lower, words) && (allowDithered || !dithered(lower))) {
                return v;
            }
        }
    }
    // Empty when no value matches, which ModeNames reads as "the device offers none".
    return {};
}

} // namespace

SourceKind classifySource(const QByteArray& name) {
    const QByteArray n = name.toLower();
    // Duplex is tested first, so "ADF Duplex" is Duplex rather than Feeder.
    if (n.contains("duplex")) {
        return SourceKind::Duplex;
    }
    const bool feeder = containsAny(n, {"adf", "feeder", "automatic document"});
    // E.g. "ADF Back" is FeederBack, while "ADF Front" falls through to Feeder.
    if (feeder && n.contains("back")) {
        return SourceKind::FeederBack;
    }
    if (feeder) {
        return SourceKind::Feeder;
    }
    if (containsAny(n, {"flatbed", "platen", "normal"})) {
        return SourceKind::Flatbed;
    }
    return SourceKind::Other;
}

ModeNames modeNames(const SaneOptions& options) {
    // Without a mode option find() gives -1, strings() then gives an empty list, and all three
    // names stay empty.
    const QList<QByteArray> values = options.strings(options.find(SANE_NAME_SCAN_MODE));
    ModeNames names;
    names.color = pick(values, SANE_VALUE_SCAN_MODE_COLOR, {"color", "colour"});
    names.gray = pick(values, SANE_VALUE_SCAN_MODE_GRAY, {"gray", "grey"});
    names.lineart = pick(values, SANE_VALUE_SCAN_MODE_LINEART, {"lineart", "binary", "black"});
    return names;
}

std::optional<BedGeometry> bedGeometry(const SaneOptions& options, double xDpi, double yDpi) {
    BedGeometry bed;
    bed.tlX = options.find(SANE_NAME_SCAN_TL_X);
    bed.tlY = options.find(SANE_NAME_SCAN_TL_Y);
    bed.brX = options.find(SANE_NAME_SCAN_BR_X);
    bed.brY = options.find(SANE_NAME_SCAN_BR_Y);
    // range() also accepts a word list, taking its smallest and largest value.
    const auto tlX = options.range(bed.tlX);
    const auto tlY = options.range(bed.tlY);
    const auto brX = options.range(bed.brX);
    const auto brY = options.range(bed.brY);
    if (!tlX || !tlY || !brX || !brY) {
        return std::nullopt;
    }
    // The scan area comes in millimetres or in pixels; a backend that names no unit
    // is taken to mean millimetres, as SANE's standard options are; other units are
    // not an area.
    auto unitsPerMm = [&options](int index, double dpi) -> double {
        const SANE_Option_Descriptor* d = options.descriptor(index);
        // The descriptor exists here, because range() already found one for every index.
        if (d->unit == SANE_UNIT_MM || d->unit == SANE_UNIT_NONE) {
            return 1.0;
        }
        // Pixel options count dpi / 25.4 units per millimetre, e.g. about 11.81 at 300 dpi; other
        // units, or pixels without a dpi, give 0 and are rejected below.
        return d->unit == SANE_UNIT_PIXEL && dpi > 0 ? dpi / kMmPerInch : 0.0;
    };
    bed.xUnitsPerMm = unitsPerMm(bed.tlX, xDpi);
    bed.yUnitsPerMm = unitsPerMm(bed.tlY, yDpi);
    // The bottom-right options must count in the same unit as the top-left ones, or the area
    // cannot be measured.
    if (bed.xUnitsPerMm <= 0 || bed.yUnitsPerMm <= 0 ||
        unitsPerMm(bed.brX, xDpi) != bed.xUnitsPerMm ||
        unitsPerMm(bed.brY, yDpi) != bed.yUnitsPerMm) {
        return std::nullopt;
    }
    // The origin is the top-left minimum and the size runs to the bottom-right maximum. E.g. br-x
    // in pixels up to 2550 at 300 dpi gives 2550 / 11.81 ≈ 215.9 mm of width from an origin of 0.
    bed.originX = bed.mmX(tlX->min);
    bed.originY = bed.mmY(tlY->min);
    bed.width = bed.mmX(brX->max) - bed.originX;
    bed.height = bed.mmY(brY->max) - bed.originY;
    // A degenerate or inverted area is not a bed.
    if (bed.width <= 0 || bed.height <= 0) {
        return std::nullopt;
    }
    return bed;
}

std::optional<DuplexSwitch> duplexSwitch(const SaneOptions& options) {
    const int source = options.find(SANE_NAME_SCAN_SOURCE);
    const int mode = options.find(SANE_NAME_SCAN_MODE);
    // Starts at 1 because option 0 is SANE's option count. Source and mode are skipped so that
    // their own values are never taken for a duplex switch.
    for (int i = 1; i < options.count(); ++i) {
        const SANE_Option_Descriptor* d = options.descriptor(i);
        if (i == source || i == mode || !d->name || !options.isActive(i)) {
            continue;
        }
        // The first active boolean whose name contains "duplex" wins at once.
        if (d->type == SANE_TYPE_BOOL && QByteArray(d->name).toLower().contains("duplex")) {
            return DuplexSwitch{i, true, {}, {}};
        }
        if (d->type != SANE_TYPE_STRING) {
            continue;
        }
        DuplexSwitch found{i, false, {}, {}};
        QByteArray simplex;
        QByteArray other;
        // "duplex" and "simplex" must match whole values, in any case; the first other value is
        // kept as a fallback for off.
        for (const QByteArray& v : options.strings(i)) {
            const QByteArray lower = v.toLower();
            if (lower == "duplex") {
                found.on = v;
            } else if (lower == "simplex") {
                simplex = v;
            } else if (other.isEmpty()) {
                other = v;
            }
        }
        // E.g. values "Front", "Back", "Duplex" give on = "Duplex" and off = "Front", because
        // "Front" was the first other value.
        found.off = simplex.isEmpty() ? other : simplex;
        // A string option without both values is not a switch, and the search goes on to the next
        // option.
        if (!found.on.isEmpty() && !found.off.isEmpty()) {
            return found;
        }
    }
    return std::nullopt;
}

bool duplexSwitchOn(SaneOptions& options, const DuplexSwitch& duplex) {
    if (duplex.boolean) {
        // An unreadable switch counts as off.
        return options.boolean(duplex.index).value_or(false);
    }
    return options.string(duplex.index).value_or(QByteArray()) == duplex.on;
}

bool setDuplexSwitch(SaneOptions& options, const DuplexSwitch& duplex, bool on) {
    // No write when the switch already has the state, so the backend is not made to reload options
    // needlessly.
    if (duplexSwitchOn(options, duplex) == on) {
        return true;
    }
    return duplex.boolean ? options.setBoolean(duplex.index, on)
                          : options.setString(duplex.index, on ? duplex.on : duplex.off);
}

std::optional<QByteArray> sourceOfKind(const SaneOptions& options, SourceKind kind) {
    // The values are tried in the device's order; the first one of the kind is returned.
    for (const QByteArray& v : options.strings(options.find(SANE_NAME_SCAN_SOURCE))) {
        if (classifySource(v) == kind) {
            return v;
        }
    }
    return std::nullopt;
}

bool offersDepth(const SaneOptions& options, int depth) {
    const std::vector<double> depths = options.words(options.find(SANE_NAME_BIT_DEPTH));
    // Comparing doubles exactly is sound here, because depth words are whole numbers.
    return std::find(depths.begin(), depths.end(), double(depth)) != depths.end();
}

bool offersColor(const SaneOptions& options, int channels, int bitsPerChannel) {
    const ModeNames modes = modeNames(options);
    // 8-bit colour needs only a colour mode; 16-bit colour also needs depth 16 among the offered
    // depths.
    if (channels == 3) {
        return !modes.color.isEmpty() &&
               (bitsPerChannel == 8 || (bitsPerChannel == 16 && offersDepth(options, 16)));
    }
    if (channels != 1) {
        return false;
    }
    switch (bitsPerChannel) {
    case 1:
        // 1-bit grey comes from a lineart mode, or from a grey mode that offers depth 1.
        return !modes.lineart.isEmpty() || (!modes.gray.isEmpty() && offersDepth(options, 1));
    case 8:
        return !modes.gray.isEmpty();
    case 16:
        return !modes.gray.isEmpty() && offersDepth(options, 16);
    default:
        return false;
    }
}

int resolutionOption(const SaneOptions& options, bool vertical) {
    const int specific =
        options.find(vertical ? SANE_NAME_SCAN_Y_RESOLUTION : SANE_NAME_SCAN_X_RESOLUTION);
    // The axis-specific option is used only while active, e.g. not while a backend ties both axes
    // to "resolution"; the result is -1 when neither option exists.
    if (specific >= 0 && options.isActive(specific)) {
        return specific;
    }
    return options.find(SANE_NAME_SCAN_RESOLUTION);
}

namespace {
constexpr double kContrastSpan = 2000.0; // -1000 .. 1000
constexpr char kPaperSensor[] = "page-loaded";
} // namespace

int contrastOption(const SaneOptions& options) {
    const int index = options.find(SANE_NAME_CONTRAST);
    // A contrast option with neither a range nor a word list cannot be mapped onto the scale, so
    // it counts as absent.
    return options.range(index) ? index : -1;
}

std::optional<std::int32_t> readContrast(SaneOptions& options) {
    const int index = contrastOption(options);
    const auto value = options.number(index);
    const auto r = options.range(index);
    // An empty span would divide by zero, so a range with max <= min gives no reading.
    if (!value || !r || r->max <= r->min) {
        return std::nullopt;
    }
    // E.g. range 0 .. 100 and value 75: 75 / 100 * 2000 - 1000 = 500.
    return static_cast<std::int32_t>(
        std::lround((*value - r->min) / (r->max - r->min) * kContrastSpan - 1000.0));
}

bool writeContrast(SaneOptions& options, std::int32_t value) {
    const int index = contrastOption(options);
    const auto r = options.range(index);
    // Unlike readContrast, a range with max == min is accepted; it writes min.
    if (!r || r->max < r->min) {
        return false;
    }
    // E.g. 500 on 0 .. 100 gives 0 + 1500 / 2000 * 100 = 75; setNumber then snaps this to the
    // option's steps.
    return options.setNumber(index, r->min + (value + 1000.0) / kContrastSpan * (r->max - r->min));
}

bool hasPaperSensor(const SaneOptions& options) {
    // Without the option, find() gives -1, the descriptor is null and the answer is false.
    const SANE_Option_Descriptor* d = options.descriptor(options.find(kPaperSensor));
    return d && d->type == SANE_TYPE_BOOL;
}

bool paperLoaded(SaneOptions& options) {
    // A sensor that cannot be read counts as no paper.
    return hasPaperSensor(options) && options.boolean(options.find(kPaperSensor)).value_or(false);
}

} // namespace wia::internal
