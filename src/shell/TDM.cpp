/*
 * Holds the data module's few parts: a PDF save dialog made on first use and owned here, the curve
 * folder read once at construction, and pass-throughs to the shared last-scanner routines.
 */
#include "shell/TDM.h"

#include "common/ClientRoutines.h"

#include <QFileDialog>

namespace shell {

TDM::TDM(QWidget* dialogParent) : QObject(dialogParent), m_dialogParent(dialogParent) {
    setObjectName(QStringLiteral("DM"));
    DataModuleCreate();
}

TDM::~TDM() {
    // The dialog is also parented to the window. The guarded pointer is null if the window deleted
    // it first, and deleting null does nothing.
    delete m_saveDialogPdf;
}

void TDM::DataModuleCreate() {
    CommonCurveSavePath = common::CurveFolder();
}

QFileDialog* TDM::SaveDialogPdf() {
    if (!m_saveDialogPdf) {
        m_saveDialogPdf = new QFileDialog(m_dialogParent);
        m_saveDialogPdf->setObjectName(QStringLiteral("SaveDialogPdf"));
        m_saveDialogPdf->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialogPdf->setFileMode(QFileDialog::AnyFile);
        m_saveDialogPdf->setNameFilters({QStringLiteral("PDF (*.pdf)")});
        m_saveDialogPdf->setSizeGripEnabled(true);
    }
    return m_saveDialogPdf;
}

int TDM::GetLastScanner(const QStringList& CurrentScannerList) const {
    return common::GetLastScanner(CurrentScannerList);
}

void TDM::SetLastScanner(const QString& ScannerName) {
    common::SetLastScanner(ScannerName);
}

} // namespace shell
