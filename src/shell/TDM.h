#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace shell {

/// The data module `DM`: one non-visual container owned by the main window. It owns
/// the PDF save dialog, knows the curve preset folder and remembers the last scanner.
class TDM : public QObject {
    Q_OBJECT
public:
    /// `dialogParent` is the window the save dialog belongs to.
    explicit TDM(QWidget* dialogParent);
    ~TDM() override;

    /// The save dialog for PDF files (asks before overwriting; first filter "PDF").
    /// Made on first use and reused; the caller sets the default suffix, proposed
    /// file name and filter before each use.
    QFileDialog* SaveDialogPdf();

    /// The curve folder, computed once at creation; empty when it cannot be created.
    QString CommonCurveSavePath;

    /// Position of the remembered scanner in `CurrentScannerList` (case-insensitive);
    /// 0 when it is not in the list.
    int GetLastScanner(const QStringList& CurrentScannerList) const;
    void SetLastScanner(const QString& ScannerName);

private:
    void DataModuleCreate();

    QWidget* m_dialogParent;
    QPointer<QFileDialog> m_saveDialogPdf;
};

} // namespace shell
