#pragma once

#include "output/PagePrinter.h"
#include "output/PrintLayout.h"
#include "pages/Page.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QPrinter;
class QPushButton;

namespace output {

class PrintPreviewView;

/// "Folionix Print Dialog": the print preview over the pages, with a side panel for the
/// paper (the printer's sizes, orientation), the four margins in inches, the size ("An
/// Seite anpassen", "Originalgröße") and the position ("Zentriert", "Oben links"), and
/// the buttons "Drucken…" and "Abbrechen".
///
/// "Drucken…" opens Qt's print dialog (printer, copies, page range) on the printer; when
/// the user confirms there, this dialog ends with Accepted and the caller prints with
/// `jobSettings()`. Size and position start at their defaults each time; the margins
/// start at the values given. The printer must outlive the dialog.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDialog(QPrinter& printer, const pages::PageSequence& pages,
                       const PrintMargins& margins, QWidget* parent = nullptr);
    ~PrintPreviewDialog() override;

    PrintMargins margins() const;
    /// The placement the preview shows (paper from the printer).
    PrintPlacement placement() const;
    /// The pages with the margins, size and position chosen.
    PrintJobSettings jobSettings() const;
    PrintPreviewView* preview() const { return m_preview; }

    /// Asks for the printer, copies and page range when "Drucken…" is pressed; true to
    /// print. Qt's print dialog by default; tests put their own answer here.
    using PrinterChooser = std::function<bool(QPrinter& printer)>;
    void setPrinterChooser(PrinterChooser chooser) { m_chooser = std::move(chooser); }

private:
    QWidget* makePanel();
    void fillPaperSizes();
    void paperChanged();
    void updatePreview();
    void print();
    bool choosePrinter(QPrinter& printer);

    QPrinter& m_printer;
    pages::PageSequence m_pages;
    PrintPreviewView* m_preview = nullptr;
    QComboBox* m_paper = nullptr;
    QComboBox* m_orientation = nullptr;
    QDoubleSpinBox* m_top = nullptr;
    QDoubleSpinBox* m_bottom = nullptr;
    QDoubleSpinBox* m_right = nullptr;
    QDoubleSpinBox* m_left = nullptr;
    QButtonGroup* m_size = nullptr;
    QButtonGroup* m_position = nullptr;
    QPushButton* m_printButton = nullptr;
    PrinterChooser m_chooser;
};

} // namespace output
