/*
 * Wraps a SaneHandle's options: caches their descriptor pointers, and reads and writes values in
 * SANE's word and string formats, with fixed-point words as doubles. Every value access goes
 * through control(), which reloads the descriptor cache when the backend reports that options
 * changed. Indices and descriptor pointers taken before a write can therefore be stale after it.
 * Setters first require an active, settable option of the right type and snap numbers to its range
 * or word list. Option 0 holds SANE's option count; reload() reads it, and find() never returns
 * it.
 */
#include "platform/sane/internal/SaneOptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wia::internal {

SaneOptions::SaneOptions(SaneHandle& handle) : m_handle(handle) {
    reload();
}

// Clearing first means that a failed count leaves an empty list, not stale descriptors.
void SaneOptions::reload() {
    m_descriptors.clear();
    SANE_Int total = 0;
    // The count is option 0's value; when option 0 has no descriptor, total stays 0 and no options
    // are listed.
    if (m_handle.optionDescriptor(0) &&
        m_handle.controlOption(0, SANE_ACTION_GET_VALUE, &total, nullptr) != SANE_STATUS_GOOD) {
        total = 0;
    }
    for (SANE_Int i = 0; i < total; ++i) {
        const SANE_Option_Descriptor* d = m_handle.optionDescriptor(i);
        // The list stops at the first missing descriptor, so indices stay contiguous and match
        // SANE's.
        if (!d) {
            break;
        }
        m_descriptors.push_back(d);
    }
}

int SaneOptions::find(const char* name) const {
    // Starts at 1 to skip the count option; names compare exactly and case-sensitively, and -1
    // means not found.
    for (int i = 1; i < count(); ++i) {
        const SANE_Option_Descriptor* d = m_descriptors[static_cast<size_t>(i)];
        if (d->name && std::strcmp(d->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

const SANE_Option_Descriptor* SaneOptions::descriptor(int index) const {
    return index >= 0 && index < count() ? m_descriptors[static_cast<size_t>(index)] : nullptr;
}

bool SaneOptions::isActive(int index) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    return d && SANE_OPTION_IS_ACTIVE(d->cap);
}

bool SaneOptions::isSettable(int index) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

SANE_Status SaneOptions::control(int index, SANE_Action action, void* value) {
    SANE_Int info = 0;
    const SANE_Status status = m_handle.controlOption(index, action, value, &info);
    // The backend sets SANE_INFO_RELOAD_OPTIONS when a write changed other options' descriptors,
    // so the cache must be refreshed before it is used again.
    if (status == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS)) {
        reload();
    }
    return status;
}

double SaneOptions::fromWord(int index, SANE_Word word) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    // Fixed words carry 16 fraction bits, e.g. 4718592 becomes 72.0; integer words convert
    // directly.
    return d && d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

SANE_Word SaneOptions::toWord(int index, double value) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (d && d->type == SANE_TYPE_FIXED) {
        // E.g. 25.4 mm becomes 25.4 * 65536 = 1664614.4, rounded to 1664614.
        return static_cast<SANE_Word>(std::lround(value * (1 << SANE_FIXED_SCALE_SHIFT)));
    }
    return static_cast<SANE_Word>(std::lround(value));
}

std::optional<double> SaneOptions::number(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < 1) {
        return std::nullopt;
    }
    // The buffer holds the whole array plus a spare word, because the backend writes every
    // element; only the first is returned.
    std::vector<SANE_Word> words(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (control(index, SANE_ACTION_GET_VALUE, words.data()) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return fromWord(index, words[0]);
}

bool SaneOptions::setNumber(int index, double value) {
    const SANE_Option_Descriptor* d = descriptor(index);
    // isSettable() has already ensured that d is non-null.
    if (!isSettable(index) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) {
        return false;
    }
    // An array option (a gamma table, say) gets the value in every element.
    std::vector<SANE_Word> words(
        std::max<size_t>(1, static_cast<size_t>(d->size) / sizeof(SANE_Word)),
        toWord(index, snap(index, value)));
    return control(index, SANE_ACTION_SET_VALUE, words.data()) == SANE_STATUS_GOOD;
}

std::optional<std::vector<double>> SaneOptions::numbers(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < 1) {
        return std::nullopt;
    }
    // E.g. a 4-byte option gives 1 word; the extra buffer word matches number().
    const size_t count = std::max<size_t>(1, static_cast<size_t>(d->size) / sizeof(SANE_Word));
    std::vector<SANE_Word> words(count + 1);
    if (control(index, SANE_ACTION_GET_VALUE, words.data()) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::vector<double> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(fromWord(index, words[i]));
    }
    return out;
}

bool SaneOptions::setNumbers(int index, const std::vector<double>& values) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!isSettable(index) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
        values.empty()) {
        return false;
    }
    const size_t count = std::max<size_t>(1, static_cast<size_t>(d->size) / sizeof(SANE_Word));
    std::vector<SANE_Word> words(count);
    for (size_t i = 0; i < count; ++i) {
        // The given values repeat cyclically, e.g. two values into four words give a, b, a, b;
        // values beyond the option's size are ignored.
        words[i] = toWord(index, snap(index, values[i % values.size()]));
    }
    return control(index, SANE_ACTION_SET_VALUE, words.data()) == SANE_STATUS_GOOD;
}

std::optional<QByteArray> SaneOptions::string(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING || d->size < 1) {
        return std::nullopt;
    }
    // d->size is the string buffer's size including its terminating zero; the extra byte keeps the
    // copy terminated even if the backend fills the buffer.
    QByteArray buffer(d->size + 1, '\0');
    if (control(index, SANE_ACTION_GET_VALUE, buffer.data()) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return QByteArray(buffer.constData()); // up to the terminating zero
}

bool SaneOptions::setString(int index, const QByteArray& value) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!isSettable(index) || d->type != SANE_TYPE_STRING) {
        return false;
    }
    // The value must leave room for the terminating zero, e.g. at most 15 bytes in a 16-byte
    // option.
    if (value.size() >= d->size) {
        return false;
    }
    QByteArray buffer = value;
    // SANE expects a buffer of the option's full size, so the rest is padded with zeros.
    buffer.resize(d->size, '\0');
    return control(index, SANE_ACTION_SET_VALUE, buffer.data()) == SANE_STATUS_GOOD;
}

std::optional<bool> SaneOptions::boolean(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_BOOL) {
        return std::nullopt;
    }
    SANE_Bool value = SANE_FALSE;
    if (control(index, SANE_ACTION_GET_VALUE, &value) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return value != SANE_FALSE;
}

bool SaneOptions::setBoolean(int index, bool value) {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!isSettable(index) || d->type != SANE_TYPE_BOOL) {
        return false;
    }
    SANE_Bool word = value ? SANE_TRUE : SANE_FALSE;
    return control(index, SANE_ACTION_SET_VALUE, &word) == SANE_STATUS_GOOD;
}

bool SaneOptions::setAuto(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    // Only options that declare SANE_CAP_AUTOMATIC may be set to automatic.
    return isSettable(index) && (d->cap & SANE_CAP_AUTOMATIC) &&
           control(index, SANE_ACTION_SET_AUTO, nullptr) == SANE_STATUS_GOOD;
}

bool SaneOptions::press(int index) {
    const SANE_Option_Descriptor* d = descriptor(index);
    // A button takes no value, so a null pointer is passed.
    return isSettable(index) && d->type == SANE_TYPE_BUTTON &&
           control(index, SANE_ACTION_SET_VALUE, nullptr) == SANE_STATUS_GOOD;
}

QList<QByteArray> SaneOptions::strings(int index) const {
    QList<QByteArray> out;
    const SANE_Option_Descriptor* d = descriptor(index);
    // The string list ends at a null pointer.
    if (d && d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        for (int i = 0; d->constraint.string_list[i]; ++i) {
            out << QByteArray(d->constraint.string_list[i]);
        }
    }
    return out;
}

std::vector<double> SaneOptions::words(int index) const {
    std::vector<double> out;
    const SANE_Option_Descriptor* d = descriptor(index);
    if (d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        const SANE_Word* list = d->constraint.word_list;
        // A word list's first element is its length, and the values follow it.
        for (int i = 1; i <= list[0]; ++i) {
            out.push_back(fromWord(index, list[i]));
        }
    }
    return out;
}

std::optional<SaneOptions::Range> SaneOptions::range(int index) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d) {
        return std::nullopt;
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        return Range{fromWord(index, d->constraint.range->min),
                     fromWord(index, d->constraint.range->max),
                     fromWord(index, d->constraint.range->quant)};
    }
    // A word list gives its smallest and largest value, with step 0, e.g. 75, 150, 300, 600 gives
    // 75 .. 600.
    const std::vector<double> list = words(index);
    if (list.empty()) {
        return std::nullopt;
    }
    const auto [lo, hi] = std::minmax_element(list.begin(), list.end());
    return Range{*lo, *hi, 0};
}

double SaneOptions::snap(int index, double value) const {
    const SANE_Option_Descriptor* d = descriptor(index);
    if (!d) {
        return value;
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        // range() cannot fail here, because the range constraint was just checked.
        const Range r = *range(index);
        double v = std::clamp(value, r.min, r.max);
        if (r.quant > 0) {
            // E.g. min 0 and step 0.5 turn 3.3 into 3.5. Rounding can pass max when max is off the
            // grid: step 4 and max 10 turn 10 into 12, which is cut back to 10.
            v = r.min + std::round((v - r.min) / r.quant) * r.quant;
            v = std::min(v, r.max);
        }
        return v;
    }
    const std::vector<double> list = words(index);
    // Options without a range or word list take the value unchanged.
    if (list.empty()) {
        return value;
    }
    // The nearest word wins; on a tie min_element keeps the earlier one, e.g. 150 among 100, 200
    // gives 100.
    return *std::min_element(list.begin(), list.end(), [value](double a, double b) {
        return std::abs(a - value) < std::abs(b - value);
    });
}

} // namespace wia::internal
