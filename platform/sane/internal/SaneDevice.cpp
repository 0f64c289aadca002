/*
 * Maps image-acquisition device and item properties onto a SANE device's options. Item writes are
 * checked, then kept in ItemState in millimetres and dots per inch with dirty flags. Nothing
 * reaches the device until commitItemProperties, which sends colour, resolution, frame and
 * contrast in that order and reloads the option list. syncFromDevice goes the other way: it reads
 * the device's current parameters and options back into ItemState and clears the flags.
 * Document-handling selection is translated between bit flags and the scan-source string plus an
 * optional duplex switch.
 */
#include "platform/sane/internal/SaneDevice.h"

#include "platform/sane/internal/DeviceState.h"
#include "platform/sane/internal/SaneModel.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

namespace wia::internal {

namespace {

constexpr double kMmPerInch = 25.4;

// Duplex gives feeder and duplex bits, both feeder kinds give only the feeder bit, and every other
// kind, including one classifySource could not place, counts as flatbed.
std::int32_t selectBits(SourceKind kind) {
    switch (kind) {
    case SourceKind::Duplex:
        return kFeeder | kDuplex;
    case SourceKind::Feeder:
    case SourceKind::FeederBack:
        return kFeeder;
    default:
        return kFlatbed;
    }
}

/// Pixels of a length in millimetres at `dpi`; the small bias keeps a length that was
/// written in pixels from reading back one pixel short.
std::int32_t toPixels(double mm, double dpi) {
    // Example: 100 pixels written at 300 dpi are stored as 8.4666… mm. Converting back can land at
    // 99.9999999, and the bias lifts it past 100 before the floor.
    return static_cast<std::int32_t>(std::floor(mm * dpi / kMmPerInch + 1e-6));
}

} // namespace

// The initialiser list relies on the members' declaration order: m_options wraps *m_handle and
// m_optionList wraps *m_options. readItemTree and syncFromDevice run only after m_state exists,
// because the sync writes into it.
SaneDevice::SaneDevice(std::unique_ptr<SaneHandle> handle, DeviceInfo info)
    : m_handle(std::move(handle)), m_options(std::make_unique<SaneOptions>(*m_handle)),
      m_optionList(*m_options), m_info(std::move(info)), m_state(std::make_unique<ItemState>()) {
    readItemTree();
    syncFromDevice();
}

SaneDevice::~SaneDevice() = default;

// When the option yields no number, the value last stored in ItemState is used instead.
double SaneDevice::currentDpi(bool vertical) {
    const auto dpi = m_options->number(resolutionOption(*m_options, vertical));
    return dpi.value_or(vertical ? m_state->yRes : m_state->xRes);
}

// The geometry takes the current dpi because the frame options may be in pixels, whose size in
// millimetres depends on the resolution.
std::optional<BedGeometry> SaneDevice::bed() {
    return bedGeometry(*m_options, currentDpi(false), currentDpi(true));
}

// Builds a fixed tree: a root device folder with one image item. Each call replaces m_root, so
// items taken from an earlier tree are no longer part of it.
void SaneDevice::readItemTree() {
    auto image = std::make_shared<Item>();
    image->type = kItemImage | kItemFile | kItemTransfer;
    image->name = QStringLiteral("Scan");
    m_root = std::make_shared<Item>();
    m_root->type = kItemRoot | kItemFolder | kItemDevice;
    m_root->name = m_info.Name;
    m_root->children.push_back(image);
}

void SaneDevice::syncFromDevice() {
    ItemState& s = *m_state;
    SANE_Parameters params{};
    // If the parameters cannot be read, channels and bits per channel keep their previous values.
    if (m_handle->parameters(&params) == SANE_STATUS_GOOD) {
        s.channels = params.format == SANE_FRAME_GRAY ? 1 : 3;
        // Any frame format other than gray counts as three channels. Depth 1 stays 1, depths 2 to
        // 8 become 8, and anything above 8 becomes 16.
        s.bitsPerChannel = params.depth == 1 ? 1 : (params.depth > 8 ? 16 : 8);
    }
    // The intent follows the channel count only, so an intent written earlier is overwritten here.
    s.intent = s.channels == 3 ? kIntentColor : kIntentGrayscale;
    const int x = resolutionOption(*m_options, false);
    const int y = resolutionOption(*m_options, true);
    s.xRes = m_options->number(x).value_or(s.xRes);
    s.yRes = m_options->number(y).value_or(s.yRes);
    // Each frame coordinate falls back to the matching bed edge when its option gives no number.
    // For example, a missing bottom-right x makes the frame reach the bed's full width.
    if (const auto bed = this->bed()) {
        auto mmX = [&](int index, double fallback) {
            const auto units = m_options->number(index);
            return units ? bed->mmX(*units) : fallback;
        };
        auto mmY = [&](int index, double fallback) {
            const auto units = m_options->number(index);
            return units ? bed->mmY(*units) : fallback;
        };
        const double tlX = mmX(bed->tlX, bed->originX);
        const double tlY = mmY(bed->tlY, bed->originY);
        const double brX = mmX(bed->brX, bed->originX + bed->width);
        const double brY = mmY(bed->brY, bed->originY + bed->height);
        // Positions are stored relative to the bed origin, not in the option's absolute
        // coordinates.
        s.xPos = tlX - bed->originX;
        s.yPos = tlY - bed->originY;
        // A bottom-right corner that lies before the top-left corner gives an extent of 0 rather
        // than a negative one.
        s.xExt = std::max(0.0, brX - tlX);
        s.yExt = std::max(0.0, brY - tlY);
    }
    if (const auto contrast = readContrast(*m_options)) {
        s.contrast = *contrast;
    }
    // Clearing the flags drops any writes that were not yet committed.
    s.dirty = {};
}

std::optional<QVariant> SaneDevice::readProperty(const Item& item, PropId id) {
    return (item.type & kItemRoot) ? readDeviceProperty(id) : readItemProperty(id);
}

bool SaneDevice::doWriteProperty(const Item& item, PropId id, const QVariant& value) {
    if (!(item.type & kItemRoot)) {
        return writeItemProperty(id, value);
    }
    const bool taken = writeDeviceProperty(id, value);
    if (taken && id == kPropDocumentHandlingSelect) {
        m_optionList.reload(); // the source (and its switches) changed at once
    }
    return taken;
}

std::optional<QVariant> SaneDevice::readDeviceProperty(PropId id) {
    const auto bed = this->bed();
    switch (id) {
    case kPropDeviceId:
        return m_info.ID;
    case kPropVendorDescription:
        return m_info.Vendor;
    case kPropDeviceType:
        return m_info.DeviceType;
    case kPropPortName:
        return m_info.PortName;
    case kPropDeviceName:
        return m_info.Name;
    case kPropServerName:
        return m_info.ServerName;
    case kPropDriverVersion:
        return m_info.DriverVersion;
    case kPropBedWidth:
    case kPropBedHeight:
        if (!bed) {
            return std::nullopt;
        }
        // The result is in thousandths of an inch, truncated. For example, 215.9 mm gives 8.5 in,
        // reported as 8500.
        return static_cast<int>((id == kPropBedWidth ? bed->width : bed->height) / kMmPerInch *
                                1000.0);
    case kPropDocumentHandlingCapabilities:
        return capabilities();
    case kPropDocumentHandlingStatus:
        return paperLoaded(*m_options) ? kFeedReady : 0;
    case kPropDocumentHandlingSelect:
        return currentSelect();
    case kPropPages:
        return m_state->pages;
    default:
        return std::nullopt;
    }
}

bool SaneDevice::writeDeviceProperty(PropId id, const QVariant& value) {
    bool ok = false;
    // A value that is not an integer is refused before the property id is looked at.
    const int number = value.toInt(&ok);
    if (!ok) {
        return false;
    }
    switch (id) {
    case kPropDocumentHandlingSelect:
        return writeSelect(number);
    case kPropPages:
        // Zero is accepted; only negative page counts are refused.
        if (number < 0) {
            return false;
        }
        m_state->pages = number;
        return true;
    default:
        return false; // the other device properties are read-only
    }
}

std::int32_t SaneDevice::capabilities() {
    const int source = m_options->find(SANE_NAME_SCAN_SOURCE);
    // Without a source option the device counts as flatbed only. With one, the flags come solely
    // from the source strings it lists.
    std::int32_t caps = source < 0 ? kFlatbed : 0;
    for (const QByteArray& value : m_options->strings(source)) {
        caps |= selectBits(classifySource(value));
    }
    // A feeder with a switch of its own for both sides.
    if ((caps & kFeeder) && duplexSwitch(*m_options)) {
        caps |= kDuplex;
    }
    if (hasPaperSensor(*m_options)) {
        caps |= kPaperDetectable;
    }
    return caps;
}

std::int32_t SaneDevice::currentSelect() {
    const int source = m_options->find(SANE_NAME_SCAN_SOURCE);
    const std::optional<QByteArray> current = m_options->string(source);
    // When no current source string can be read, the selection reports flatbed.
    std::int32_t bits = current ? selectBits(classifySource(*current)) : std::int32_t(kFlatbed);
    // The duplex switch is consulted only for a feeder source that is not already a duplex source.
    if ((bits & kFeeder) && !(bits & kDuplex)) {
        const auto duplex = duplexSwitch(*m_options);
        if (duplex && duplexSwitchOn(*m_options, *duplex)) {
            bits |= kDuplex;
        }
    }
    // Auto-advance is held in ItemState only and never sent to the device.
    return bits | (m_state->autoAdvance ? kAutoAdvance : 0);
}

bool SaneDevice::writeSelect(std::int32_t value) {
    const bool feeder = value & kFeeder;
    // The duplex bit counts only together with the feeder bit.
    const bool duplex = feeder && (value & kDuplex);
    // A value with neither the feeder nor the flatbed bit is refused, such as kAutoAdvance on its
    // own.
    if (!feeder && !(value & kFlatbed)) {
        return false;
    }
    const int source = m_options->find(SANE_NAME_SCAN_SOURCE);
    if (source < 0) {
        if (feeder) {
            return false;
        }
        m_state->autoAdvance = (value & kAutoAdvance) != 0;
        return true;
    }
    // The previous source is kept so it can be put back if the duplex switch cannot be turned on.
    const QByteArray before = m_options->string(source).value_or(QByteArray());
    const SourceKind current = classifySource(before);
    std::optional<QByteArray> wanted;
    bool useSwitch = false;
    if (!feeder) {
        wanted = sourceOfKind(*m_options, SourceKind::Flatbed);
    } else if (duplex) {
        // Both sides: a duplex source where the device has one, else a feeder source
        // with the device's own duplex switch.
        wanted = sourceOfKind(*m_options, SourceKind::Duplex);
        // The switch is needed only when both sides are asked for and the device lists no duplex
        // source.
        useSwitch = !wanted;
    }
    if (feeder && !wanted) {
        // The feeder side chosen before (in the scanner's dialog, say "ADF Back") stays.
        const bool feederNow = current == SourceKind::Feeder || current == SourceKind::FeederBack;
        wanted =
            feederNow ? m_options->string(source) : sourceOfKind(*m_options, SourceKind::Feeder);
    }
    // Fails when the device has no source of the wanted kind or does not accept the string.
    if (!wanted || !m_options->setString(source, *wanted)) {
        return false;
    }
    // The switch is looked up after the source is set: it may only now be active.
    const auto duplexOption = duplexSwitch(*m_options);
    if (useSwitch && (!duplexOption || !setDuplexSwitch(*m_options, *duplexOption, true))) {
        m_options->setString(m_options->find(SANE_NAME_SCAN_SOURCE), before); // as it was
        return false;
    }
    // Any selection other than switch-based duplex turns an existing duplex switch off, so an
    // earlier duplex setting does not carry over.
    if (!useSwitch && duplexOption) {
        setDuplexSwitch(*m_options, *duplexOption, false);
    }
    m_state->autoAdvance = (value & kAutoAdvance) != 0;
    return true;
}

std::optional<QVariant> SaneDevice::readItemProperty(PropId id) {
    const ItemState& s = *m_state;
    switch (id) {
    case kPropDepth:
        // For example, 3 channels of 8 bits report 24.
        return s.channels * s.bitsPerChannel;
    case kPropFormat:
        return s.format.toString(QUuid::WithBraces);
    case kPropMediaType:
        return s.mediaType;
    case kPropChannelsPerPixel:
        return s.channels;
    case kPropBitsPerChannel:
        return s.bitsPerChannel;
    case kPropCurrentIntent:
        return s.intent;
    case kPropXResolution:
        // Resolutions are reported truncated to whole dots per inch.
        return static_cast<int>(s.xRes);
    case kPropYResolution:
        return static_cast<int>(s.yRes);
    case kPropXPosition:
        // Positions and extents are stored in millimetres and reported in pixels at the stored
        // resolution. A later resolution change therefore keeps the physical area but changes the
        // pixel numbers read back.
        return toPixels(s.xPos, s.xRes);
    case kPropYPosition:
        return toPixels(s.yPos, s.yRes);
    case kPropXExtent:
        return toPixels(s.xExt, s.xRes);
    case kPropYExtent:
        return toPixels(s.yExt, s.yRes);
    case kPropContrast:
        // Contrast is reported only when the device has a contrast option.
        if (contrastOption(*m_options) < 0) {
            return std::nullopt;
        }
        return s.contrast;
    default:
        return std::nullopt;
    }
}

bool SaneDevice::writeItemProperty(PropId id, const QVariant& value) {
    if (id == kPropFormat) {
        const QUuid format(value.toString());
        // Only the memory-bitmap and BMP formats are accepted.
        if (format != format::kMemoryBmp && format != format::kBmp) {
            return false;
        }
        m_state->format = format;
        return true;
    }
    bool ok = false;
    const std::int64_t number = value.toLongLong(&ok);
    if (!ok) {
        return false;
    }
    ItemState& s = *m_state;
    switch (id) {
    case kPropDepth:
        // 24 and 48 mean three channels of 8 or 16 bits. Any other value is taken as a grayscale
        // depth, so 8 becomes (1, 8) and 1 becomes (1, 1), and offersColor decides whether the
        // device supports it.
        return number == 24 || number == 48 ? writeColor(3, int(number / 3))
                                            : writeColor(1, int(number));
    case kPropChannelsPerPixel:
        // Changing one half of the colour setting keeps the other half as stored.
        return writeColor(int(number), s.bitsPerChannel);
    case kPropBitsPerChannel:
        return writeColor(s.channels, int(number));
    case kPropCurrentIntent:
        if (number < 0) {
            return false;
        }
        s.intent = int(number);
        return true;
    case kPropMediaType:
        // The multi-page callback is allowed only when the device has a feeder.
        if (number != kMediaCallback &&
            !(number == kMediaMultiPageCallback && (capabilities() & kFeeder))) {
            return false;
        }
        s.mediaType = int(number);
        return true;
    case kPropXResolution:
    case kPropYResolution:
        return writeResolution(id, double(number));
    case kPropXPosition:
    case kPropYPosition:
    case kPropXExtent:
    case kPropYExtent:
        return writeFrame(id, number);
    case kPropContrast:
        return writeContrast(std::int32_t(number));
    default:
        return false;
    }
}

// The combination is checked against the device's modes and depths, then only stored and flagged;
// commitColor sends it later.
bool SaneDevice::writeColor(int channels, int bitsPerChannel) {
    if (!offersColor(*m_options, channels, bitsPerChannel)) {
        return false;
    }
    m_state->channels = channels;
    m_state->bitsPerChannel = bitsPerChannel;
    m_state->dirty.color = true;
    return true;
}

bool SaneDevice::writeResolution(PropId id, double dpi) {
    const int x = resolutionOption(*m_options, false);
    const int y = resolutionOption(*m_options, true);
    const int option = id == kPropXResolution ? x : y;
    if (option < 0 || dpi <= 0 || !m_options->isSettable(option)) {
        return false;
    }
    // A value between the device's steps becomes the nearest one it offers.
    const double snapped = m_options->snap(option, dpi);
    // When one option serves both axes, both stored resolutions move together. For example,
    // writing Y at 300 also sets X to 300.
    if (x == y) {
        m_state->xRes = m_state->yRes = snapped;
    } else {
        (id == kPropXResolution ? m_state->xRes : m_state->yRes) = snapped;
    }
    m_state->dirty.resolution = true;
    return true;
}

bool SaneDevice::writeFrame(PropId id, std::int64_t pixels) {
    const auto bed = this->bed();
    if (!bed) {
        return false;
    }
    ItemState& s = *m_state;
    const bool horizontal = id == kPropXPosition || id == kPropXExtent;
    const double dpi = horizontal ? s.xRes : s.yRes;
    const double size = horizontal ? bed->width : bed->height;
    double& pos = horizontal ? s.xPos : s.yPos;
    double& ext = horizontal ? s.xExt : s.yExt;
    // At 300 dpi one pixel is about 0.0847 mm.
    const double onePixel = kMmPerInch / dpi;
    // For example, 600 pixels at 300 dpi give 50.8 mm.
    const double mm = double(pixels) * kMmPerInch / dpi;
    if (id == kPropXPosition || id == kPropYPosition) {
        // The position stays on the bed with at least one pixel left, and the extent shrinks so
        // the frame does not run past the far edge.
        pos = std::clamp(mm, 0.0, std::max(0.0, size - onePixel));
        ext = std::min(ext, size - pos);
    } else {
        // Extents beyond the bed are clipped; negative or zero ones become one pixel.
        ext = std::clamp(mm, onePixel, std::max(onePixel, size - pos));
    }
    s.dirty.frame = true;
    return true;
}

bool SaneDevice::writeContrast(std::int32_t value) {
    // The value must lie between -1000 and 1000, and the device must have a contrast option.
    if (contrastOption(*m_options) < 0 || value < -1000 || value > 1000) {
        return false;
    }
    m_state->contrast = value;
    m_state->dirty.contrast = true;
    return true;
}

void SaneDevice::commitItemProperties() {
    const ItemState::Dirty dirty = m_state->dirty;
    if (!dirty.color && !dirty.resolution && !dirty.frame && !dirty.contrast) {
        return;
    }
    // Colour first: a mode change can change the other options' ranges.
    if (m_state->dirty.color) {
        commitColor();
    }
    if (m_state->dirty.resolution) {
        commitResolution();
    }
    if (m_state->dirty.frame) {
        commitFrame();
    }
    if (m_state->dirty.contrast) {
        commitContrast();
    }
    // The flags are cleared after the commit, and the option list is reloaded because the new
    // values can change which options are active and what ranges they allow.
    m_state->dirty = {};
    m_optionList.reload();
}

void SaneDevice::commitColor() {
    const ItemState& s = *m_state;
    const ModeNames modes = modeNames(*m_options);
    const int mode = m_options->find(SANE_NAME_SCAN_MODE);
    int depth = s.bitsPerChannel;
    // Colour is used only if the device names a colour mode; otherwise the scan falls back to
    // gray.
    if (s.channels == 3 && !modes.color.isEmpty()) {
        m_options->setString(mode, modes.color);
        // Colour is never sent at 1 bit per channel; that request becomes 8.
        depth = depth == 1 ? 8 : depth;
    } else if (s.bitsPerChannel == 1 && !modes.lineart.isEmpty()) {
        m_options->setString(mode, modes.lineart);
        return; // a lineart mode fixes the depth itself
    } else {
        m_options->setString(mode, modes.gray);
    }
    const int depthOption = m_options->find(SANE_NAME_BIT_DEPTH);
    // The depth is written only when the option can be set in the mode just chosen.
    if (m_options->isSettable(depthOption)) {
        m_options->setNumber(depthOption, depth);
    }
}

void SaneDevice::commitResolution() {
    const int x = resolutionOption(*m_options, false);
    const int y = resolutionOption(*m_options, true);
    m_options->setNumber(x, m_state->xRes);
    // When one option covers both axes, only the X value is written.
    if (y != x) {
        m_options->setNumber(y, m_state->yRes);
    }
}

void SaneDevice::commitFrame() {
    const auto bed = this->bed();
    if (!bed) {
        return;
    }
    const ItemState& s = *m_state;
    // A quarter pixel more at the far edge, so a backend that truncates still gives
    // the extent asked for.
    const double padX = kMmPerInch / s.xRes / 4;
    // At 300 dpi the pad is about 0.021 mm.
    const double padY = kMmPerInch / s.yRes / 4;
    const double maxX = bed->originX + bed->width;
    const double maxY = bed->originY + bed->height;
    // The far edge goes out first so the near edge never lies beyond it meanwhile.
    // In the options' own unit: millimetres, or pixels at the resolution just set.
    m_options->setNumber(bed->brX, bed->unitsX(maxX));
    m_options->setNumber(bed->brY, bed->unitsY(maxY));
    m_options->setNumber(bed->tlX, bed->unitsX(bed->originX + s.xPos));
    m_options->setNumber(bed->tlY, bed->unitsY(bed->originY + s.yPos));
    m_options->setNumber(bed->brX,
                         bed->unitsX(std::min(maxX, bed->originX + s.xPos + s.xExt + padX)));
    m_options->setNumber(bed->brY,
                         bed->unitsY(std::min(maxY, bed->originY + s.yPos + s.yExt + padY)));
}

void SaneDevice::commitContrast() {
    // The internal:: qualifier is needed because the member writeContrast would otherwise hide the
    // free function of that name.
    internal::writeContrast(*m_options, m_state->contrast);
}

} // namespace wia::internal
