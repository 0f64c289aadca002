/*
 * Builds a dialog that edits a device's options. A "Scan" group comes first and holds the
 * well-known options in a fixed order with the program's own labels. Further groups follow the
 * driver's own grouping and hold the other software-settable options and the buttons. Each editor
 * writes its change to the options object at once and then queues a rebuild of the whole page,
 * because one change can alter which options are active or settable. Rejecting restores the
 * snapshot taken when the dialog opened. install makes this dialog the one a device shows modally,
 * and the device gets Ok or Cancelled back.
 */
#include "scan/ScannerOptionsDialog.h"

#include "scan/GettextCatalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace scan {

using wia::DeviceOption;
using wia::OptionConstraint;
using wia::OptionType;
using wia::OptionUnit;

namespace {

/// The options shown first, with our own labels, in this order. The names are SANE's
/// well-known option names.
struct MainOption {
    // SANE option name, compared byte for byte with the device's option names.
    const char* name;
    const char* label;
};
// The order of this array is the order of the rows in the "Scan" group; the labels are translated
// when each row is added.
constexpr std::array<MainOption, 10> kMainOptions{{
    {"mode", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Farbmodus")},
    {"depth", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Farbtiefe")},
    {"resolution", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung")},
    {"x-resolution", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung waagerecht")},
    {"y-resolution", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung senkrecht")},
    {"source", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Quelle")},
    {"tl-x", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich links")},
    {"tl-y", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich oben")},
    {"br-x", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich rechts")},
    {"br-y", QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich unten")},
}};

// A linear search over the ten names, so that main options are left out of the other groups and
// never appear twice.
bool isMainOption(const QByteArray& name) {
    for (const MainOption& m : kMainOptions) {
        if (name == m.name) {
            return true;
        }
    }
    return false;
}

// None, and any unit not listed, gives no suffix.
QString unitSuffix(OptionUnit unit) {
    switch (unit) {
    case OptionUnit::Pixel:
        return QStringLiteral(" px");
    case OptionUnit::Bit:
        return QStringLiteral(" bit");
    case OptionUnit::Mm:
        return QStringLiteral(" mm");
    case OptionUnit::Dpi:
        return QStringLiteral(" dpi");
    case OptionUnit::Percent:
        return QStringLiteral(" %");
    case OptionUnit::Microsecond:
        return QStringLiteral(" µs");
    case OptionUnit::None:
        break;
    }
    return {};
}

// Formats with up to eight significant digits in the default locale, so 300 shows as "300".
QString number(double value) {
    return QLocale().toString(value, 'g', 8);
}

/// The language of the driver's texts: its code comes from our own translation, so
/// it follows the program's language switch and not the process's locale.
QString deviceTextLanguage() {
    //: The gettext language code for scanner option texts: de in German, en in English.
    return QCoreApplication::translate("scan::ScannerOptionsDialog", "de");
}

} // namespace

// m_opened is a snapshot taken before any editor can change the options; reject puts it back.
ScannerOptionsDialog::ScannerOptionsDialog(wia::DeviceOptions& options,
                                           const wia::DeviceInfo& device, QWidget* parent)
    : QDialog(parent), m_options(options), m_device(device), m_opened(options.save()) {
    setWindowTitle(tr("Scanner-Einstellungen – %1").arg(device.Name));
    auto* layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll);
    auto* buttons = new QDialogButtonBox(this);
    // Copies the device together with the option values as they stand now, including changes made
    // in this dialog.
    QPushButton* copy = buttons->addButton(tr("Angaben kopieren"), QDialogButtonBox::ActionRole);
    copy->setToolTip(tr("Den Scanner und alle seine Einstellungen als Text in die "
                        "Zwischenablage legen, etwa für eine Fehlermeldung"));
    QPushButton* scanButton = buttons->addButton(tr("Scannen"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    // Being the default button, Scan is what Enter triggers.
    scanButton->setDefault(true);
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(wia::describeDevice(m_device, m_options));
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The page is built before fitToContent, so its size hint reflects the real rows.
    rebuild();
    fitToContent();
}

// A null parent unregisters the handler instead of installing one.
void ScannerOptionsDialog::install(QWidget* parent) {
    if (!parent) {
        wia::setDeviceDialogHandler(nullptr);
        return;
    }
    // QPointer turns null if the owner is deleted, so the dialog then opens without a parent
    // rather than with a dangling one.
    QPointer<QWidget> owner(parent);
    wia::setDeviceDialogHandler([owner](wia::Device& device) {
        // The dialog lives on the stack and runs modally; only an accepted exec counts as Ok.
        ScannerOptionsDialog dialog(device.options(), device.info(), owner.data());
        return dialog.exec() == QDialog::Accepted ? wia::Device::DialogResult::Ok
                                                  : wia::Device::DialogResult::Cancelled;
    });
}

// Looks up a shown editor by option name; gives null for options without an editor. A rebuild
// replaces every pointer in the map.
QWidget* ScannerOptionsDialog::editor(const char* name) const {
    const auto it = m_editors.find(QByteArray(name));
    return it == m_editors.end() ? nullptr : it->second;
}

// Returns the driver's text unchanged when it is empty, when the driver names no text domain, or
// when the language is English; otherwise it goes through a cached gettext catalog for that domain
// and language.
QString ScannerOptionsDialog::deviceText(const QString& text) const {
    const QString language = deviceTextLanguage();
    if (text.isEmpty() || m_options.textDomain().isEmpty() || language == QLatin1String("en")) {
        return text;
    }
    return GettextCatalog::cached(m_options.textDomain(), language).translate(text);
}

// Restores the options before the dialog closes, so the device is back in its state from before
// the dialog opened.
void ScannerOptionsDialog::reject() {
    // Whatever was changed in the dialog must not stay for the next scans.
    m_options.restore(m_opened);
    QDialog::reject();
}

void ScannerOptionsDialog::fitToContent() {
    // Wide enough for every row and, up to most of the screen, high enough for all of
    // them, so no field is cut off.
    QWidget* page = m_scroll->widget();
    // rest is the space outside the scroll area, that is the margins and the button row. Example:
    // content 500×800, frame 2, bar 16, rest 20×60 gives 538×862.
    const QSize content = page ? page->sizeHint() : QSize();
    const int frame = 2 * m_scroll->frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize rest = sizeHint() - m_scroll->sizeHint();
    QSize wanted(content.width() + frame + bar + rest.width(),
                 content.height() + frame + rest.height());
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen) {
        // The size is capped at 90% of the available screen, so a 1920×1040 area allows up to
        // 1728×936.
        const QSize room = screen->availableGeometry().size() * 0.9;
        wanted = wanted.boundedTo(room);
    }
    // The 420×300 minimum is applied after the cap, so it wins even on a tiny screen.
    resize(wanted.expandedTo(QSize(420, 300)));
}

void ScannerOptionsDialog::scheduleRebuild() {
    // The editor that changed is part of the page being replaced: rebuild later.
    if (!m_rebuildPending) {
        m_rebuildPending = true;
        // Queued through the event loop, so the signal handler returns before its editor is
        // deleted. The flag merges several changes made in one pass into one rebuild.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

void ScannerOptionsDialog::rebuild() {
    m_rebuildPending = false;
    // The scroll position is kept across the rebuild, so the user stays at the same place after
    // changing an option.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old editors die with the old page, so their pointers must not outlive it.
    m_editors.clear();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* main = new QGroupBox(tr("Scan"), page);
    auto* form = new QFormLayout(main);
    addMainOptions(form);
    layout->addWidget(main);
    addOtherOptions(page);
    layout->addStretch();
    m_scroll->setWidget(page); // deletes the previous page
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Missing or inactive options get no row, and neither do options for which makeEditor returns
// null.
void ScannerOptionsDialog::addMainOptions(QFormLayout* form) {
    for (const MainOption& m : kMainOptions) {
        const int index = m_options.find(m.name);
        if (index < 0 || !m_options.isActive(index)) {
            continue;
        }
        if (QWidget* editor = makeEditor(index)) {
            form->addRow(QCoreApplication::translate("scan::ScannerOptionsDialog", m.label),
                         editor);
        }
    }
}

void ScannerOptionsDialog::addOtherOptions(QWidget* page) {
    QFormLayout* form = nullptr;
    // Starts at 1, so the option at index 0 never gets an editor here.
    for (int index = 1; index < m_options.count(); ++index) {
        const DeviceOption* o = m_options.option(index);
        // Each Group option opens a new box. Options that come before the first group share one
        // "Weitere Einstellungen" box. The Group option itself gets no row.
        if (o->type == OptionType::Group || !form) {
            auto* box = new QGroupBox(o->type == OptionType::Group ? deviceText(o->title)
                                                                   : tr("Weitere Einstellungen"),
                                      page);
            form = new QFormLayout(box);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            page->layout()->addWidget(box);
            if (o->type == OptionType::Group) {
                continue;
            }
        }
        // Shows an option only if it is not a main option and is either a button or has the
        // kCapSoftDetect bit. Whether it is active is not checked here; makeEditor disables it
        // when it is not settable.
        if (isMainOption(o->name) ||
            (o->type != OptionType::Button && !(o->caps & wia::kCapSoftDetect))) {
            continue;
        }
        if (QWidget* editor = makeEditor(index)) {
            auto* label =
                new QLabel(deviceText(o->title.isEmpty() ? QString::fromUtf8(o->name) : o->title));
            label->setToolTip(deviceText(o->description));
            // The label is greyed out together with a disabled editor.
            label->setEnabled(editor->isEnabled());
            form->addRow(label, editor);
        }
    }
    // Groups whose options are all shown above stay out.
    for (QGroupBox* box : page->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        if (box->layout() && box->layout()->count() == 0) {
            box->hide();
        }
    }
}

// Returns null for group entries and for multi-value numbers. Every other editor writes its change
// at once and schedules a rebuild. Named options are also entered in m_editors and get their name
// as the object name.
QWidget* ScannerOptionsDialog::makeEditor(int index) {
    const DeviceOption* o = m_options.option(index);
    QWidget* editor = nullptr;
    switch (o->type) {
    case OptionType::Bool: {
        auto* box = new QCheckBox;
        box->setChecked(m_options.boolean(index).value_or(false));
        connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
            m_options.setBoolean(index, on);
            scheduleRebuild();
        });
        editor = box;
        break;
    }
    case OptionType::Int:
    case OptionType::Fixed:
        // size counts the values an option holds; more than one means a table.
        if (o->size > 1) {
            return nullptr; // tables (gamma curves) have no editor here
        }
        editor = o->constraint == OptionConstraint::WordList ? makeChoiceEditor(index)
                                                             : makeNumberEditor(index);
        break;
    case OptionType::String:
        if (o->constraint == OptionConstraint::StringList) {
            editor = makeChoiceEditor(index);
        } else {
            auto* line =
                new QLineEdit(QString::fromUtf8(m_options.string(index).value_or(QByteArray())));
            // Writes only when editing finishes (Enter or loss of focus), not on each keystroke.
            connect(line, &QLineEdit::editingFinished, this, [this, index, line] {
                m_options.setString(index, line->text().toUtf8());
                scheduleRebuild();
            });
            editor = line;
        }
        break;
    case OptionType::Button: {
        auto* button = new QPushButton(deviceText(o->title));
        connect(button, &QPushButton::clicked, this, [this, index] {
            m_options.press(index);
            scheduleRebuild();
        });
        editor = button;
        break;
    }
    case OptionType::Group:
        return nullptr;
    }
    // An option that cannot be set still gets an editor, shown disabled, so its value stays
    // visible.
    editor->setEnabled(o->isSettable());
    editor->setToolTip(deviceText(o->description));
    if (!o->name.isEmpty()) {
        editor->setObjectName(QString::fromLatin1(o->name));
        m_editors[o->name] = editor;
    }
    return editor;
}

QWidget* ScannerOptionsDialog::makeNumberEditor(int index) {
    const DeviceOption* o = m_options.option(index);
    const auto range = m_options.range(index);
    // Without a current value the editor starts at the range's minimum, or at 0 when there is no
    // range.
    const double value = m_options.number(index).value_or(range ? range->min : 0.0);
    auto* spin = new QDoubleSpinBox;
    spin->setKeyboardTracking(false); // write once the user has finished typing
    spin->setDecimals(o->type == OptionType::Fixed ? 2 : 0);
    // The range is set before the value, so the value is not clamped to the spin box's default
    // range. With no range, ±1e9 stands in for unbounded.
    spin->setRange(range ? range->min : -1e9, range ? range->max : 1e9);
    // Steps by the driver's quantization when it has one, e.g. 25 for a range from 50 to 1200 in
    // steps of 25, and otherwise by 1.
    spin->setSingleStep(range && range->quant > 0 ? range->quant : 1.0);
    spin->setSuffix(unitSuffix(o->unit));
    // The value is set before the connection is made, so filling in the editor neither writes back
    // nor triggers a rebuild.
    spin->setValue(value);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, index](double v) {
        m_options.setNumber(index, v);
        scheduleRebuild();
    });
    return spin;
}

// Each item keeps the raw value as its data: a QByteArray for string lists, a double for word
// lists. If nothing matches the current value, the first item stays selected.
QWidget* ScannerOptionsDialog::makeChoiceEditor(int index) {
    const DeviceOption* o = m_options.option(index);
    auto* combo = new QComboBox;
    // Long driver values ("SANE_STATUS_ACCESS_DENIED") are elided rather than widening
    // the dialog beyond the screen; the open list shows them whole.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(14);
    if (o->type == OptionType::String) {
        const QByteArray current = m_options.string(index).value_or(QByteArray());
        for (const QByteArray& value : m_options.strings(index)) {
            combo->addItem(QString::fromUtf8(value), value);
            if (value == current) {
                combo->setCurrentIndex(combo->count() - 1);
            }
        }
    } else {
        const double current = m_options.number(index).value_or(0);
        for (double value : m_options.words(index)) {
            // A word of 300 with unit Dpi shows as "300 dpi".
            combo->addItem(number(value) + unitSuffix(o->unit), value);
            // Numbers are compared within 1e-9, so small rounding differences still select the
            // matching item.
            if (std::abs(value - current) < 1e-9) {
                combo->setCurrentIndex(combo->count() - 1);
            }
        }
    }
    // activated fires only on a user's choice, not on the setCurrentIndex calls above.
    connect(combo, &QComboBox::activated, this, [this, index, combo](int item) {
        const QVariant value = combo->itemData(item);
        // The item's data type decides which setter receives the value.
        if (value.typeId() == QMetaType::QByteArray) {
            m_options.setString(index, value.toByteArray());
        } else {
            m_options.setNumber(index, value.toDouble());
        }
        scheduleRebuild();
    });
    return combo;
}

} // namespace scan
