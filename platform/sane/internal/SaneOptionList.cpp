/*
 * Presents a SaneOptions as the driver-neutral option list, keeping a vector of DeviceOption
 * snapshots with one entry per SANE option, option 0 included. reload() first refreshes
 * SaneOptions, then rebuilds every entry through describe(). setValue, setAuto and press reload
 * afterwards, so the snapshots follow options the backend changed as a side effect. count() and
 * option() only read the snapshots. The SaneOptions object is borrowed and must outlive the list.
 */
#include "platform/sane/internal/SaneOptionList.h"

namespace wia::internal {

namespace {

// An unknown SANE type maps to Group, which offers nothing to show or set.
OptionType typeOf(SANE_Value_Type type) {
    switch (type) {
    case SANE_TYPE_BOOL:
        return OptionType::Bool;
    case SANE_TYPE_INT:
        return OptionType::Int;
    case SANE_TYPE_FIXED:
        return OptionType::Fixed;
    case SANE_TYPE_STRING:
        return OptionType::String;
    case SANE_TYPE_BUTTON:
        return OptionType::Button;
    case SANE_TYPE_GROUP:
        return OptionType::Group;
    }
    return OptionType::Group; // nothing to show or set
}

OptionUnit unitOf(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_NONE:
        return OptionUnit::None;
    case SANE_UNIT_PIXEL:
        return OptionUnit::Pixel;
    case SANE_UNIT_BIT:
        return OptionUnit::Bit;
    case SANE_UNIT_MM:
        return OptionUnit::Mm;
    case SANE_UNIT_DPI:
        return OptionUnit::Dpi;
    case SANE_UNIT_PERCENT:
        return OptionUnit::Percent;
    case SANE_UNIT_MICROSECOND:
        return OptionUnit::Microsecond;
    }
    return OptionUnit::None;
}

// Translates the capability bits one by one; SANE bits outside the table are dropped.
std::uint32_t capsOf(SANE_Int cap) {
    std::uint32_t caps = 0;
    const std::pair<SANE_Int, std::uint32_t> bits[] = {
        {SANE_CAP_SOFT_SELECT, kCapSoftSelect}, {SANE_CAP_HARD_SELECT, kCapHardSelect},
        {SANE_CAP_SOFT_DETECT, kCapSoftDetect}, {SANE_CAP_EMULATED, kCapEmulated},
        {SANE_CAP_AUTOMATIC, kCapAutomatic},    {SANE_CAP_INACTIVE, kCapInactive},
        {SANE_CAP_ADVANCED, kCapAdvanced},
    };
    for (const auto& [sane, ours] : bits) {
        if (cap & sane) {
            caps |= ours;
        }
    }
    return caps;
}

// A null SANE string, e.g. a missing title, becomes a null QString.
QString text(SANE_String_Const s) {
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// Builds the snapshots at once, which also reloads the SaneOptions descriptors.
SaneOptionList::SaneOptionList(SaneOptions& options) : m_options(options) {
    reload();
}

DeviceOption SaneOptionList::describe(SaneOptions& options, int index) {
    DeviceOption o;
    const SANE_Option_Descriptor* d = options.descriptor(index);
    // An index outside the list gives a default DeviceOption.
    if (!d) {
        return o;
    }
    o.name = d->name ? QByteArray(d->name) : QByteArray();
    o.title = text(d->title);
    o.description = text(d->desc);
    o.type = typeOf(d->type);
    o.unit = unitOf(d->unit);
    o.caps = capsOf(d->cap);
    const bool numeric = d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED;
    // Numeric options count their size in words, e.g. a 1024-byte table of 4-byte words gives 256,
    // and never less than 1. For any other type the size is 1, because d->size there is a byte
    // length.
    o.size = numeric ? std::max(1, int(d->size / SANE_Int(sizeof(SANE_Word)))) : 1;
    // With a range constraint present, options.range() is sure to return a value, so it is
    // dereferenced without a check.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.constraint = OptionConstraint::Range;
        const auto range = options.range(index);
        o.min = range->min;
        o.max = range->max;
        o.quant = range->quant;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        o.constraint = OptionConstraint::WordList;
        const std::vector<double> words = options.words(index);
        o.words = QList<double>(words.begin(), words.end());
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        o.constraint = OptionConstraint::StringList;
        o.strings = options.strings(index);
    }
    // An unreadable option keeps an invalid value, and the device is not asked for one.
    if (!o.isReadable()) {
        return o;
    }
    switch (d->type) {
    case SANE_TYPE_BOOL:
        if (const auto value = options.boolean(index)) {
            o.value = *value;
        }
        break;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED:
        if (const auto values = options.numbers(index)) {
            // A single number becomes a double, an array a QList<double>.
            o.value = o.size == 1
                          ? QVariant(values->front())
                          : QVariant::fromValue(QList<double>(values->begin(), values->end()));
        }
        break;
    case SANE_TYPE_STRING:
        if (const auto value = options.string(index)) {
            o.value = *value;
        }
        break;
    default:
        break;
    }
    return o;
}

void SaneOptionList::reload() {
    m_options.reload();
    m_list.clear();
    for (int i = 0; i < m_options.count(); ++i) {
        m_list.push_back(describe(m_options, i));
    }
}

const DeviceOption* SaneOptionList::option(int index) const {
    // Any index outside the list gives null, so callers need not check bounds.
    return index >= 0 && index < count() ? &m_list[size_t(index)] : nullptr;
}

bool SaneOptionList::setValue(int index, const QVariant& value) {
    const DeviceOption* o = option(index);
    // An invalid variant is refused before anything is written or reloaded.
    if (!o || !o->isSettable() || !value.isValid()) {
        return false;
    }
    bool written = false;
    switch (o->type) {
    case OptionType::Bool:
        written = m_options.setBoolean(index, value.toBool());
        break;
    case OptionType::Int:
    case OptionType::Fixed:
        // A list fills an array option element by element, repeating itself if short; a plain
        // number goes to setNumber, which fills every element with it.
        if (value.metaType() == QMetaType::fromType<QList<double>>()) {
            const QList<double> table = value.value<QList<double>>();
            written = m_options.setNumbers(index, {table.begin(), table.end()});
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            // Text that does not convert to a number fails without a write.
            written = ok && m_options.setNumber(index, number);
        }
        break;
    case OptionType::String:
        written = m_options.setString(index, value.toByteArray());
        break;
    // Buttons and groups take no value here; press() handles buttons.
    default:
        break;
    }
    // A write can change other options, their ranges and which are active.
    reload();
    return written;
}

bool SaneOptionList::setAuto(int index) {
    // SaneOptions refuses options without SANE_CAP_AUTOMATIC; the list is reloaded either way.
    const bool written = m_options.setAuto(index);
    reload();
    return written;
}

bool SaneOptionList::press(int index) {
    // Only settable button options can be pressed; the list is reloaded even when the press fails.
    const bool written = m_options.press(index);
    reload();
    return written;
}

} // namespace wia::internal
