#pragma once

#include "platform/sane/internal/SaneInterface.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

namespace wia::internal {

/// Typed access to the options of an open SANE device. Numbers are handled as
/// doubles whatever the option's type (SANE_Int or SANE_Fixed); only the first
/// element of an array option is read or written through the number calls.
///
/// Option indices stay valid until a write reports SANE_INFO_RELOAD_OPTIONS; the
/// descriptors are then read again and names must be looked up anew.
class SaneOptions {
public:
    explicit SaneOptions(SaneHandle& handle);

    struct Range {
        double min = 0;
        double max = 0;
        double quant = 0; ///< 0: any value
    };

    /// Number of options, counting option 0 (the count itself).
    int count() const { return static_cast<int>(m_descriptors.size()); }
    /// Index of the option with this name (as sane_control_option knows it), or -1.
    int find(const char* name) const;
    const SANE_Option_Descriptor* descriptor(int index) const;
    bool isActive(int index) const;
    /// Active and settable by software.
    bool isSettable(int index) const;

    std::optional<double> number(int index);
    /// Sets a number (snapped to the option's constraint by `snap`); returns false
    /// when the device refuses it.
    bool setNumber(int index, double value);
    /// Every element of a number option (a table has several).
    std::optional<std::vector<double>> numbers(int index);
    /// Writes every element of a number option; a shorter list is repeated.
    bool setNumbers(int index, const std::vector<double>& values);
    std::optional<QByteArray> string(int index);
    bool setString(int index, const QByteArray& value);
    std::optional<bool> boolean(int index);
    bool setBoolean(int index, bool value);
    /// Asks the device to pick the value itself (SANE_ACTION_SET_AUTO).
    bool setAuto(int index);
    /// Presses a button option.
    bool press(int index);

    /// The value list of a string-list option (empty for others).
    QList<QByteArray> strings(int index) const;
    /// The value list of a word-list option, as numbers (empty for others).
    std::vector<double> words(int index) const;
    /// Lowest and highest value of a range or word-list option.
    std::optional<Range> range(int index) const;
    /// The allowed value nearest to `value` (rounded to the range's step, or the
    /// nearest word); `value` itself for an unconstrained option.
    double snap(int index, double value) const;

    /// The value in the option's unit as the device reports it, for the given raw word.
    double fromWord(int index, SANE_Word word) const;
    SANE_Word toWord(int index, double value) const;

    /// Reads the descriptors again (after a write that asked for it).
    void reload();

private:
    SANE_Status control(int index, SANE_Action action, void* value);

    SaneHandle& m_handle;
    std::vector<const SANE_Option_Descriptor*> m_descriptors;
};

} // namespace wia::internal
