#pragma once

// How SANE's well-known options map onto the acquisition layer's properties: which
// source value is the flatbed, the feeder or the duplex feeder, which mode value is
// colour, grey or lineart, and where the scan area lies.

#include "platform/sane/internal/SaneOptions.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace wia::internal {

enum class SourceKind { Flatbed, Feeder, FeederBack, Duplex, Other };

/// Classifies a value of the "source" option by its (backend-specific) name.
SourceKind classifySource(const QByteArray& name);

/// The values of the "mode" option that mean colour, grey and lineart; empty when
/// the device offers none. SANE's own value names win; otherwise a plain value wins
/// over a dithered one ("Gray" before "Gray[Error Diffusion]").
struct ModeNames {
    QByteArray color;
    QByteArray gray;
    QByteArray lineart;
};
ModeNames modeNames(const SaneOptions& options);

/// The scan-area options: the bed's origin and size in millimetres, and how the
/// options count (millimetres, or pixels at the current resolution).
struct BedGeometry {
    int tlX = -1, tlY = -1, brX = -1, brY = -1; ///< option indices
    double originX = 0, originY = 0;            ///< mm
    double width = 0, height = 0;               ///< mm
    double xUnitsPerMm = 1;                     ///< 1 for millimetre options
    double yUnitsPerMm = 1;

    double mmX(double units) const { return units / xUnitsPerMm; }
    double mmY(double units) const { return units / yUnitsPerMm; }
    double unitsX(double mm) const { return mm * xUnitsPerMm; }
    double unitsY(double mm) const { return mm * yUnitsPerMm; }
};
/// `xDpi` and `yDpi` turn options counted in pixels into millimetres.
std::optional<BedGeometry> bedGeometry(const SaneOptions& options, double xDpi, double yDpi);

/// A switch beside the source option that makes the feeder scan both sides: a string
/// option whose values include "Duplex" (as "adf-mode" = Simplex|Duplex), or a boolean
/// option named for duplex.
struct DuplexSwitch {
    int index = -1;
    bool boolean = false;
    QByteArray on;  ///< string switch: the value for both sides
    QByteArray off; ///< string switch: the value for one side
};
std::optional<DuplexSwitch> duplexSwitch(const SaneOptions& options);
/// Whether the switch is on.
bool duplexSwitchOn(SaneOptions& options, const DuplexSwitch& duplex);
/// Turns the switch on or off; false when the device refuses.
bool setDuplexSwitch(SaneOptions& options, const DuplexSwitch& duplex, bool on);

/// The first value of the "source" option of the given kind, if any.
std::optional<QByteArray> sourceOfKind(const SaneOptions& options, SourceKind kind);

/// Whether the "depth" option offers this bit depth.
bool offersDepth(const SaneOptions& options, int depth);

/// Whether the device can scan with these channels (1 or 3) and bits per channel
/// (1, 8 or 16): a colour, grey or lineart mode, or grey with depth 1.
bool offersColor(const SaneOptions& options, int channels, int bitsPerChannel);

/// The option that sets the horizontal or vertical resolution ("x-resolution" or
/// "y-resolution" where active, else "resolution"); -1 when there is none.
int resolutionOption(const SaneOptions& options, bool vertical);

/// The "contrast" option, or -1.
int contrastOption(const SaneOptions& options);
/// The contrast on the scale -1000 .. 1000, mapped linearly from the option's range.
std::optional<std::int32_t> readContrast(SaneOptions& options);
bool writeContrast(SaneOptions& options, std::int32_t value);

/// Whether the device has a sensor for paper in the feeder, and whether it reports paper.
bool hasPaperSensor(const SaneOptions& options);
bool paperLoaded(SaneOptions& options);

} // namespace wia::internal
