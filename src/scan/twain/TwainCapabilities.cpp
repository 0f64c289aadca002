// Reading a source's capabilities into the cache and negotiating them before an
// acquisition, in the order the session has always used: some sources accept a value
// only after another one (a bit depth after its pixel type, the frame after the units).

#include "scan/twain/TwainSession.h"

#include "scan/twain/TwainText.h"

#include <cstring>

namespace scan {

using namespace twain;
using twaincaps::CapabilityData;

// Asks the source for a capability in the container form it chooses, then decodes it. The
// container handle is released whether decoding worked or not. Returns nullopt when the source
// refuses the get or the container cannot be decoded; only the second case is logged.
std::optional<CapabilityData> TwainSession::getCapability(TW_UINT16 capability) {
    TW_CAPABILITY request{};
    request.Cap = capability;
    request.ConType = TWON_DONTCARE16;
    if (callSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &request) != TWRC_SUCCESS) {
        return std::nullopt;
    }
    std::optional<CapabilityData> data;
    if (const void* bytes = lock(request.hContainer)) {
        // The DSM's blocks carry no size: the container's own counts bound the read.
        data = twaincaps::decodeContainer(request.ConType, bytes, SIZE_MAX / 2);
        unlock(request.hContainer);
    }
    release(request.hContainer);
    if (!data) {
        log(QStringLiteral("capability %1: container not understood")
                .arg(capability, 4, 16, QLatin1Char('0')));
    }
    return data;
}

// Passes an encoded container through a new handle, which is released after the call whatever the
// result.
bool TwainSession::setCapability(TW_UINT16 capability, TW_UINT16 conType,
                                 const QByteArray& container) {
    TW_CAPABILITY request{};
    request.Cap = capability;
    request.ConType = conType;
    request.hContainer = handleOf(container);
    const TW_UINT16 result = callSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request);
    release(request.hContainer);
    log(QStringLiteral("set capability %1: %2")
            .arg(capability, 4, 16, QLatin1Char('0'))
            .arg(result == TWRC_SUCCESS ? QStringLiteral("done") : QStringLiteral("refused")));
    // TWRC_CHECKSTATUS also counts as success: in TWAIN it means the source took the request but
    // may have adjusted the value.
    return result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS;
}

bool TwainSession::setOneValue(TW_UINT16 capability, TW_UINT16 itemType, double value) {
    // Every set follows a get of the same capability; a source that does not answer
    // the get does not get the set.
    if (!getCapability(capability)) {
        return false;
    }
    return setCapability(capability, TWON_ONEVALUE, twaincaps::encodeOneValue(itemType, value));
}

bool TwainSession::setBool(TW_UINT16 capability, bool value) {
    return setOneValue(capability, TWTY_BOOL, value ? 1 : 0);
}

namespace {

template <typename T> std::vector<double> itemsOf(const TIEValueList<T>& list) {
    return std::vector<double>(list.Items.begin(), list.Items.end());
}

// Gives the position of the current value among the items, or 0 when it is not there, so the
// enumeration names a valid index.
template <typename T> std::uint32_t currentIndexOf(const TIEValueList<T>& list) {
    const qsizetype index = list.Items.indexOf(list.CurrentValue);
    return index < 0 ? 0 : std::uint32_t(index);
}

} // namespace

// Sends only the parts of the list marked changed, in this order: enumeration, current value,
// range. A list with no changes returns false without contacting the source.
bool TwainSession::setDoubleList(TW_UINT16 capability, const TIEDoubleList& list) {
    if (list.Changed == 0 || !getCapability(capability)) {
        return false;
    }
    bool ok = true;
    if (list.itemsChanged()) {
        // setCapability is called before `&& ok`, so every part is sent even after one fails, and
        // the result is true only when all succeed.
        ok = setCapability(
                 capability, TWON_ENUMERATION,
                 twaincaps::encodeEnumeration(TWTY_FIX32, itemsOf(list), currentIndexOf(list))) &&
             ok;
    }
    if (list.currentChanged()) {
        ok = setCapability(capability, TWON_ONEVALUE,
                           twaincaps::encodeOneValue(TWTY_FIX32, list.CurrentValue)) &&
             ok;
    }
    if (list.rangeChanged()) {
        ok = setCapability(capability, TWON_RANGE,
                           twaincaps::encodeRange(TWTY_FIX32, list.RangeMin, list.RangeMax,
                                                  list.RangeStep, list.CurrentValue)) &&
             ok;
    }
    return ok;
}

// Works like setDoubleList with 16-bit unsigned items, but has no range form.
bool TwainSession::setIntegerList(TW_UINT16 capability, const TIEIntegerList& list) {
    if (list.Changed == 0 || !getCapability(capability)) {
        return false;
    }
    bool ok = true;
    if (list.itemsChanged()) {
        ok = setCapability(
                 capability, TWON_ENUMERATION,
                 twaincaps::encodeEnumeration(TWTY_UINT16, itemsOf(list), currentIndexOf(list))) &&
             ok;
    }
    if (list.currentChanged()) {
        ok = setCapability(capability, TWON_ONEVALUE,
                           twaincaps::encodeOneValue(TWTY_UINT16, list.CurrentValue)) &&
             ok;
    }
    return ok;
}

// Sets inches only when the units are not already inches or cannot be read. Both
// readAllCapabilities and IETW_SetCapabilities call it before resolutions and the frame. It does
// its own get instead of using setOneValue.
bool TwainSession::ensureInches() {
    const auto units = getCapability(ICAP_UNITS);
    const std::optional<double> current = units ? twaincaps::toSingle(*units) : std::nullopt;
    if (current && *current == TWUN_INCHES) {
        return true;
    }
    return setCapability(ICAP_UNITS, TWON_ONEVALUE,
                         twaincaps::encodeOneValue(TWTY_UINT16, TWUN_INCHES));
}

// Decides m_mode and sets ICAP_XFERMECH to match. Memory transfer stays only when the pixel type
// was accepted and the source offers TWSX_MEMORY. It must also read back as TWSX_MEMORY after
// being set; any failure falls back to native.
void TwainSession::negotiateTransferMechanism(bool pixelTypeAccepted) {
    // Without its pixel type the source may scan in a colour mode the memory transfer
    // cannot carry; the native transfer carries any.
    if (m_mode == Mode::Memory) {
        if (!pixelTypeAccepted) {
            m_mode = Mode::Native;
        } else {
            const auto mechanisms = getCapability(ICAP_XFERMECH);
            bool offered = false;
            if (mechanisms) {
                for (double item : mechanisms->items) {
                    offered = offered || item == TWSX_MEMORY;
                }
                // A range container offers memory transfer when TWSX_MEMORY lies between its
                // minimum and maximum.
                offered = offered || (mechanisms->conType == TWON_RANGE &&
                                      mechanisms->minValue <= TWSX_MEMORY &&
                                      mechanisms->maxValue >= TWSX_MEMORY);
            }
            if (!offered) {
                m_mode = Mode::Native;
            } else {
                setCapability(ICAP_XFERMECH, TWON_ONEVALUE,
                              twaincaps::encodeOneValue(TWTY_UINT16, TWSX_MEMORY));
                // The value read back decides whether memory transfer stays, not the result of the
                // set.
                const auto answer = getCapability(ICAP_XFERMECH);
                const std::optional<double> now =
                    answer ? twaincaps::toSingle(*answer) : std::nullopt;
                if (!now || *now != TWSX_MEMORY) {
                    m_mode = Mode::Native;
                }
            }
        }
    }
    // The standard refuses the transfer triplets of any other mechanism than the one
    // in force, so the one the session uses is set whenever it is not current.
    const TW_UINT16 wanted = m_mode == Mode::File ? TWSX_FILE : TWSX_NATIVE;
    // Memory mode was already set above. For the file and native modes the mechanism is set only
    // when it differs or cannot be read.
    if (m_mode != Mode::Memory) {
        const auto current = getCapability(ICAP_XFERMECH);
        const std::optional<double> value = current ? twaincaps::toSingle(*current) : std::nullopt;
        if (!value || *value != wanted) {
            setCapability(ICAP_XFERMECH, TWON_ONEVALUE,
                          twaincaps::encodeOneValue(TWTY_UINT16, wanted));
        }
    }
    log(QStringLiteral("transfer mode %1").arg(int(m_mode)));
}

// Sends the cached AcquireFrame as left, top, right, bottom. The result is not checked.
void TwainSession::setFrame() {
    const TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = twaincaps::toFix32(caps.AcquireFrame[0]);
    layout.Frame.Top = twaincaps::toFix32(caps.AcquireFrame[1]);
    layout.Frame.Right = twaincaps::toFix32(caps.AcquireFrame[2]);
    layout.Frame.Bottom = twaincaps::toFix32(caps.AcquireFrame[3]);
    callSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

// Negotiates the capabilities cache with the source, only in TWAIN state 4 (source open, not yet
// enabled). The numbered steps follow the order the file's leading note explains.
void TwainSession::IETW_SetCapabilities() {
    if (m_state != 4) {
        log(QStringLiteral("IETW_SetCapabilities: not in state 4"));
        return;
    }
    log(QStringLiteral("IETW_SetCapabilities"));
    TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    // Compatibility mode sets nothing but file transfer. The false flag has no effect here because
    // the mode is not memory.
    if (m_params.CompatibilityMode) {
        m_mode = Mode::File;
        negotiateTransferMechanism(false);
        return;
    }
    // 2. The pixel type always goes as a one-value of the current type: a source left in
    // its own colour mode could deliver what the memory transfer cannot carry.
    if (caps.PixelType.CurrentValue > TWPT_RGB) {
        caps.PixelType.setCurrentValue(TWPT_RGB);
    }
    // accepted needs both the get and the set to succeed. It later decides whether memory transfer
    // can be kept.
    bool accepted =
        getCapability(ICAP_PIXELTYPE) &&
        setCapability(ICAP_PIXELTYPE, TWON_ONEVALUE,
                      twaincaps::encodeOneValue(TWTY_UINT16, caps.PixelType.CurrentValue));
    // 3. and 4.
    setIntegerList(ICAP_BITDEPTH, caps.BitDepth);
    ensureInches();
    // 5.
    if (caps.AutoBright) {
        setBool(ICAP_AUTOBRIGHT, true);
    }
    setDoubleList(ICAP_BRIGHTNESS, caps.Brightness);
    if (caps.UndefinedImageSize) {
        setBool(ICAP_UNDEFINEDIMAGESIZE, true);
    }
    setDoubleList(ICAP_CONTRAST, caps.Contrast);
    if (caps.Filter != 0) {
        // The cache holds the filter plus one, so 0 means unset. readAllCapabilities adds the one
        // when it reads the filter.
        setOneValue(ICAP_FILTER, TWTY_UINT16, caps.Filter - 1);
    }
    setDoubleList(ICAP_THRESHOLD, caps.Threshold);
    setDoubleList(ICAP_ROTATION, caps.Rotation);
    // 6. The source's answer decides how its 1-bit strips are read.
    setOneValue(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE);
    const auto flavor = getCapability(ICAP_PIXELFLAVOR);
    const std::optional<double> flavorValue = flavor ? twaincaps::toSingle(*flavor) : std::nullopt;
    m_vanilla = flavorValue && *flavorValue == TWPF_VANILLA;
    // 7. and 8.
    setOneValue(ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE);
    setDoubleList(ICAP_XRESOLUTION, caps.XResolution);
    setDoubleList(ICAP_YRESOLUTION, caps.YResolution);
    setDoubleList(ICAP_XSCALING, caps.XScaling);
    setDoubleList(ICAP_YSCALING, caps.YScaling);
    // 9.
    const auto planar = getCapability(ICAP_PLANARCHUNKY);
    const std::optional<double> planarValue = planar ? twaincaps::toSingle(*planar) : std::nullopt;
    // Chunky layout is requested only for RGB when the source reports another layout and the pixel
    // type went through. A refused set clears accepted, which drops memory transfer.
    if (planarValue && *planarValue != TWPC_CHUNKY && accepted &&
        caps.PixelType.CurrentValue == TWPT_RGB) {
        accepted = setCapability(ICAP_PLANARCHUNKY, TWON_ONEVALUE,
                                 twaincaps::encodeOneValue(TWTY_UINT16, TWPC_CHUNKY));
    }
    // 10.
    negotiateTransferMechanism(accepted);
    // 11. to 21.
    setBool(CAP_FEEDERENABLED, caps.FeederEnabled);
    if (caps.AutoFeed) {
        setBool(CAP_AUTOFEED, true);
    }
    if (caps.AutoDeskew) {
        setBool(ICAP_AUTOMATICDESKEW, true);
    }
    if (caps.AutoBorderDetection) {
        setBool(ICAP_AUTOMATICBORDERDETECTION, true);
    }
    if (caps.AutoRotate) {
        setBool(ICAP_AUTOMATICROTATE, true);
    }
    // -2 here and -1 for highlight and shadow are the fallbacks readAllCapabilities stores when
    // the source gives no value, so such values are not sent.
    if (caps.AutoDiscardBlankPages != -2) {
        setOneValue(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, caps.AutoDiscardBlankPages);
    }
    if (caps.Highlight != -1) {
        setOneValue(ICAP_HIGHLIGHT, TWTY_FIX32, caps.Highlight);
    }
    if (caps.Shadow != -1) {
        setOneValue(ICAP_SHADOW, TWTY_FIX32, caps.Shadow);
    }
    setBool(CAP_AUTOSCAN, m_params.AutoScan);
    if (m_params.AcceptedImages != -2) {
        setOneValue(CAP_XFERCOUNT, TWTY_INT16, m_params.AcceptedImages);
    }
    setIntegerList(ICAP_SUPPORTEDSIZES, m_params.StandardSize);
    setIntegerList(ICAP_ORIENTATION, caps.Orientation);
    setBool(CAP_INDICATORS, m_params.ProgressIndicators);
    if (caps.DuplexSupported) {
        setBool(CAP_DUPLEXENABLED, caps.DuplexEnabled);
    }
    if (caps.AcquireFrameEnabled) {
        setFrame();
    }
}

// Fills the cache from the source. When a capability is missing or cannot be decoded, the fallback
// given here is used instead.
void TwainSession::readAllCapabilities() {
    TIETWSourceCaps& caps = m_params.CapabilitiesCache();
    // The units are set first, so the reads below use inches.
    ensureInches();
    // A failed read clears the list. When a fallback is given, it becomes the only item and the
    // current value; scaling, for example, falls back to {1.0} with 1.0 current.
    const auto doubleList = [this](TW_UINT16 cap, TIEDoubleList& list, bool resolution,
                                   const QList<double>& fallback) {
        const auto data = getCapability(cap);
        if (!data || !twaincaps::toDoubleList(*data, list, resolution)) {
            list.clear();
            if (!fallback.isEmpty()) {
                list.Items = fallback;
                list.CurrentValue = fallback.front();
            }
        }
    };
    const auto integerList = [this](TW_UINT16 cap, TIEIntegerList& list,
                                    const QList<std::int32_t>& fallback) {
        const auto data = getCapability(cap);
        if (!data || !twaincaps::toIntegerList(*data, list)) {
            list.clear();
            if (!fallback.isEmpty()) {
                list.Items = fallback;
                list.CurrentValue = fallback.front();
            }
        }
    };
    const auto boolean = [this](TW_UINT16 cap, bool fallback) {
        const auto data = getCapability(cap);
        // A capability that cannot be read or converted gives the fallback.
        return (data ? twaincaps::toBool(*data) : std::nullopt).value_or(fallback);
    };
    const auto single = [this](TW_UINT16 cap, double fallback) {
        const auto data = getCapability(cap);
        return (data ? twaincaps::toSingle(*data) : std::nullopt).value_or(fallback);
    };
    doubleList(ICAP_XRESOLUTION, caps.XResolution, true, {});
    doubleList(ICAP_YRESOLUTION, caps.YResolution, true, {});
    // Compatibility mode reads only the resolutions and clears their changed flags.
    if (m_params.CompatibilityMode) {
        caps.XResolution.Changed = 0;
        caps.YResolution.Changed = 0;
        return;
    }
    doubleList(ICAP_XSCALING, caps.XScaling, false, {1.0});
    doubleList(ICAP_YSCALING, caps.YScaling, false, {1.0});
    doubleList(ICAP_CONTRAST, caps.Contrast, false, {});
    doubleList(ICAP_BRIGHTNESS, caps.Brightness, false, {});
    doubleList(ICAP_THRESHOLD, caps.Threshold, false, {});
    doubleList(ICAP_ROTATION, caps.Rotation, false, {});
    integerList(ICAP_PIXELTYPE, caps.PixelType, {});
    integerList(ICAP_BITDEPTH, caps.BitDepth, {});
    caps.Gamma = single(ICAP_GAMMA, 2.2);
    caps.PhysicalHeight = single(ICAP_PHYSICALHEIGHT, 0);
    caps.PhysicalWidth = single(ICAP_PHYSICALWIDTH, 0);
    caps.FeederEnabled = boolean(CAP_FEEDERENABLED, false);
    caps.AutoFeed = boolean(CAP_AUTOFEED, false);
    caps.AutoDeskew = boolean(ICAP_AUTOMATICDESKEW, false);
    caps.AutoBorderDetection = boolean(ICAP_AUTOMATICBORDERDETECTION, false);
    caps.AutoBright = boolean(ICAP_AUTOBRIGHT, false);
    caps.AutoRotate = boolean(ICAP_AUTOMATICROTATE, false);
    caps.AutoDiscardBlankPages = std::int32_t(single(ICAP_AUTODISCARDBLANKPAGES, -2));
    const auto filter = getCapability(ICAP_FILTER);
    const std::optional<double> filterValue = filter ? twaincaps::toSingle(*filter) : std::nullopt;
    // The filter is stored plus one, and 0 means unread. For example, a source value of 2 is kept
    // as 3.
    caps.Filter = std::int16_t(filterValue ? *filterValue + 1 : 0);
    caps.Highlight = single(ICAP_HIGHLIGHT, -1);
    caps.Shadow = single(ICAP_SHADOW, -1);
    m_params.AutoScan = boolean(CAP_AUTOSCAN, false);
    caps.DeviceOnline = boolean(CAP_DEVICEONLINE, false);
    m_params.AcceptedImages = std::int32_t(single(CAP_XFERCOUNT, -2));
    caps.FeederLoaded = boolean(CAP_FEEDERLOADED, false);
    caps.PaperDetectable = boolean(CAP_PAPERDETECTABLE, false);
    caps.DuplexEnabled = boolean(CAP_DUPLEXENABLED, false);
    // Any nonzero CAP_DUPLEX value counts as duplex support.
    caps.DuplexSupported = single(CAP_DUPLEX, 0) != 0;
    integerList(ICAP_ORIENTATION, caps.Orientation, {0});
    integerList(ICAP_SUPPORTEDSIZES, m_params.StandardSize, {});
    m_params.ProgressIndicators = boolean(CAP_INDICATORS, true);
    if (caps.AcquireFrameEnabled) {
        TW_IMAGELAYOUT layout{};
        // If the source refuses the get, the cached frame stays as it was.
        if (callSource(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) == TWRC_SUCCESS) {
            caps.AcquireFrame = {twaincaps::fromFix32(layout.Frame.Left),
                                 twaincaps::fromFix32(layout.Frame.Top),
                                 twaincaps::fromFix32(layout.Frame.Right),
                                 twaincaps::fromFix32(layout.Frame.Bottom)};
        }
    }
    // Only what the program changes from now on is sent.
    for (TIEDoubleList* list :
         {&caps.XResolution, &caps.YResolution, &caps.XScaling, &caps.YScaling, &caps.Contrast,
          &caps.Brightness, &caps.Threshold, &caps.Rotation}) {
        list->Changed = 0;
    }
    for (TIEIntegerList* list :
         {&caps.PixelType, &caps.BitDepth, &caps.Orientation, &m_params.StandardSize}) {
        list->Changed = 0;
    }
}

} // namespace scan
