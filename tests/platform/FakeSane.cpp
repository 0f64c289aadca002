#include "FakeSane.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstring>

namespace fake {

struct FakeDevice::Option {
    SANE_Option_Descriptor d{};
    std::string name;
    std::vector<std::string> strings;
    std::vector<SANE_String_Const> stringList;
    std::vector<SANE_Word> wordList;
    SANE_Range range{};
    SANE_Word word = 0;
    std::string text;
};

namespace {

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

std::unique_ptr<FakeDevice::Option> numberOption(const char* name, SANE_Value_Type type,
                                                 SANE_Word min, SANE_Word max, SANE_Word value) {
    auto o = std::make_unique<FakeDevice::Option>();
    o->name = name;
    o->d.type = type;
    o->d.size = sizeof(SANE_Word);
    o->range = {min, max, 0};
    o->d.constraint_type = SANE_CONSTRAINT_RANGE;
    o->d.constraint.range = &o->range;
    o->word = value;
    return o;
}

} // namespace

FakeDevice::FakeDevice(DeviceSetup setup, std::shared_ptr<DeviceLog> log)
    : m_setup(std::move(setup)), m_log(std::move(log)), m_sheetsLeft(m_setup.feederSheets) {
    m_options.push_back(numberOption("", SANE_TYPE_INT, 0, 0, 0)); // the option count
    m_options.push_back(stringOption(SANE_NAME_SCAN_MODE, m_setup.modes));
    auto resolution = std::make_unique<Option>();
    resolution->name = SANE_NAME_SCAN_RESOLUTION;
    resolution->d.type = SANE_TYPE_INT;
    resolution->d.size = sizeof(SANE_Word);
    resolution->wordList.push_back(SANE_Word(m_setup.resolutions.size()));
    resolution->wordList.insert(resolution->wordList.end(), m_setup.resolutions.begin(),
                                m_setup.resolutions.end());
    resolution->d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution->d.constraint.word_list = resolution->wordList.data();
    resolution->word = m_setup.resolutions.front();
    m_options.push_back(std::move(resolution));
    if (!m_setup.sources.isEmpty()) {
        m_options.push_back(stringOption(SANE_NAME_SCAN_SOURCE, m_setup.sources));
    }
    m_options.push_back(
        numberOption(SANE_NAME_SCAN_TL_X, SANE_TYPE_FIXED, 0, SANE_FIX(m_setup.bedWidth), 0));
    m_options.push_back(
        numberOption(SANE_NAME_SCAN_TL_Y, SANE_TYPE_FIXED, 0, SANE_FIX(m_setup.bedHeight), 0));
    m_options.push_back(numberOption(SANE_NAME_SCAN_BR_X, SANE_TYPE_FIXED, 0,
                                     SANE_FIX(m_setup.bedWidth), SANE_FIX(m_setup.bedWidth)));
    m_options.push_back(numberOption(SANE_NAME_SCAN_BR_Y, SANE_TYPE_FIXED, 0,
                                     SANE_FIX(m_setup.bedHeight), SANE_FIX(m_setup.bedHeight)));
    if (m_setup.contrast) {
        m_options.push_back(numberOption(SANE_NAME_CONTRAST, SANE_TYPE_INT, -100, 100, 0));
    }
    m_options[0]->word = SANE_Word(m_options.size());
    for (auto& o : m_options) {
        o->d.name = o->name.c_str();
        o->d.title = o->d.name;
        o->d.desc = o->d.name;
        o->d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    }
}

FakeDevice::~FakeDevice() = default;

const SANE_Option_Descriptor* FakeDevice::optionDescriptor(SANE_Int index) {
    return index >= 0 && index < SANE_Int(m_options.size()) ? &m_options[size_t(index)]->d
                                                            : nullptr;
}

SANE_Status FakeDevice::controlOption(SANE_Int index, SANE_Action action, void* value,
                                      SANE_Int* info) {
    if (info) {
        *info = 0;
    }
    if (index < 0 || index >= SANE_Int(m_options.size()) || m_scanning) {
        return SANE_STATUS_INVAL;
    }
    Option& o = *m_options[size_t(index)];
    if (action == SANE_ACTION_GET_VALUE) {
        if (o.d.type == SANE_TYPE_STRING) {
            std::strncpy(static_cast<char*>(value), o.text.c_str(), size_t(o.d.size));
        } else {
            *static_cast<SANE_Word*>(value) = o.word;
        }
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || index == 0) {
        return SANE_STATUS_UNSUPPORTED;
    }
    if (o.d.type == SANE_TYPE_STRING) {
        const std::string v(static_cast<const char*>(value));
        if (std::find(o.strings.begin(), o.strings.end(), v) == o.strings.end()) {
            return SANE_STATUS_INVAL;
        }
        o.text = v;
        m_log->sets.push_back(o.name + "=" + v);
        return SANE_STATUS_GOOD;
    }
    SANE_Word w = *static_cast<const SANE_Word*>(value);
    if (o.d.constraint_type == SANE_CONSTRAINT_RANGE) {
        w = std::clamp(w, o.range.min, o.range.max);
    } else if (std::find(o.wordList.begin() + 1, o.wordList.end(), w) == o.wordList.end()) {
        return SANE_STATUS_INVAL;
    }
    o.word = w;
    const double shown = o.d.type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
    m_log->sets.push_back(o.name + "=" + QByteArray::number(shown, 'g', 6).toStdString());
    return SANE_STATUS_GOOD;
}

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
    return o ? QByteArray::fromStdString(o->text) : QByteArray();
}

double FakeDevice::number(const char* name) {
    Option* o = option(name);
    if (!o) {
        return 0;
    }
    return o->d.type == SANE_TYPE_FIXED ? SANE_UNFIX(o->word) : double(o->word);
}

SANE_Status FakeDevice::start() {
    ++m_log->starts;
    const QByteArray source = string(SANE_NAME_SCAN_SOURCE);
    const bool feeder = source.startsWith("ADF");
    const bool duplex = source.contains("Duplex");
    if (m_setup.jamAfterPages >= 0 && m_pages == m_setup.jamAfterPages) {
        return SANE_STATUS_JAMMED;
    }
    if (feeder) {
        // A duplex sheet gives its back (odd page count so far) without a new sheet.
        const bool backSide = duplex && m_pages % 2 == 1;
        if (!backSide) {
            if (m_sheetsLeft == 0) {
                m_sheetsLeft = m_setup.feederSheets; // refilled for the next batch
                return SANE_STATUS_NO_DOCS;
            }
            --m_sheetsLeft;
        }
    }
    ++m_pages;
    SANE_Parameters p{};
    parameters(&p);
    m_remaining = std::int64_t(p.bytes_per_line) * p.lines;
    m_scanning = true;
    return SANE_STATUS_GOOD;
}

SANE_Status FakeDevice::parameters(SANE_Parameters* p) {
    const QByteArray mode = string(SANE_NAME_SCAN_MODE);
    const double dpi = number(SANE_NAME_SCAN_RESOLUTION);
    p->format = mode == "Color" ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p->depth = mode == "Lineart" ? 1 : 8;
    p->last_frame = SANE_TRUE;
    p->pixels_per_line =
        SANE_Int(dpi * (number(SANE_NAME_SCAN_BR_X) - number(SANE_NAME_SCAN_TL_X)) / 25.4);
    p->lines = SANE_Int(dpi * (number(SANE_NAME_SCAN_BR_Y) - number(SANE_NAME_SCAN_TL_Y)) / 25.4);
    p->bytes_per_line = p->depth == 1 ? (p->pixels_per_line + 7) / 8
                                      : p->pixels_per_line * (p->format == SANE_FRAME_RGB ? 3 : 1);
    return SANE_STATUS_GOOD;
}

SANE_Status FakeDevice::read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    *length = 0;
    if (!m_scanning) {
        return SANE_STATUS_INVAL;
    }
    if (m_remaining == 0) {
        m_scanning = false;
        return SANE_STATUS_EOF;
    }
    const SANE_Int n = SANE_Int(std::min<std::int64_t>(m_remaining, maxLength));
    const bool lineart = string(SANE_NAME_SCAN_MODE) == "Lineart";
    const int value = lineart ? (m_pages % 2 ? 0xff : 0x00) : pageValue(m_pages);
    std::memset(data, value, size_t(n));
    m_remaining -= n;
    *length = n;
    return SANE_STATUS_GOOD;
}

void FakeDevice::cancel() {
    ++m_log->cancels;
    m_scanning = false;
}

FakeBackend::FakeBackend(std::vector<DeviceSetup> setups) : m_setups(std::move(setups)) {}

SANE_Status FakeBackend::devices(std::vector<wia::internal::SaneDeviceEntry>& out) {
    out.clear();
    for (const DeviceSetup& s : m_setups) {
        out.push_back({s.name, s.vendor, s.model, "sheetfed scanner"});
    }
    return SANE_STATUS_GOOD;
}

SANE_Status FakeBackend::open(const QByteArray& name,
                              std::unique_ptr<wia::internal::SaneHandle>& handle) {
    for (const DeviceSetup& s : m_setups) {
        if (s.name == name) {
            log = std::make_shared<DeviceLog>();
            handle = std::make_unique<FakeDevice>(s, log);
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_INVAL;
}

} // namespace fake
