/*
 * Non-virtual helpers over a device's option table, which is reached only through count(),
 * option() and setValue(). Typed reads give nothing when an option is missing, inactive or of the
 * wrong type. save() and restore() carry values across by option name, not index. describeOptions
 * and describeDevice turn the table into locale-independent report text.
 */
#include "scan/DeviceOptions.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wia {

int DeviceOptions::find(const char* name) const {
    // Starts at 1 because option 0 is the count. The first option with the name wins, and unnamed
    // options such as groups never match.
    for (int i = 1; i < count(); ++i) {
        const DeviceOption* o = option(i);
        if (o && !o->name.isEmpty() && o->name == name) {
            return i;
        }
    }
    return -1;
}

bool DeviceOptions::isActive(int index) const {
    const DeviceOption* o = option(index);
    return o && o->isActive();
}

bool DeviceOptions::isSettable(int index) const {
    const DeviceOption* o = option(index);
    return o && o->isSettable();
}

std::optional<double> DeviceOptions::number(int index) const {
    const DeviceOption* o = option(index);
    // Int and Fixed share this reader. An invalid value is neither a double nor a table, so it
    // also gives nothing.
    if (!o || !o->isActive() || (o->type != OptionType::Int && o->type != OptionType::Fixed)) {
        return std::nullopt;
    }
    if (o->value.typeId() == QMetaType::Double) {
        return o->value.toDouble();
    }
    // A table gives its first element; an empty table gives nothing.
    const QList<double> table = o->value.value<QList<double>>();
    return table.isEmpty() ? std::nullopt : std::optional<double>(table.first());
}

std::optional<QByteArray> DeviceOptions::string(int index) const {
    const DeviceOption* o = option(index);
    if (!o || !o->isActive() || o->type != OptionType::String || !o->value.isValid()) {
        return std::nullopt;
    }
    return o->value.toByteArray();
}

std::optional<bool> DeviceOptions::boolean(int index) const {
    const DeviceOption* o = option(index);
    if (!o || !o->isActive() || o->type != OptionType::Bool || !o->value.isValid()) {
        return std::nullopt;
    }
    return o->value.toBool();
}

QList<QByteArray> DeviceOptions::strings(int index) const {
    const DeviceOption* o = option(index);
    // Returns the list even for an inactive option, and an empty list for any other constraint.
    return o && o->constraint == OptionConstraint::StringList ? o->strings : QList<QByteArray>();
}

std::vector<double> DeviceOptions::words(int index) const {
    const DeviceOption* o = option(index);
    if (!o || o->constraint != OptionConstraint::WordList) {
        return {};
    }
    return {o->words.begin(), o->words.end()};
}

std::optional<DeviceOptions::Range> DeviceOptions::range(int index) const {
    const DeviceOption* o = option(index);
    if (!o) {
        return std::nullopt;
    }
    if (o->constraint == OptionConstraint::Range) {
        return Range{o->min, o->max, o->quant};
    }
    // A word list becomes its lowest and highest word with step 0. For example, {300, 75, 150}
    // gives 75..300.
    if (o->constraint == OptionConstraint::WordList && !o->words.isEmpty()) {
        const auto [lo, hi] = std::minmax_element(o->words.begin(), o->words.end());
        return Range{*lo, *hi, 0};
    }
    return std::nullopt;
}

DeviceOptions::Saved DeviceOptions::save() const {
    Saved saved;
    // Skips option 0, unnamed, inactive, read-only and unreadable options, so everything saved can
    // be looked up by name again.
    for (int i = 1; i < count(); ++i) {
        const DeviceOption* o = option(i);
        if (o && o->isSettable() && o->value.isValid() && !o->name.isEmpty()) {
            saved.values.emplace_back(o->name, o->value);
        }
    }
    return saved;
}

void DeviceOptions::restore(const Saved& saved) {
    // Twice: a value written early (a mode) can make a later one active or change
    // its range, and a later one can reset an earlier one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, value] : saved.values) {
            // A name no longer offered gives -1, option(-1) is null, and the entry is skipped. The
            // write's result is ignored, so a refused value just stays as the device has it.
            const int index = find(name.constData());
            const DeviceOption* o = option(index);
            // Writes only values that differ, so the second pass rewrites only those the first
            // pass disturbed.
            if (o && o->isSettable() && o->value != value) {
                setValue(index, value);
            }
        }
    }
}

namespace {

QString typeName(OptionType type) {
    switch (type) {
    case OptionType::Bool:
        return QStringLiteral("bool");
    case OptionType::Int:
        return QStringLiteral("int");
    case OptionType::Fixed:
        return QStringLiteral("fixed");
    case OptionType::String:
        return QStringLiteral("string");
    case OptionType::Button:
        return QStringLiteral("button");
    case OptionType::Group:
        return QStringLiteral("group");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString unitName(OptionUnit unit) {
    switch (unit) {
    case OptionUnit::None:
        return {};
    case OptionUnit::Pixel:
        return QStringLiteral("pixel");
    case OptionUnit::Bit:
        return QStringLiteral("bit");
    case OptionUnit::Mm:
        return QStringLiteral("mm");
    case OptionUnit::Dpi:
        return QStringLiteral("dpi");
    case OptionUnit::Percent:
        return QStringLiteral("%");
    case OptionUnit::Microsecond:
        return QStringLiteral("us");
    }
    return {};
}

/// Numbers without the locale: a report reads the same everywhere.
QString numberText(double value) {
    // Ten significant digits; 0.1 prints as "0.1" and 1e-12 in exponent form.
    return QString::number(value, 'g', 10);
}

QString constraintText(const DeviceOption& o) {
    switch (o.constraint) {
    case OptionConstraint::None:
        return {};
    case OptionConstraint::Range: {
        // For example "50..1200 step 1"; the step is left out when quant is 0.
        QString text = numberText(o.min) + QStringLiteral("..") + numberText(o.max);
        if (o.quant > 0) {
            text += QStringLiteral(" step ") + numberText(o.quant);
        }
        return text;
    }
    case OptionConstraint::WordList: {
        QStringList words;
        for (double w : o.words) {
            words << numberText(w);
        }
        return words.join(QLatin1Char('|'));
    }
    case OptionConstraint::StringList: {
        QStringList values;
        for (const QByteArray& s : o.strings) {
            values << QString::fromUtf8(s);
        }
        return values.join(QLatin1Char('|'));
    }
    }
    return {};
}

QString valueText(const DeviceOption& o) {
    // Inactive is checked before the value, so an inactive option never shows a stale value.
    if (!o.isActive()) {
        return QStringLiteral("inactive");
    }
    if (!o.value.isValid()) {
        return QStringLiteral("-");
    }
    switch (o.value.typeId()) {
    case QMetaType::Bool:
        return o.value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QMetaType::Double:
        return numberText(o.value.toDouble());
    case QMetaType::QByteArray:
        return QString::fromUtf8(o.value.toByteArray());
    // Tables show at most 8 elements: a 600-entry gamma table shows 8 numbers then "... (600
    // values)". Other types read as an empty list and show nothing.
    default: {
        const QList<double> table = o.value.value<QList<double>>();
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 8); ++i) {
            shown << numberText(table[i]);
        }
        if (table.size() > 8) {
            shown << QStringLiteral("... (%1 values)").arg(table.size());
        }
        return shown.join(QLatin1Char(','));
    }
    }
}

} // namespace

QString describeOptions(const DeviceOptions& options) {
    QString text;
    // Null options are skipped, and groups become a bracketed header line instead of an option
    // line.
    for (int i = 1; i < options.count(); ++i) {
        const DeviceOption* o = options.option(i);
        if (!o) {
            continue;
        }
        if (o->type == OptionType::Group) {
            text += QStringLiteral("  [%1]\n").arg(o->title);
            continue;
        }
        QStringList kind{typeName(o->type)};
        // A table option shows its element count, for example "int[3]".
        if (o->size > 1) {
            kind.first() += QStringLiteral("[%1]").arg(o->size);
        }
        if (!unitName(o->unit).isEmpty()) {
            kind << unitName(o->unit);
        }
        // Read-only follows only the software-select bit, whatever the option's active state.
        if (!(o->caps & kCapSoftSelect)) {
            kind << QStringLiteral("read-only");
        }
        if (o->caps & kCapAdvanced) {
            kind << QStringLiteral("advanced");
        }
        // Produces a line such as `    --mode "Scan mode" (string) Color|Gray [Color]`; the
        // constraint sits between the kind and the bracketed value.
        text += QStringLiteral("    --%1 \"%2\" (%3)")
                    .arg(QString::fromUtf8(o->name), o->title, kind.join(QStringLiteral(", ")));
        const QString constraint = constraintText(*o);
        if (!constraint.isEmpty()) {
            text += QLatin1Char(' ') + constraint;
        }
        text += QStringLiteral(" [%1]\n").arg(valueText(*o));
        if (!o->description.isEmpty()) {
            // simplified() folds line breaks and runs of spaces so the description stays on one
            // indented line.
            text += QStringLiteral("        %1\n").arg(o->description.simplified());
        }
    }
    return text;
}

QString describeDevice(const DeviceInfo& device, const DeviceOptions& options) {
    QString text = QStringLiteral("Device %1\n").arg(device.ID);
    // Fixed labels in report order. Each line is "label: value", even when the value is empty.
    const std::pair<const char*, QString> fields[] = {
        {"Vendor", device.Vendor},
        {"Model", device.Model},
        {"Type", device.TypeName},
        {"Driver", device.PortName},
        {"Driver version", device.DriverVersion},
    };
    for (const auto& [label, value] : fields) {
        text += QStringLiteral("  %1: %2\n").arg(QLatin1String(label), value);
    }
    text += QStringLiteral("  Options:\n") + describeOptions(options);
    return text;
}

} // namespace wia
