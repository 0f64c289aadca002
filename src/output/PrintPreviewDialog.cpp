/*
 * Shows the page list beside a panel of paper, margin, size and position controls, and keeps the
 * printer and the preview in step with them. Paper and orientation changes go straight into the
 * printer, and every change rebuilds the placement and passes it to the preview. The print button
 * opens Qt's print dialog, or the chooser in m_chooser, and the dialog accepts only when a printer
 * was chosen. Afterwards margins and jobSettings read the final choices from the controls.
 */
#include "output/PrintPreviewDialog.h"

#include "output/PagePrinter.h"
#include "output/PrintPreviewView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace output {

namespace {

// This is the upper limit of each margin box, so a stored margin above it shows as 5.
constexpr double kMaxMargin = 5.0; ///< inches

/// Sizes offered when the printer names none (printing to a PDF file, no printer).
const QList<QPageSize::PageSizeId> kCommonSizes{QPageSize::A4, QPageSize::A5, QPageSize::A3,
                                                QPageSize::Letter, QPageSize::Legal};

QDoubleSpinBox* marginBox(const QString& name, double inches) {
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setRange(0.0, kMaxMargin);
    box->setDecimals(2);
    box->setSingleStep(0.1);
    box->setSuffix(PrintPreviewDialog::tr(" Zoll"));
    // The stored value is clamped into the box's range, so a negative margin shows as 0.
    box->setValue(std::clamp(inches, 0.0, kMaxMargin));
    return box;
}

QRadioButton* choice(QButtonGroup* group, const QString& name, const QString& text, int id) {
    auto* button = new QRadioButton(text);
    button->setObjectName(name);
    // The button's id is the enum value, which placement turns back into the enum through
    // checkedId.
    group->addButton(button, id);
    return button;
}

} // namespace

PrintPreviewDialog::PrintPreviewDialog(QPrinter& printer, const pages::PageSequence& pages,
                                       const PrintMargins& margins, QWidget* parent)
    : QDialog(parent), m_printer(printer), m_pages(pages) {
    setObjectName(QStringLiteral("PrintPreviewDialog"));
    setWindowTitle(QStringLiteral("Folionix Print Dialog"));
    setModal(true);
    // The margin boxes must exist before makePanel, which puts them into its form.
    m_top = marginBox(QStringLiteral("MarginTop"), margins.top);
    m_bottom = marginBox(QStringLiteral("MarginBottom"), margins.bottom);
    m_right = marginBox(QStringLiteral("MarginRight"), margins.right);
    m_left = marginBox(QStringLiteral("MarginLeft"), margins.left);
    // The preview is created before makePanel, whose signal connections reach updatePreview and
    // through it the preview.
    m_preview = new PrintPreviewView;
    m_preview->setPages(pages);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(makePanel());
    layout->addWidget(m_preview, 1);
    resize(900, 680);
    // This first call is made by hand because the initial values were set before any signal was
    // connected. It also sets the print button's state.
    updatePreview();
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

QWidget* PrintPreviewDialog::makePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);

    auto* paperBox = new QGroupBox(tr("Papier"));
    auto* paperForm = new QFormLayout(paperBox);
    m_paper = new QComboBox;
    m_paper->setObjectName(QStringLiteral("PaperSize"));
    // The combo boxes are filled and set before they are connected, so these changes do not call
    // paperChanged and do not reset the printer.
    fillPaperSizes();
    m_orientation = new QComboBox;
    m_orientation->setObjectName(QStringLiteral("Orientation"));
    m_orientation->addItem(tr("Hochformat"), int(QPageLayout::Portrait));
    m_orientation->addItem(tr("Querformat"), int(QPageLayout::Landscape));
    m_orientation->setCurrentIndex(
        m_printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    paperForm->addRow(tr("Format"), m_paper);
    paperForm->addRow(tr("Ausrichtung"), m_orientation);

    auto* marginsBox = new QGroupBox(tr("Ränder"));
    auto* marginsForm = new QFormLayout(marginsBox);
    marginsForm->addRow(tr("Oben"), m_top);
    marginsForm->addRow(tr("Unten"), m_bottom);
    marginsForm->addRow(tr("Rechts"), m_right);
    marginsForm->addRow(tr("Links"), m_left);

    auto* sizeBox = new QGroupBox(tr("Größe"));
    auto* sizeColumn = new QVBoxLayout(sizeBox);
    m_size = new QButtonGroup(this);
    sizeColumn->addWidget(choice(m_size, QStringLiteral("SizeFit"), tr("An Seite anpassen"),
                                 int(PrintSize::FitToPage)));
    sizeColumn->addWidget(choice(m_size, QStringLiteral("SizeOriginal"), tr("Originalgröße"),
                                 int(PrintSize::OriginalSize)));
    // setChecked does not emit idClicked. Since one button of each exclusive group is checked from
    // here on, checkedId in placement does not return -1.
    m_size->button(int(PrintSize::FitToPage))->setChecked(true);

    auto* positionBox = new QGroupBox(tr("Position"));
    auto* positionColumn = new QVBoxLayout(positionBox);
    m_position = new QButtonGroup(this);
    positionColumn->addWidget(choice(m_position, QStringLiteral("PositionCentered"),
                                     tr("Zentriert"), int(PrintPosition::Centered)));
    positionColumn->addWidget(choice(m_position, QStringLiteral("PositionTopLeft"),
                                     tr("Oben links"), int(PrintPosition::TopLeft)));
    m_position->button(int(PrintPosition::Centered))->setChecked(true);

    m_printButton = new QPushButton(tr("Drucken…"));
    m_printButton->setObjectName(QStringLiteral("PrintButton"));
    m_printButton->setDefault(true);
    auto* cancel = new QPushButton(tr("Abbrechen"));
    cancel->setObjectName(QStringLiteral("CancelButton"));

    for (QGroupBox* box : {paperBox, marginsBox, sizeBox, positionBox}) {
        column->addWidget(box);
    }
    column->addStretch(1);
    column->addWidget(m_printButton);
    column->addWidget(cancel);

    connect(m_paper, &QComboBox::currentIndexChanged, this, &PrintPreviewDialog::paperChanged);
    connect(m_orientation, &QComboBox::currentIndexChanged, this,
            &PrintPreviewDialog::paperChanged);
    for (QDoubleSpinBox* box : {m_top, m_bottom, m_right, m_left}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &PrintPreviewDialog::updatePreview);
    }
    connect(m_size, &QButtonGroup::idClicked, this, &PrintPreviewDialog::updatePreview);
    connect(m_position, &QButtonGroup::idClicked, this, &PrintPreviewDialog::updatePreview);
    connect(m_printButton, &QPushButton::clicked, this, &PrintPreviewDialog::print);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return panel;
}

void PrintPreviewDialog::fillPaperSizes() {
    QList<QPageSize> sizes;
    const QPrinterInfo info(m_printer);
    // Only a native printer that exists lists its own sizes; PDF output or a missing printer falls
    // back to the common sizes.
    if (m_printer.outputFormat() == QPrinter::NativeFormat && !info.isNull()) {
        sizes = info.supportedPageSizes();
    }
    if (sizes.isEmpty()) {
        for (const QPageSize::PageSizeId id : kCommonSizes) {
            sizes << QPageSize(id);
        }
    }
    const QPageSize current = m_printer.pageLayout().pageSize();
    // The printer's current size is put first when it is missing, so indexOf finds it and the
    // combo box shows the size the printer uses.
    if (!sizes.contains(current)) {
        sizes.prepend(current);
    }
    for (const QPageSize& size : sizes) {
        m_paper->addItem(size.name(), QVariant::fromValue(size));
    }
    m_paper->setCurrentIndex(int(sizes.indexOf(current)));
}

void PrintPreviewDialog::paperChanged() {
    // Both combo boxes call this method, so size and orientation are set together each time.
    m_printer.setPageSize(m_paper->currentData().value<QPageSize>());
    m_printer.setPageOrientation(QPageLayout::Orientation(m_orientation->currentData().toInt()));
    updatePreview();
}

PrintMargins PrintPreviewDialog::margins() const {
    return {m_top->value(), m_bottom->value(), m_right->value(), m_left->value()};
}

PrintPlacement PrintPreviewDialog::placement() const {
    PrintPlacement p;
    // This is the full sheet, not the printer's printable area, because margins count from the
    // paper's edge; its size follows the orientation.
    p.paper = m_printer.pageLayout().fullRectPoints().size();
    p.margins = margins();
    p.size = PrintSize(m_size->checkedId());
    p.position = PrintPosition(m_position->checkedId());
    return p;
}

PrintJobSettings PrintPreviewDialog::jobSettings() const {
    const PrintPlacement p = placement();
    return {m_pages, p.margins, p.size, p.position};
}

void PrintPreviewDialog::updatePreview() {
    const PrintPlacement p = placement();
    m_preview->setPlacement(p);
    const bool room = !printableArea(p).isEmpty();
    // Printing is disabled when the margins leave no room or there are no pages; the tooltip gives
    // a reason only for the margins.
    m_printButton->setEnabled(room && !m_pages.empty());
    m_printButton->setToolTip(room ? QString()
                                   : tr("Die Ränder lassen auf dem Blatt keinen Platz."));
}

bool PrintPreviewDialog::choosePrinter(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    // The page range the dialog offers runs from 1 to the number of pages.
    dialog.setMinMax(1, int(m_pages.size()));
    return dialog.exec() == QDialog::Accepted;
}

void PrintPreviewDialog::print() {
    // A chooser set in m_chooser replaces Qt's print dialog.
    const bool chosen = m_chooser ? m_chooser(m_printer) : choosePrinter(m_printer);
    // When no printer is chosen, the preview stays open with its settings.
    if (chosen) {
        accept();
    }
}

} // namespace output
