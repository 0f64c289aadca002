#pragma once

#include "scan/WiaDevice.h"

#include <QDialog>

#include <map>

class QFormLayout;
class QScrollArea;
class QWidget;

namespace scan {

/// The scanner's own settings before a scan ("Scanner Dialog öffnen"): built from the
/// device's options, with colour mode, resolution, source and scan area first and
/// every other option of the device below, grouped as the device groups them. Titles
/// and descriptions come in the program's language where the driver ships a
/// translation. A change reaches the device at once, and options the device switches
/// on or off in answer follow; "Abbrechen" writes back the values the device had when
/// the dialog opened. "Scannen" accepts; "Angaben kopieren" puts the device and its
/// options as text on the clipboard, for a bug report.
class ScannerOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ScannerOptionsDialog(wia::DeviceOptions& options, const wia::DeviceInfo& device,
                         QWidget* parent = nullptr);

    /// Makes this dialog the device dialog of every scanner, shown over `parent`.
    static void install(QWidget* parent);

    /// The editor of the option with this name (for tests); null when not shown.
    QWidget* editor(const char* name) const;
    /// A title or description of the device in the program's language.
    QString deviceText(const QString& text) const;

    void reject() override;

private:
    void rebuild();
    void scheduleRebuild();
    void fitToContent();
    void addMainOptions(QFormLayout* form);
    void addOtherOptions(QWidget* page);
    QWidget* makeEditor(int index);
    QWidget* makeNumberEditor(int index);
    QWidget* makeChoiceEditor(int index);

    wia::DeviceOptions& m_options;
    wia::DeviceInfo m_device;
    wia::DeviceOptions::Saved m_opened; ///< the values when the dialog opened
    QScrollArea* m_scroll = nullptr;
    std::map<QByteArray, QWidget*> m_editors;
    bool m_rebuildPending = false;
};

} // namespace scan
