#pragma once

// A device's own options (everything its driver offers beyond the scan panel), in a
// form that holds no driver type: the options dialog, `folionix devices --details`
// and the tests read and write them through this, whether the driver runs in the
// driver host or in the calling process.

#include "scan/WiaTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace wia {

enum class OptionType { Bool, Int, Fixed, String, Button, Group };
enum class OptionUnit { None, Pixel, Bit, Mm, Dpi, Percent, Microsecond };
enum class OptionConstraint { None, Range, WordList, StringList };

/// Capabilities of an option (a set of these bits).
enum OptionCap : std::uint32_t {
    kCapSoftSelect = 1u << 0, ///< software can set it
    kCapHardSelect = 1u << 1, ///< set by a switch on the device
    kCapSoftDetect = 1u << 2, ///< software can read it
    kCapEmulated = 1u << 3,
    kCapAutomatic = 1u << 4, ///< the device can choose the value itself
    kCapInactive = 1u << 5,
    kCapAdvanced = 1u << 6,
};

/// One option: its description and its current value.
struct DeviceOption {
    QByteArray name; ///< the driver's name ("mode", "resolution"); empty for groups
    QString title;
    QString description;
    OptionType type = OptionType::Int;
    OptionUnit unit = OptionUnit::None;
    int size = 1; ///< elements of an Int or Fixed option (more than 1: a table)
    std::uint32_t caps = 0;
    OptionConstraint constraint = OptionConstraint::None;
    double min = 0; ///< Range
    double max = 0;
    double quant = 0; ///< 0: any value within the range
    QList<double> words;
    QList<QByteArray> strings;
    /// bool, double (the first element of a table), QList<double> (a table) or
    /// QByteArray; invalid for groups, buttons and options that cannot be read.
    QVariant value;

    bool isActive() const { return !(caps & kCapInactive); }
    bool isSettable() const { return isActive() && (caps & kCapSoftSelect); }
    bool isReadable() const { return isActive() && (caps & kCapSoftDetect); }

    bool operator==(const DeviceOption&) const = default;
};

/// The options of one open device, numbered as the driver numbers them (option 0 is
/// the count). Values are read when the options are (re)loaded and after every write,
/// since a write can change other options, their ranges and which are active.
///
/// Threading: one thread at a time, never during a transfer of the same device.
class DeviceOptions {
public:
    virtual ~DeviceOptions() = default;

    /// Number of options, counting option 0.
    virtual int count() const = 0;
    /// The option at `index`; null out of range.
    virtual const DeviceOption* option(int index) const = 0;
    /// Writes a value (bool, number, text or table as `DeviceOption::value` holds
    /// them; a number goes to the nearest allowed value). False when the device
    /// refuses it.
    virtual bool setValue(int index, const QVariant& value) = 0;
    /// Asks the device to choose the value itself.
    virtual bool setAuto(int index) = 0;
    /// Presses a button option.
    virtual bool press(int index) = 0;
    /// Reads every description and value again from the device.
    virtual void reload() = 0;
    /// The gettext domain of the titles and descriptions ("sane-backends"), empty when
    /// the driver ships no translations.
    virtual QByteArray textDomain() const { return {}; }

    /// Index of the option with this name, or -1.
    int find(const char* name) const;
    bool isActive(int index) const;
    bool isSettable(int index) const;

    std::optional<double> number(int index) const;
    std::optional<QByteArray> string(int index) const;
    std::optional<bool> boolean(int index) const;
    bool setNumber(int index, double value) { return setValue(index, value); }
    bool setString(int index, const QByteArray& value) { return setValue(index, value); }
    bool setBoolean(int index, bool value) { return setValue(index, value); }

    /// The values of a string-list or word-list option.
    QList<QByteArray> strings(int index) const;
    std::vector<double> words(int index) const;
    struct Range {
        double min = 0;
        double max = 0;
        double quant = 0;
    };
    /// Lowest and highest value of a range or word-list option.
    std::optional<Range> range(int index) const;

    /// Every value that can be written back, in index order.
    struct Saved {
        std::vector<std::pair<QByteArray, QVariant>> values;
    };
    Saved save() const;
    /// Writes back the values of `saved` that differ now. Options are matched by
    /// name; a value the device refuses (an option no longer active) is skipped.
    void restore(const Saved& saved);
};

/// The options as text for a bug report, one option a line block in the manner of
/// `scanimage -A`: name, title, type, unit, constraint, current value, description.
QString describeOptions(const DeviceOptions& options);

/// The device and its options as text for a bug report: its ID (the SANE name),
/// vendor, model, type, the driver's version and every option. The same text comes
/// from `folionix devices --details` and the options dialog's "Angaben kopieren".
QString describeDevice(const DeviceInfo& device, const DeviceOptions& options);

} // namespace wia
