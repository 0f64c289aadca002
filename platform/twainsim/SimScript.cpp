/*
 * Reads the text script that configures simulated sources: lines grouped under [name] headers
 * become SourceScript entries, and each key = value line sets one field of the current entry. Name
 * tables map script words to TWAIN codes for capabilities, containers, item types, transfer
 * mechanisms and pixel types. Helpers throw ParseError for any bad value, and parseScript catches
 * it, tags it with the line number and returns no script. journalText and the capability name
 * lookups serve callers outside the parser, while demoScript builds a fixed two-source script
 * without parsing.
 */
#include "platform/twainsim/SimScript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace twainsim {

using namespace twain;

namespace {

struct Named {
    const char* name;
    TW_UINT16 value;
};

// Capability names as written in scripts, searched by name in capabilityId and by code in
// capabilityName.
constexpr std::array<Named, 47> kCapabilities{{
    {"CAP_XFERCOUNT", CAP_XFERCOUNT},
    {"ICAP_COMPRESSION", ICAP_COMPRESSION},
    {"ICAP_PIXELTYPE", ICAP_PIXELTYPE},
    {"ICAP_UNITS", ICAP_UNITS},
    {"ICAP_XFERMECH", ICAP_XFERMECH},
    {"CAP_AUTHOR", CAP_AUTHOR},
    {"CAP_CAPTION", CAP_CAPTION},
    {"CAP_FEEDERENABLED", CAP_FEEDERENABLED},
    {"CAP_FEEDERLOADED", CAP_FEEDERLOADED},
    {"CAP_TIMEDATE", CAP_TIMEDATE},
    {"CAP_SUPPORTEDCAPS", CAP_SUPPORTEDCAPS},
    {"CAP_AUTOFEED", CAP_AUTOFEED},
    {"CAP_INDICATORS", CAP_INDICATORS},
    {"CAP_PAPERDETECTABLE", CAP_PAPERDETECTABLE},
    {"CAP_UICONTROLLABLE", CAP_UICONTROLLABLE},
    {"CAP_DEVICEONLINE", CAP_DEVICEONLINE},
    {"CAP_AUTOSCAN", CAP_AUTOSCAN},
    {"CAP_DUPLEX", CAP_DUPLEX},
    {"CAP_DUPLEXENABLED", CAP_DUPLEXENABLED},
    {"CAP_ENABLEDSUIONLY", CAP_ENABLEDSUIONLY},
    {"CAP_CUSTOMDSDATA", CAP_CUSTOMDSDATA},
    {"ICAP_AUTOBRIGHT", ICAP_AUTOBRIGHT},
    {"ICAP_BRIGHTNESS", ICAP_BRIGHTNESS},
    {"ICAP_CONTRAST", ICAP_CONTRAST},
    {"ICAP_FILTER", ICAP_FILTER},
    {"ICAP_GAMMA", ICAP_GAMMA},
    {"ICAP_HIGHLIGHT", ICAP_HIGHLIGHT},
    {"ICAP_IMAGEFILEFORMAT", ICAP_IMAGEFILEFORMAT},
    {"ICAP_ORIENTATION", ICAP_ORIENTATION},
    {"ICAP_PHYSICALWIDTH", ICAP_PHYSICALWIDTH},
    {"ICAP_PHYSICALHEIGHT", ICAP_PHYSICALHEIGHT},
    {"ICAP_SHADOW", ICAP_SHADOW},
    {"ICAP_XRESOLUTION", ICAP_XRESOLUTION},
    {"ICAP_YRESOLUTION", ICAP_YRESOLUTION},
    {"ICAP_PIXELFLAVOR", ICAP_PIXELFLAVOR},
    {"ICAP_PLANARCHUNKY", ICAP_PLANARCHUNKY},
    {"ICAP_ROTATION", ICAP_ROTATION},
    {"ICAP_SUPPORTEDSIZES", ICAP_SUPPORTEDSIZES},
    {"ICAP_THRESHOLD", ICAP_THRESHOLD},
    {"ICAP_XSCALING", ICAP_XSCALING},
    {"ICAP_YSCALING", ICAP_YSCALING},
    {"ICAP_BITDEPTH", ICAP_BITDEPTH},
    {"ICAP_UNDEFINEDIMAGESIZE", ICAP_UNDEFINEDIMAGESIZE},
    {"ICAP_AUTODISCARDBLANKPAGES", ICAP_AUTODISCARDBLANKPAGES},
    {"ICAP_AUTOMATICBORDERDETECTION", ICAP_AUTOMATICBORDERDETECTION},
    {"ICAP_AUTOMATICDESKEW", ICAP_AUTOMATICDESKEW},
    {"ICAP_AUTOMATICROTATE", ICAP_AUTOMATICROTATE},
}};

constexpr std::array<Named, 4> kContainers{{
    {"ARRAY", TWON_ARRAY},
    {"ENUMERATION", TWON_ENUMERATION},
    {"ONEVALUE", TWON_ONEVALUE},
    {"RANGE", TWON_RANGE},
}};

constexpr std::array<Named, 11> kItemTypes{{
    {"INT8", TWTY_INT8},
    {"INT16", TWTY_INT16},
    {"INT32", TWTY_INT32},
    {"UINT8", TWTY_UINT8},
    {"UINT16", TWTY_UINT16},
    {"UINT32", TWTY_UINT32},
    {"BOOL", TWTY_BOOL},
    {"FIX32", TWTY_FIX32},
    {"STR32", TWTY_STR32},
    {"STR64", TWTY_STR64},
    {"STR128", TWTY_STR128},
}};

// Lower-case words used by the mechanisms key, unlike the upper-case capability and container
// names.
constexpr std::array<Named, 3> kMechanisms{{
    {"native", TWSX_NATIVE},
    {"file", TWSX_FILE},
    {"memory", TWSX_MEMORY},
}};

constexpr std::array<Named, 3> kPixelTypes{{
    {"bw", TWPT_BW},
    {"gray", TWPT_GRAY},
    {"rgb", TWPT_RGB},
}};

template <std::size_t N>
std::optional<TW_UINT16> lookup(const std::array<Named, N>& table, const std::string& name) {
    for (const Named& entry : table) {
        if (name == entry.name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::string trim(const std::string& text) {
    // Only spaces, tabs and carriage returns count as blanks, and a line of blanks trims to an
    // empty string.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    // Each part is trimmed and empty parts are dropped, so "a, ,b," gives {a, b} and an empty text
    // gives no parts.
    while (std::getline(stream, part, separator)) {
        part = trim(part);
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

/// Thrown inside the parser with the message of the line at fault.
struct ParseError {
    std::string message;
};

double number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text, so trailing junk such as "3x" or a trailing space fails.
    // An empty text is rejected explicitly, because strtod would otherwise leave end at the
    // terminator and pass it as 0.
    if (text.empty() || *end != '\0') {
        throw ParseError{"not a number: " + text};
    }
    return value;
}

int integer(const std::string& text) {
    const double value = number(text);
    // Round-trips through int: "3.0" gives 3, while "2.5" fails.
    if (value != double(int(value))) {
        throw ParseError{"not a whole number: " + text};
    }
    return int(value);
}

bool yesNo(const std::string& text) {
    // Only these exact lower-case spellings are accepted.
    if (text == "yes" || text == "1" || text == "true") {
        return true;
    }
    if (text == "no" || text == "0" || text == "false") {
        return false;
    }
    throw ParseError{"not yes or no: " + text};
}

template <typename T>
T choice(const std::string& text, std::initializer_list<std::pair<const char*, T>> choices) {
    for (const auto& [name, value] : choices) {
        if (text == name) {
            return value;
        }
    }
    throw ParseError{"unknown value: " + text};
}

template <std::size_t N>
std::vector<TW_UINT16> codeList(const std::string& text, const std::array<Named, N>& table) {
    std::vector<TW_UINT16> out;
    // Every comma-separated part must name an entry in the table; an empty text gives an empty
    // list.
    for (const std::string& part : split(text, ',')) {
        const auto code = lookup(table, part);
        if (!code) {
            throw ParseError{"unknown value: " + part};
        }
        out.push_back(*code);
    }
    return out;
}

/// "CONTAINER TYPE values [current=N] [readonly]", e.g. "ENUMERATION FIX32 100,200 current=1",
/// "RANGE FIX32 50,1200,1 current=300", "ONEVALUE STR128 some text".
CapOverride capOverride(const std::string& name, const std::string& text) {
    CapOverride cap;
    const auto id = capabilityId(name);
    if (!id) {
        throw ParseError{"unknown capability: " + name};
    }
    cap.id = *id;
    std::istringstream stream(text);
    std::string container;
    std::string type;
    // The first two words are the container and the item type; the rest of the line is read below.
    stream >> container >> type;
    const auto conType = lookup(kContainers, container);
    const auto itemType = lookup(kItemTypes, type);
    if (!conType || !itemType) {
        throw ParseError{"unknown container or item type: " + container + " " + type};
    }
    cap.conType = *conType;
    cap.itemType = *itemType;
    std::string rest;
    std::getline(stream, rest);
    rest = trim(rest);
    // Items wider than four bytes take the rest of the line verbatim as one text, which is allowed
    // only in a one-value.
    if (itemSize(cap.itemType) > 4) {
        if (cap.conType != TWON_ONEVALUE) {
            throw ParseError{"a text item goes only in a one-value"};
        }
        cap.text = rest;
        return cap;
    }
    std::istringstream words(rest);
    std::string word;
    // Words are separated by whitespace and each may hold comma-separated numbers, so "100, 200"
    // and "100,200" give the same values.
    while (words >> word) {
        if (word.rfind("current=", 0) == 0) {
            cap.rangeCurrent = number(word.substr(8));
            // The number is kept as given for a range; clamped at 0 and truncated, it also serves
            // as the enumeration index, so current=1.7 gives index 1.
            cap.current = std::uint32_t(std::max(0.0, cap.rangeCurrent));
        } else if (word == "readonly") {
            cap.readOnly = true;
        } else {
            for (const std::string& value : split(word, ',')) {
                cap.values.push_back(number(value));
            }
        }
    }
    const std::size_t needed = cap.conType == TWON_RANGE ? 3 : 1;
    // A range needs at least a minimum, maximum and step, a one-value needs exactly one value, and
    // the other containers need at least one.
    if (cap.values.size() < needed || (cap.conType == TWON_ONEVALUE && cap.values.size() != 1)) {
        throw ParseError{"wrong number of values for " + name};
    }
    // Only enumerations check the index: with values 100,200, current=2 fails.
    if (cap.conType == TWON_ENUMERATION && cap.current >= cap.values.size()) {
        throw ParseError{"current index out of range for " + name};
    }
    // Without an explicit current=, a range starts at its first value, 50 in the range example
    // above.
    if (cap.conType == TWON_RANGE && !(text.find("current=") != std::string::npos)) {
        cap.rangeCurrent = cap.values[0];
    }
    return cap;
}

void setKey(SourceScript& s, const std::string& key, const std::string& value) {
    // A repeated key overwrites its field, except unsupported and cap keys, which append. Negative
    // counts and delays are clamped to 0.
    if (key == "sheets") {
        s.sheets = std::max(0, integer(value));
    } else if (key == "duplex") {
        s.duplex = yesNo(value);
    } else if (key == "ui_controllable") {
        s.uiControllable = yesNo(value);
    } else if (key == "mechanisms") {
        s.mechanisms = codeList(value, kMechanisms);
    } else if (key == "pixel_types") {
        s.pixelTypes = codeList(value, kPixelTypes);
    } else if (key == "pixel_type") {
        // An empty value makes at(0) throw std::out_of_range, which parseScript reports with the
        // line number just like a ParseError.
        s.pixelType = codeList(value, kPixelTypes).at(0);
    } else if (key == "refuse_pixel_type") {
        s.refusePixelType = yesNo(value);
    } else if (key == "flavor") {
        s.vanilla = choice<bool>(value, {{"chocolate", false}, {"vanilla", true}});
    } else if (key == "fault") {
        s.fault = choice<Fault>(value, {{"none", Fault::None},
                                        {"jam", Fault::Jam},
                                        {"double_feed", Fault::DoubleFeed},
                                        {"no_paper", Fault::NoPaper}});
    } else if (key == "fault_after") {
        s.faultAfter = std::max(0, integer(value));
    } else if (key == "bad_buffer") {
        s.badBuffer = choice<BadBuffer>(
            value,
            {{"none", BadBuffer::None}, {"first", BadBuffer::First}, {"every", BadBuffer::Every}});
    } else if (key == "strips") {
        s.partialStrips = choice<bool>(value, {{"full", false}, {"partial", true}});
    } else if (key == "size") {
        s.size = choice<ImageSize>(value, {{"known", ImageSize::Known},
                                           {"unknown", ImageSize::Unknown},
                                           {"zero", ImageSize::Zero},
                                           {"huge", ImageSize::Huge}});
    } else if (key == "resolution") {
        s.xResolution = s.yResolution = number(value);
    } else if (key == "x_resolution") {
        s.xResolution = number(value);
    } else if (key == "y_resolution") {
        s.yResolution = number(value);
    } else if (key == "resolution_container") {
        s.resolutionContainer = choice<TW_UINT16>(value, {{"onevalue", TWON_ONEVALUE},
                                                          {"enumeration", TWON_ENUMERATION},
                                                          {"range", TWON_RANGE},
                                                          {"array", TWON_ARRAY}});
    } else if (key == "resolutions") {
        // Cleared first, so a later resolutions line replaces the list rather than extending it.
        s.resolutions.clear();
        for (const std::string& part : split(value, ',')) {
            s.resolutions.push_back(number(part));
        }
    } else if (key == "picture") {
        s.picture = choice<Picture>(
            value,
            {{"white", Picture::White}, {"grid", Picture::Grid}, {"numbered", Picture::Numbered}});
    } else if (key == "width_mm") {
        s.widthMm = number(value);
    } else if (key == "height_mm") {
        s.heightMm = number(value);
    } else if (key == "rate") {
        s.rate = std::max(0.0, number(value));
    } else if (key == "message_delay_ms") {
        s.messageDelayMs = std::max(0, integer(value));
    } else if (key == "messages") {
        s.messages = choice<Messages>(value, {{"thread", Messages::Thread},
                                              {"inline", Messages::Inline},
                                              {"never", Messages::Never}});
    } else if (key == "user") {
        s.user = choice<User>(value, {{"scan", User::Scan},
                                      {"cancel", User::Cancel},
                                      {"cancel_after", User::CancelAfter},
                                      {"settings_done", User::SettingsDone}});
    } else if (key == "user_delay_ms") {
        s.userDelayMs = std::max(0, integer(value));
    } else if (key == "cancel_after") {
        s.cancelAfter = std::max(0, integer(value));
    } else if (key == "preferred_buffer") {
        s.preferredBuffer = std::uint32_t(number(value));
    } else if (key == "strip_rows") {
        s.stripRows = std::max(0, integer(value));
    } else if (key == "native") {
        s.native =
            choice<NativeFormat>(value, {{"tiff", NativeFormat::Tiff}, {"dib", NativeFormat::Dib}});
    } else if (key == "file_format") {
        s.fileFormat = choice<TW_UINT16>(value, {{"tiff", TWFF_TIFF}, {"bmp", TWFF_BMP}});
    } else if (key == "floating_point") {
        s.clobberFloatingPoint = choice<bool>(value, {{"keep", false}, {"clobber", true}});
    } else if (key == "author") {
        s.author = value;
    } else if (key == "unsupported") {
        for (const std::string& part : split(value, ',')) {
            const auto id = capabilityId(part);
            if (!id) {
                throw ParseError{"unknown capability: " + part};
            }
            s.unsupported.push_back(*id);
        }
    } else if (key.rfind("cap ", 0) == 0) {
        s.overrides.push_back(capOverride(trim(key.substr(4)), value));
    } else {
        // Keys are case-sensitive, and an unmatched key is an error rather than being ignored.
        throw ParseError{"unknown key: " + key};
    }
}

} // namespace

std::string journalText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Escapes only space and percent, so "a b%" becomes "a%20b%25"; escaping % as well keeps
        // the encoding reversible.
        if (c == ' ' || c == '%') {
            out += c == ' ' ? "%20" : "%25";
        } else {
            out += c;
        }
    }
    return out;
}

const char* capabilityName(TW_UINT16 id) {
    for (const Named& entry : kCapabilities) {
        if (entry.value == id) {
            return entry.name;
        }
    }
    // Ids not in kCapabilities give nullptr.
    return nullptr;
}

std::optional<TW_UINT16> capabilityId(const std::string& name) {
    return lookup(kCapabilities, name);
}

std::optional<Script> parseScript(const std::string& text, std::string* error) {
    Script script;
    std::istringstream lines(text);
    std::string line;
    // Counts lines from 1 and still holds the line being parsed when a catch reports it.
    int number = 0;
    try {
        while (std::getline(lines, line)) {
            ++number;
            const auto hash = line.find('#');
            // A # starts a comment only at the line's start or after a blank, so a value like
            // "x#1" keeps its #. Only the first # is examined, so in "x#1 # note" nothing is
            // removed.
            if (hash != std::string::npos &&
                (hash == 0 || std::isspace(static_cast<unsigned char>(line[hash - 1])))) {
                line.erase(hash);
            }
            line = trim(line);
            if (line.empty()) {
                continue;
            }
            if (line.front() == '[') {
                // Between the brackets the name needs 1 to 33 characters, so "[]" is too short.
                if (line.back() != ']' || line.size() < 3 || line.size() - 2 > 33) {
                    throw ParseError{"a source name is [1 to 33 characters]"};
                }
                script.sources.push_back({});
                script.sources.back().name = line.substr(1, line.size() - 2);
                continue;
            }
            // The line is split at the first =, so a value may itself contain =.
            const auto equals = line.find('=');
            if (equals == std::string::npos) {
                throw ParseError{"expected key = value"};
            }
            // Checked after the = test, so a line without = reports that error even before any
            // section.
            if (script.sources.empty()) {
                throw ParseError{"a key before the first [source]"};
            }
            setKey(script.sources.back(), trim(line.substr(0, equals)),
                   trim(line.substr(equals + 1)));
        }
    } catch (const ParseError& e) {
        if (error) {
            *error = "line " + std::to_string(number) + ": " + e.message;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        // A caller that passes a null error gets only the empty result.
        if (error) {
            *error = "line " + std::to_string(number) + ": " + e.what();
        }
        return std::nullopt;
    }
    // A text with only comments or blank lines parses without error but yields no source, which
    // counts as a failure.
    if (script.sources.empty()) {
        if (error) {
            *error = "no [source] in the script";
        }
        return std::nullopt;
    }
    return script;
}

// The flatbed keeps every SourceScript default except the grid picture; the feeder gives ten
// numbered duplex sheets at a set rate.
Script demoScript() {
    Script script;
    SourceScript flatbed;
    flatbed.name = "Folionix Sim Flatbed Scanner";
    flatbed.picture = Picture::Grid;
    SourceScript feeder;
    feeder.name = "Folionix Sim Feeder Scanner";
    feeder.sheets = 10;
    feeder.duplex = true;
    feeder.picture = Picture::Numbered;
    // The pace of a fast office feeder (a grey side at 150 dpi in about a quarter of a
    // second), so the sheets are seen arriving one by one.
    feeder.rate = 8e6;
    script.sources = {flatbed, feeder};
    return script;
}

} // namespace twainsim
