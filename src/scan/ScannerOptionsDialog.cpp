#include "scan/ScannerOptionsDialog.h"

#include <sane/saneopts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace scan {

namespace {

/// The options shown first, with our own labels, in this order.
struct MainOption {
    const char* name;
    const char* label;
};
constexpr std::array<MainOption, 10> kMainOptions{{
    {SANE_NAME_SCAN_MODE, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Farbmodus")},
    {SANE_NAME_BIT_DEPTH, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Farbtiefe")},
    {SANE_NAME_SCAN_RESOLUTION, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung")},
    {SANE_NAME_SCAN_X_RESOLUTION,
     QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung waagerecht")},
    {SANE_NAME_SCAN_Y_RESOLUTION,
     QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Auflösung senkrecht")},
    {SANE_NAME_SCAN_SOURCE, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Quelle")},
    {SANE_NAME_SCAN_TL_X, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich links")},
    {SANE_NAME_SCAN_TL_Y, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich oben")},
    {SANE_NAME_SCAN_BR_X, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich rechts")},
    {SANE_NAME_SCAN_BR_Y, QT_TRANSLATE_NOOP("scan::ScannerOptionsDialog", "Scanbereich unten")},
}};

bool isMainOption(const char* name) {
    for (const MainOption& m : kMainOptions) {
        if (name && qstrcmp(name, m.name) == 0) {
            return true;
        }
    }
    return false;
}

QString unitSuffix(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral(" px");
    case SANE_UNIT_BIT:
        return QStringLiteral(" bit");
    case SANE_UNIT_MM:
        return QStringLiteral(" mm");
    case SANE_UNIT_DPI:
        return QStringLiteral(" dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral(" %");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral(" µs");
    default:
        return {};
    }
}

QString number(double value) {
    return QLocale().toString(value, 'g', 8);
}

} // namespace

ScannerOptionsDialog::ScannerOptionsDialog(wia::SaneOptions& options, const QString& deviceName,
                                           QWidget* parent)
    : QDialog(parent), m_options(options) {
    setWindowTitle(tr("Scanner-Einstellungen – %1").arg(deviceName));
    auto* layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* scanButton = buttons->addButton(tr("Scannen"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    scanButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 640);
    rebuild();
}

void ScannerOptionsDialog::install(QWidget* parent) {
    if (!parent) {
        wia::setDeviceDialogHandler(nullptr);
        return;
    }
    QPointer<QWidget> owner(parent);
    wia::setDeviceDialogHandler([owner](wia::Device& device) {
        ScannerOptionsDialog dialog(device.options(), device.info().Name, owner.data());
        return dialog.exec() == QDialog::Accepted ? wia::Device::DialogResult::Ok
                                                  : wia::Device::DialogResult::Cancelled;
    });
}

QWidget* ScannerOptionsDialog::editor(const char* name) const {
    const auto it = m_editors.find(QByteArray(name));
    return it == m_editors.end() ? nullptr : it->second;
}

void ScannerOptionsDialog::scheduleRebuild() {
    // The editor that changed is part of the page being replaced: rebuild later.
    if (!m_rebuildPending) {
        m_rebuildPending = true;
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

void ScannerOptionsDialog::rebuild() {
    m_rebuildPending = false;
    const int scrolled = m_scroll->verticalScrollBar()->value();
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
    for (int index = 1; index < m_options.count(); ++index) {
        const SANE_Option_Descriptor* d = m_options.descriptor(index);
        if (d->type == SANE_TYPE_GROUP || !form) {
            auto* box = new QGroupBox(d->type == SANE_TYPE_GROUP ? QString::fromUtf8(d->title)
                                                                 : tr("Weitere Einstellungen"),
                                      page);
            form = new QFormLayout(box);
            page->layout()->addWidget(box);
            if (d->type == SANE_TYPE_GROUP) {
                continue;
            }
        }
        if (isMainOption(d->name) ||
            (d->type != SANE_TYPE_BUTTON && !(d->cap & SANE_CAP_SOFT_DETECT))) {
            continue;
        }
        if (QWidget* editor = makeEditor(index)) {
            auto* label = new QLabel(QString::fromUtf8(d->title ? d->title : d->name));
            label->setToolTip(QString::fromUtf8(d->desc ? d->desc : ""));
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

QWidget* ScannerOptionsDialog::makeEditor(int index) {
    const SANE_Option_Descriptor* d = m_options.descriptor(index);
    QWidget* editor = nullptr;
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        auto* box = new QCheckBox;
        box->setChecked(m_options.boolean(index).value_or(false));
        connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
            m_options.setBoolean(index, on);
            scheduleRebuild();
        });
        editor = box;
        break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED:
        if (d->size > SANE_Int(sizeof(SANE_Word))) {
            return nullptr; // tables (gamma curves) have no editor here
        }
        editor = d->constraint_type == SANE_CONSTRAINT_WORD_LIST ? makeChoiceEditor(index)
                                                                 : makeNumberEditor(index);
        break;
    case SANE_TYPE_STRING:
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            editor = makeChoiceEditor(index);
        } else {
            auto* line =
                new QLineEdit(QString::fromUtf8(m_options.string(index).value_or(QByteArray())));
            connect(line, &QLineEdit::editingFinished, this, [this, index, line] {
                m_options.setString(index, line->text().toUtf8());
                scheduleRebuild();
            });
            editor = line;
        }
        break;
    case SANE_TYPE_BUTTON: {
        auto* button = new QPushButton(QString::fromUtf8(d->title));
        connect(button, &QPushButton::clicked, this, [this, index] {
            m_options.press(index);
            scheduleRebuild();
        });
        editor = button;
        break;
    }
    default:
        return nullptr;
    }
    editor->setEnabled(m_options.isSettable(index));
    editor->setToolTip(QString::fromUtf8(d->desc ? d->desc : ""));
    if (d->name) {
        editor->setObjectName(QString::fromLatin1(d->name));
        m_editors[QByteArray(d->name)] = editor;
    }
    return editor;
}

QWidget* ScannerOptionsDialog::makeNumberEditor(int index) {
    const SANE_Option_Descriptor* d = m_options.descriptor(index);
    const auto range = m_options.range(index);
    const double value = m_options.number(index).value_or(range ? range->min : 0.0);
    auto* spin = new QDoubleSpinBox;
    spin->setKeyboardTracking(false); // write once the user has finished typing
    spin->setDecimals(d->type == SANE_TYPE_FIXED ? 2 : 0);
    spin->setRange(range ? range->min : -1e9, range ? range->max : 1e9);
    spin->setSingleStep(range && range->quant > 0 ? range->quant : 1.0);
    spin->setSuffix(unitSuffix(d->unit));
    spin->setValue(value);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, index](double v) {
        m_options.setNumber(index, v);
        scheduleRebuild();
    });
    return spin;
}

QWidget* ScannerOptionsDialog::makeChoiceEditor(int index) {
    const SANE_Option_Descriptor* d = m_options.descriptor(index);
    auto* combo = new QComboBox;
    if (d->type == SANE_TYPE_STRING) {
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
            combo->addItem(number(value) + unitSuffix(d->unit), value);
            if (std::abs(value - current) < 1e-9) {
                combo->setCurrentIndex(combo->count() - 1);
            }
        }
    }
    connect(combo, &QComboBox::activated, this, [this, index, combo](int item) {
        const QVariant value = combo->itemData(item);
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
