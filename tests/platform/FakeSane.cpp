/*
 * Simulates a SANE scanner driver for tests. FakeDevice builds SANE option descriptors from a
 * DeviceSetup and answers option reads and writes. It reports frame parameters from the mode,
 * resolution and scan area, and hands out page bytes through start and read. Setup fields turn on
 * faults: a jam, an empty feeder, a first read status, empty reads, a crash or a hang half-way
 * through a page. Every option set, start, read and cancel is counted in a DeviceLog shared with
 * the test. FakeBackend lists and opens devices from its setups. configLine, parseConfigLine and
 * writeBackendConfig write each setup as one line of ';'-separated key=value pairs, with lists
 * joined by '|'.
 */
#include "FakeSane.h"

#include <sane/saneopts.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>

namespace fake {

// Owns all storage the descriptor points into: the name, the string list, the word list and the
// range. Options are kept behind unique_ptr, so those pointers stay valid while m_options grows.
struct FakeDevice::Option {
    SANE_Option_Descriptor d{};
    std::string name;
    std::vector<std::string> strings;
    // A nullptr-terminated array of pointers into strings, the form a SANE string-list constraint
    // takes.
    std::vector<SANE_String_Const> stringList;
    // Holds the value count first and then the values, as a SANE word list does.
    std::vector<SANE_Word> wordList;
    SANE_Range range{};
    // The value of int, fixed and bool options; text holds the value of string options.
    SANE_Word word = 0;
    std::string text;
};

namespace {

constexpr double kMmPerInch = 25.4;

// stringList is filled only after strings is complete, so growing strings cannot move the
// characters it points to. The first value is the default and an empty list gives empty text;
// values are read back through a 64-byte size.
std::unique_ptr<FakeDevice::Option> stringOption(const char* name,
                                                 const QList<QByteArray>& values) {
    auto o = std::make_unique<FakeDevice::Option>();
    o->name = name;
    for (const QByteArray& v : values) {
        o->strings.push_back(v.toStdString());
    }
    for (const std::string& s : o->strings) {
        o->stringList.push_back(s.c_str());
    }
    o->stringList.push_back(nullptr);
    o->text = o->strings.empty() ? std::string() : o->strings.front();
    o->d.type = SANE_TYPE_STRING;
    o->d.size = 64;
    o->d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    o->d.constraint.string_list = o->stringList.data();
    return o;
}

// A range constraint with quantisation 0; the value is clamped to min..max when set.
std::unique_ptr<FakeDevice::Option> numberOption(const char* name, SANE_Value_Type type,
                                                 SANE_Word min, SANE_Word max, SANE_Word value,
                                                 SANE_Unit unit = SANE_UNIT_NONE) {
    auto o = std::make_unique<FakeDevice::Option>();
    o->name = name;
    o->d.type = type;
    o->d.unit = unit;
    o->d.size = sizeof(SANE_Word);
    o->range = {min, max, 0};
    o->d.constraint_type = SANE_CONSTRAINT_RANGE;
    o->d.constraint.range = &o->range;
    o->word = value;
    return o;
}

// A bool has no constraint and starts as false.
std::unique_ptr<FakeDevice::Option> boolOption(const char* name) {
    auto o = std::make_unique<FakeDevice::Option>();
    o->name = name;
    o->d.type = SANE_TYPE_BOOL;
    o->d.size = sizeof(SANE_Word);
    o->word = SANE_FALSE;
    return o;
}

/// Blocks the calling thread for good: a driver that hangs and ignores its cancel.
[[noreturn]] void hangForever() {
    std::promise<void> never;
    never.get_future().wait();
    // The wait never returns because the promise is never set; abort only satisfies [[noreturn]].
    std::abort();
}

} // namespace

FakeDevice::FakeDevice(DeviceSetup setup, std::shared_ptr<DeviceLog> log)
    : m_setup(std::move(setup)), m_log(std::move(log)), m_sheetsLeft(m_setup.feederSheets) {
    // Without a shared log, the device records into one of its own.
    if (!m_log) {
        m_log = std::make_shared<DeviceLog>();
    }
    // Option 0 holds the option count, as SANE expects; the count is filled in once all options
    // are pushed.
    m_options.push_back(numberOption("", SANE_TYPE_INT, 0, 0, 0)); // the option count
    m_options.push_back(stringOption(SANE_NAME_SCAN_MODE, m_setup.modes));
    auto resolution = std::make_unique<Option>();
    resolution->name = SANE_NAME_SCAN_RESOLUTION;
    resolution->d.type = SANE_TYPE_INT;
    resolution->d.unit = SANE_UNIT_DPI;
    resolution->d.size = sizeof(SANE_Word);
    resolution->wordList.push_back(SANE_Word(m_setup.resolutions.size()));
    resolution->wordList.insert(resolution->wordList.end(), m_setup.resolutions.begin(),
                                m_setup.resolutions.end());
    resolution->d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution->d.constraint.word_list = resolution->wordList.data();
    // The first resolution is the default, so a setup needs at least one.
    resolution->word = m_setup.resolutions.front();
    m_options.push_back(std::move(resolution));
    if (!m_setup.sources.isEmpty()) {
        m_options.push_back(stringOption(SANE_NAME_SCAN_SOURCE, m_setup.sources));
    }
    if (m_setup.duplex == DuplexKind::AdfMode) {
        m_options.push_back(stringOption("adf-mode", {"Simplex", "Duplex"}));
    } else if (m_setup.duplex == DuplexKind::BoolOption) {
        m_options.push_back(boolOption("duplex"));
    }
    if (m_setup.pixelArea) {
        // Pixels at the current resolution; the ranges follow the resolution.
        const double dpi = m_setup.resolutions.front();
        // The bed size in mm is converted to pixels at the first resolution and truncated; for
        // example, 254 mm at 100 dpi gives about 1000.
        const SANE_Word w = SANE_Word(m_setup.bedWidth * dpi / kMmPerInch);
        const SANE_Word h = SANE_Word(m_setup.bedHeight * dpi / kMmPerInch);
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_TL_X, SANE_TYPE_INT, 0, w, 0, SANE_UNIT_PIXEL));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_TL_Y, SANE_TYPE_INT, 0, h, 0, SANE_UNIT_PIXEL));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_BR_X, SANE_TYPE_INT, 0, w, w, SANE_UNIT_PIXEL));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_BR_Y, SANE_TYPE_INT, 0, h, h, SANE_UNIT_PIXEL));
    } else {
        // Otherwise the area is in mm as SANE fixed-point words, and the bottom-right corner
        // starts at the full bed.
        const SANE_Word w = SANE_FIX(m_setup.bedWidth);
        const SANE_Word h = SANE_FIX(m_setup.bedHeight);
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_TL_X, SANE_TYPE_FIXED, 0, w, 0, SANE_UNIT_MM));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_TL_Y, SANE_TYPE_FIXED, 0, h, 0, SANE_UNIT_MM));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_BR_X, SANE_TYPE_FIXED, 0, w, w, SANE_UNIT_MM));
        m_options.push_back(
            numberOption(SANE_NAME_SCAN_BR_Y, SANE_TYPE_FIXED, 0, h, h, SANE_UNIT_MM));
    }
    if (m_setup.contrast) {
        m_options.push_back(numberOption(SANE_NAME_CONTRAST, SANE_TYPE_INT, -100, 100, 0));
    }
    m_options[0]->word = SANE_Word(m_options.size());
    // Name, title and description all point at the owned name string; this runs after every push,
    // so each option gets its capabilities.
    for (auto& o : m_options) {
        o->d.name = o->name.c_str();
        o->d.title = o->d.name;
        o->d.desc = o->d.name;
        o->d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    }
}

FakeDevice::~FakeDevice() = default;

// An index out of range gives nullptr.
const SANE_Option_Descriptor* FakeDevice::optionDescriptor(SANE_Int index) {
    return index >= 0 && index < SANE_Int(m_options.size()) ? &m_options[size_t(index)]->d
                                                            : nullptr;
}

SANE_Status FakeDevice::controlOption(SANE_Int index, SANE_Action action, void* value,
                                      SANE_Int* info) {
    // info is cleared first, so a caller sees reload flags only when a resolution change rescales
    // the pixel area.
    if (info) {
        *info = 0;
    }
    // Any access while a scan is running is refused, as is an index out of range.
    if (index < 0 || index >= SANE_Int(m_options.size()) || m_scanning) {
        return SANE_STATUS_INVAL;
    }
    Option& o = *m_options[size_t(index)];
    if (action == SANE_ACTION_GET_VALUE) {
        if (o.d.type == SANE_TYPE_STRING) {
            // At most d.size bytes are copied, so the caller's buffer must hold that many.
            std::strncpy(static_cast<char*>(value), o.text.c_str(), size_t(o.d.size));
        } else {
            *static_cast<SANE_Word*>(value) = o.word;
        }
        return SANE_STATUS_GOOD;
    }
    // Only getting and setting values are supported, and option 0, the count, cannot be set.
    if (action != SANE_ACTION_SET_VALUE || index == 0) {
        return SANE_STATUS_UNSUPPORTED;
    }
    if (o.d.type == SANE_TYPE_STRING) {
        const std::string v(static_cast<const char*>(value));
        // A string value must match one of the listed values exactly.
        if (std::find(o.strings.begin(), o.strings.end(), v) == o.strings.end()) {
            return SANE_STATUS_INVAL;
        }
        o.text = v;
        m_log->sets.push_back(o.name + "=" + v);
        return SANE_STATUS_GOOD;
    }
    SANE_Word w = *static_cast<const SANE_Word*>(value);
    // A bool value is reduced to SANE_TRUE or SANE_FALSE and a range value is clamped rather than
    // refused. A word-list value must be one of the listed values; the search skips the leading
    // count.
    if (o.d.type == SANE_TYPE_BOOL) {
        w = w ? SANE_TRUE : SANE_FALSE;
    } else if (o.d.constraint_type == SANE_CONSTRAINT_RANGE) {
        w = std::clamp(w, o.range.min, o.range.max);
    } else if (std::find(o.wordList.begin() + 1, o.wordList.end(), w) == o.wordList.end()) {
        return SANE_STATUS_INVAL;
    }
    const SANE_Word old = o.word;
    o.word = w;
    // Fixed values are logged as their real number with up to 6 significant digits, so
    // SANE_FIX(210) logs as "210".
    const double shown = o.d.type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
    m_log->sets.push_back(o.name + "=" + QByteArray::number(shown, 'g', 6).toStdString());
    if (m_setup.pixelArea && o.name == SANE_NAME_SCAN_RESOLUTION && old != w && old > 0) {
        // A pixel area keeps its size on paper: its ranges and values follow.
        const double factor = double(w) / double(old);
        for (const char* name :
             {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y}) {
            Option* area = option(name);
            area->range.max = SANE_Word(std::lround(area->range.max * factor));
            area->word = std::min(area->range.max, SANE_Word(std::lround(area->word * factor)));
        }
        // Tells the caller to read the options and the parameters again, since the area changed
        // behind its back.
        if (info) {
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        }
    }
    return SANE_STATUS_GOOD;
}

// A linear search by name that returns nullptr when no option has that name.
FakeDevice::Option* FakeDevice::option(const char* name) {
    for (auto& o : m_options) {
        if (o->name == name) {
            return o.get();
        }
    }
    return nullptr;
}

QByteArray FakeDevice::string(const char* name) {
    Option* o = option(name);
    // A missing option reads as empty text here and as 0 in number.
    return o ? QByteArray::fromStdString(o->text) : QByteArray();
}

double FakeDevice::number(const char* name) {
    Option* o = option(name);
    if (!o) {
        return 0;
    }
    return o->d.type == SANE_TYPE_FIXED ? SANE_UNFIX(o->word) : double(o->word);
}

bool FakeDevice::feederSource() {
    // Only sources whose name begins with "ADF" count as the feeder.
    return string(SANE_NAME_SCAN_SOURCE).startsWith("ADF");
}

bool FakeDevice::duplexOn() {
    // Which option signals duplex depends on how the setup exposes it: the source name, the
    // adf-mode string or the duplex bool.
    switch (m_setup.duplex) {
    case DuplexKind::Source:
        return string(SANE_NAME_SCAN_SOURCE).contains("Duplex");
    case DuplexKind::AdfMode:
        return string("adf-mode") == "Duplex";
    case DuplexKind::BoolOption:
        return option("duplex")->word == SANE_TRUE;
    }
    // Reached only for a duplex value outside the enumerators.
    return false;
}

SANE_Status FakeDevice::start() {
    ++m_log->starts;
    // Per-page state is reset before any check, so a refused start leaves no trace of the previous
    // page.
    m_feederEmpty = false;
    m_readsThisPage = 0;
    const bool feeder = feederSource();
    const bool duplex = feeder && duplexOn();
    // The jam is checked before a sheet is taken, and the refused page is not counted; a negative
    // jamAfterPages never matches the page count.
    if (m_setup.jamAfterPages >= 0 && m_pages == m_setup.jamAfterPages) {
        return SANE_STATUS_JAMMED;
    }
    if (feeder) {
        // A duplex sheet gives its back (odd page count so far) without a new sheet.
        const bool backSide = duplex && m_pages % 2 == 1;
        if (!backSide) {
            if (m_sheetsLeft == 0) {
                // The feeder refills here so the next batch finds sheets; FeederEnd decides
                // whether the empty feeder is reported now or at the first read.
                m_sheetsLeft = m_setup.feederSheets; // refilled for the next batch
                if (m_setup.feederEnd == FeederEnd::AtStart) {
                    return SANE_STATUS_NO_DOCS;
                }
                m_feederEmpty = true; // told at the first read
                // Marked as scanning so that the next read runs and reports the empty feeder.
                m_scanning = true;
                return SANE_STATUS_GOOD;
            }
            --m_sheetsLeft;
        }
    }
    // Pages are numbered from 1; onStart receives the number of the page just started.
    ++m_pages;
    if (m_setup.onStart) {
        m_setup.onStart(m_pages);
    }
    SANE_Parameters p{};
    parameters(&p);
    // With unknownLength set, parameters reports -1 lines, so the byte total uses unknownLength as
    // the line count instead.
    const std::int64_t lines = m_setup.unknownLength > 0 ? m_setup.unknownLength : p.lines;
    // Negative widths or line counts are treated as 0; for example, 100 bytes per line and 50
    // lines give 5000 bytes.
    m_remaining = std::int64_t(std::max(0, p.bytes_per_line)) * std::max<std::int64_t>(0, lines);
    // The page total is kept so that read can tell when half the page has been delivered.
    m_pageBytes = m_remaining;
    m_scanning = true;
    return SANE_STATUS_GOOD;
}

SANE_Status FakeDevice::parameters(SANE_Parameters* p) {
    const QByteArray mode = string(SANE_NAME_SCAN_MODE);
    const double dpi = number(SANE_NAME_SCAN_RESOLUTION);
    // "Color" gives RGB frames, "Lineart" gives 1-bit grey and any other mode gives 8-bit grey.
    p->format = mode == "Color" ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p->depth = mode == "Lineart" ? 1 : 8;
    p->last_frame = SANE_TRUE;
    const double width = number(SANE_NAME_SCAN_BR_X) - number(SANE_NAME_SCAN_TL_X);
    const double height = number(SANE_NAME_SCAN_BR_Y) - number(SANE_NAME_SCAN_TL_Y);
    // With a pixel area, the corner differences are already pixels; otherwise they are mm
    // converted at the current resolution and truncated.
    p->pixels_per_line = SANE_Int(m_setup.pixelArea ? width : dpi * width / kMmPerInch);
    p->lines = SANE_Int(m_setup.pixelArea ? height : dpi * height / kMmPerInch);
    if (m_setup.unknownLength > 0) {
        p->lines = -1;
    }
    // 1-bit lines pack 8 pixels per byte, rounded up, so 10 pixels take 2 bytes; RGB takes 3 bytes
    // per pixel.
    p->bytes_per_line = p->depth == 1 ? (p->pixels_per_line + 7) / 8
                                      : p->pixels_per_line * (p->format == SANE_FRAME_RGB ? 3 : 1);
    // strideShort makes the reported line this many bytes shorter than its pixels need.
    p->bytes_per_line -= m_setup.strideShort;
    return SANE_STATUS_GOOD;
}

SANE_Status FakeDevice::read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    *length = 0;
    ++m_log->reads;
    // A driver that hangs half-way through a sheet hangs whatever comes meanwhile.
    if (m_pages == m_setup.hangAtPage && m_pageBytes > 0 && m_remaining <= m_pageBytes / 2) {
        hangForever();
    }
    if (!m_scanning) {
        return SANE_STATUS_INVAL;
    }
    // Counts every read of this page, including the ones that return no bytes.
    const int readNo = m_readsThisPage++;
    // The empty feeder is reported once and ends the scan, as NO_DOCS or as EOF depending on the
    // setup.
    if (m_feederEmpty) {
        m_scanning = false;
        return m_setup.feederEnd == FeederEnd::NoDocsAtRead ? SANE_STATUS_NO_DOCS : SANE_STATUS_EOF;
    }
    // Only the first read gets the configured status; scanning stays on, so later reads go ahead.
    if (readNo == 0 && m_setup.firstReadStatus != SANE_STATUS_GOOD) {
        return SANE_Status(m_setup.firstReadStatus);
    }
    // A negative emptyReads makes every read return no bytes; otherwise the first emptyReads reads
    // do, counting read 0.
    if (m_setup.emptyReads < 0 || readNo < m_setup.emptyReads) {
        return SANE_STATUS_GOOD; // nothing yet
    }
    // EOF comes on the read after the last bytes were handed out, and it ends the scan.
    if (m_remaining == 0) {
        m_scanning = false;
        return SANE_STATUS_EOF;
    }
    // The crash check runs only after at least half of the page's bytes were delivered.
    if (m_remaining <= m_pageBytes / 2 && m_pages == m_setup.crashAtPage) {
        std::abort(); // the driver crashes half-way through the sheet
    }
    // Each read gives at most maxLength bytes, all of the same value.
    const SANE_Int n = SANE_Int(std::min<std::int64_t>(m_remaining, maxLength));
    const bool lineart = string(SANE_NAME_SCAN_MODE) == "Lineart";
    // Lineart pages alternate between all 0xff on odd page numbers and all 0x00 on even ones;
    // other modes use pageValue of the page number.
    const int value = lineart ? (m_pages % 2 ? 0xff : 0x00) : pageValue(m_pages);
    std::memset(data, value, size_t(n));
    m_remaining -= n;
    *length = n;
    return SANE_STATUS_GOOD;
}

void FakeDevice::cancel() {
    // Cancel only stops the scan; page and sheet counts stay as they are.
    ++m_log->cancels;
    m_scanning = false;
}

FakeBackend::FakeBackend(std::vector<DeviceSetup> setups) : m_setups(std::move(setups)) {}

SANE_Status FakeBackend::devices(std::vector<wia::internal::SaneDeviceEntry>& out) {
    out.clear();
    for (const DeviceSetup& s : m_setups) {
        // Every setup is listed, whatever its openStatus, and each entry has the same type text.
        out.push_back({s.name, s.vendor, s.model, "sheetfed scanner"});
    }
    return SANE_STATUS_GOOD;
}

SANE_Status FakeBackend::open(const QByteArray& name,
                              std::unique_ptr<wia::internal::SaneHandle>& handle) {
    // Every open attempt is recorded, including failed and unknown names.
    opened.push_back(name);
    for (const DeviceSetup& s : m_setups) {
        if (s.name == name) {
            if (s.openStatus != SANE_STATUS_GOOD) {
                return SANE_Status(s.openStatus);
            }
            // Each successful open replaces log with a fresh one shared with the new device, so
            // log describes the latest device opened.
            log = std::make_shared<DeviceLog>();
            handle = std::make_unique<FakeDevice>(s, log);
            return SANE_STATUS_GOOD;
        }
    }
    // A name that matches no setup gives INVAL.
    return SANE_STATUS_INVAL;
}

// ---- fnxfake.conf -----------------------------------------------------------------

namespace {

QByteArray joined(const QList<QByteArray>& values) {
    return values.join('|');
}

QList<QByteArray> split(const QByteArray& value) {
    // An empty value gives an empty list rather than a list of one empty entry, so empty lists
    // round-trip.
    return value.isEmpty() ? QList<QByteArray>() : value.split('|');
}

} // namespace

// Writes every field in a fixed order, with enums and bools as integers. Parsing splits at every
// ';' and every '|', so values holding those characters would not come back whole.
QByteArray configLine(const DeviceSetup& s) {
    QList<QByteArray> resolutions;
    for (int r : s.resolutions) {
        resolutions << QByteArray::number(r);
    }
    const std::pair<const char*, QByteArray> fields[] = {
        {"name", s.name},
        {"vendor", s.vendor},
        {"model", s.model},
        {"sources", joined(s.sources)},
        {"duplex", QByteArray::number(int(s.duplex))},
        {"modes", joined(s.modes)},
        {"resolutions", joined(resolutions)},
        {"contrast", QByteArray::number(int(s.contrast))},
        {"pixelArea", QByteArray::number(int(s.pixelArea))},
        {"bedWidth", QByteArray::number(s.bedWidth)},
        {"bedHeight", QByteArray::number(s.bedHeight)},
        {"sheets", QByteArray::number(s.feederSheets)},
        {"feederEnd", QByteArray::number(int(s.feederEnd))},
        {"jamAfter", QByteArray::number(s.jamAfterPages)},
        {"firstRead", QByteArray::number(s.firstReadStatus)},
        {"strideShort", QByteArray::number(s.strideShort)},
        {"unknownLength", QByteArray::number(s.unknownLength)},
        {"emptyReads", QByteArray::number(s.emptyReads)},
        {"crashAt", QByteArray::number(s.crashAtPage)},
        {"hangAt", QByteArray::number(s.hangAtPage)},
        {"openStatus", QByteArray::number(s.openStatus)},
    };
    QList<QByteArray> parts;
    for (const auto& [key, value] : fields) {
        parts << QByteArray(key) + '=' + value;
    }
    return parts.join(';');
}

DeviceSetup parseConfigLine(const QByteArray& line) {
    DeviceSetup s;
    // Starts from a default DeviceSetup, so missing keys keep their defaults and unknown keys are
    // ignored; trimmed drops the line's newline.
    for (const QByteArray& part : line.trimmed().split(';')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = part.left(eq);
        const QByteArray value = part.mid(eq + 1);
        if (key == "name") {
            s.name = value;
        } else if (key == "vendor") {
            s.vendor = value;
        } else if (key == "model") {
            s.model = value;
        } else if (key == "sources") {
            s.sources = split(value);
        } else if (key == "duplex") {
            s.duplex = DuplexKind(value.toInt());
        } else if (key == "modes") {
            s.modes = split(value);
        } else if (key == "resolutions") {
            // The line's list replaces the default resolutions instead of adding to them.
            s.resolutions.clear();
            for (const QByteArray& r : split(value)) {
                s.resolutions.push_back(r.toInt());
            }
        } else if (key == "contrast") {
            s.contrast = value.toInt() != 0;
        } else if (key == "pixelArea") {
            s.pixelArea = value.toInt() != 0;
        } else if (key == "bedWidth") {
            s.bedWidth = value.toDouble();
        } else if (key == "bedHeight") {
            s.bedHeight = value.toDouble();
        } else if (key == "sheets") {
            s.feederSheets = value.toInt();
        } else if (key == "feederEnd") {
            s.feederEnd = FeederEnd(value.toInt());
        } else if (key == "jamAfter") {
            s.jamAfterPages = value.toInt();
        } else if (key == "firstRead") {
            s.firstReadStatus = value.toInt();
        } else if (key == "strideShort") {
            s.strideShort = value.toInt();
        } else if (key == "unknownLength") {
            s.unknownLength = value.toInt();
        } else if (key == "emptyReads") {
            s.emptyReads = value.toInt();
        } else if (key == "crashAt") {
            s.crashAtPage = value.toInt();
        } else if (key == "hangAt") {
            s.hangAtPage = value.toInt();
        } else if (key == "openStatus") {
            s.openStatus = value.toInt();
        }
    }
    return s;
}

bool writeBackendConfig(const QString& folder, const std::vector<DeviceSetup>& setups) {
    // The file is truncated and gets one line per setup; false is returned only when it cannot be
    // opened.
    QFile file(folder + QStringLiteral("/fnxfake.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (const DeviceSetup& s : setups) {
        file.write(configLine(s) + '\n');
    }
    return true;
}

} // namespace fake
