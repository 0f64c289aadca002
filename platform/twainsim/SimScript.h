#pragma once

#include "platform/twain/TwainTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The simulated TWAIN Data Source Manager: its scripted sources, their pictures, the
/// image files they write, and the journal of every call. Built as its own library
/// that links nothing but the C++ runtime and threads.
namespace twainsim {

enum class Picture { White, Grid, Numbered };
/// How the source reports that images are ready when it shows no interface.
enum class Messages {
    Thread, ///< from the simulator's thread after `messageDelayMs`
    Inline, ///< inside MSG_ENABLEDS, on the application's thread
    Never,  ///< never: the source waits for paper that does not come
};
/// What the scripted user does in the source's interface.
enum class User {
    Scan,         ///< presses "scan" after `userDelayMs`
    Cancel,       ///< closes the interface before any sheet
    CancelAfter,  ///< scans, and cancels after `cancelAfter` sheets
    SettingsDone, ///< presses OK in a settings-only interface
};
enum class ImageSize {
    Known,   ///< announced before the transfer
    Unknown, ///< length -1 until the transfer has ended
    Zero,    ///< width 0
    Huge,    ///< 60000 x 60000 pixels
};
enum class Fault { None, Jam, DoubleFeed, NoPaper };
enum class BadBuffer { None, First, Every };
enum class NativeFormat { Tiff, Dib };

/// A capability answered exactly as the script gives it.
struct CapOverride {
    twain::TW_UINT16 id = 0;
    twain::TW_UINT16 conType = 0;
    twain::TW_UINT16 itemType = 0;
    std::vector<double> values; ///< items; for a range: minimum, maximum, step
    std::string text;           ///< a text one-value
    std::uint32_t current = 0;  ///< enumeration index, or the range's current value
    double rangeCurrent = 0;
    bool readOnly = false;
};

struct SourceScript {
    std::string name;
    int sheets = 0; ///< sheets in the feeder; 0: a flatbed without feeder
    bool duplex = false;
    bool uiControllable = true;
    std::vector<twain::TW_UINT16> mechanisms{twain::TWSX_NATIVE, twain::TWSX_FILE,
                                             twain::TWSX_MEMORY};
    std::vector<twain::TW_UINT16> pixelTypes{twain::TWPT_BW, twain::TWPT_GRAY, twain::TWPT_RGB};
    twain::TW_UINT16 pixelType = twain::TWPT_RGB;
    bool refusePixelType = false;
    bool vanilla = false;
    Fault fault = Fault::None;
    int faultAfter = 0; ///< images delivered before the fault
    BadBuffer badBuffer = BadBuffer::None;
    bool partialStrips = false; ///< the strips end after half of the announced rows
    ImageSize size = ImageSize::Known;
    double xResolution = 300;
    double yResolution = 300;
    twain::TW_UINT16 resolutionContainer = twain::TWON_ENUMERATION;
    std::vector<double> resolutions{75, 100, 150, 200, 300, 600};
    Picture picture = Picture::Grid;
    double widthMm = 210;
    double heightMm = 297;
    double rate = 0; ///< bytes per second; 0: as fast as it goes
    int messageDelayMs = 20;
    Messages messages = Messages::Thread;
    User user = User::Scan;
    int userDelayMs = 100;
    int cancelAfter = 0;
    std::uint32_t preferredBuffer = 65536; ///< 0 or 0xffffffff: none preferred
    int stripRows = 0;                     ///< rows per strip; 0: as many as fit
    NativeFormat native = NativeFormat::Tiff;
    twain::TW_UINT16 fileFormat = twain::TWFF_TIFF;
    bool clobberFloatingPoint = false; ///< unmask traps and round upwards in every call
    std::string author = "Folionix Sim";
    std::vector<twain::TW_UINT16> unsupported;
    std::vector<CapOverride> overrides;
};

struct Script {
    std::vector<SourceScript> sources;
};

/// Parses a script: one section "[Product Name]" per source, then lines "key = value"
/// ('#' starts a comment). Nullopt with `error` ("line N: ...") when malformed.
std::optional<Script> parseScript(const std::string& text, std::string* error);

/// The two demo sources: "Folionix Sim Flatbed Scanner" and "Folionix Sim Feeder
/// Scanner" (ten numbered sheets, duplex, at 8 MB/s).
Script demoScript();

/// A text as one journal word: blanks and '%' as %20 and %25.
std::string journalText(const std::string& text);

/// Capability names of the standard, both ways (for scripts and the journal).
const char* capabilityName(twain::TW_UINT16 id);
std::optional<twain::TW_UINT16> capabilityId(const std::string& name);

} // namespace twainsim
