#pragma once

#include "platform/sane/WiaDevice.h"

#include <QDialog>

#include <map>

class QFormLayout;
class QScrollArea;
class QWidget;

namespace scan {

/// The scanner's own settings before a scan ("Scanner Dialog öffnen"): built from the
/// device's option descriptors, with colour mode, resolution, source and scan area
/// first and every other option of the device below, grouped as the device groups
/// them. A change reaches the device at once; options the device switches on or off
/// in answer follow. "Scannen" accepts, "Abbrechen" rejects.
class ScannerOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ScannerOptionsDialog(wia::SaneOptions& options, const QString& deviceName,
                         QWidget* parent = nullptr);

    /// Makes this dialog the device dialog of every scanner, shown over `parent`.
    static void install(QWidget* parent);

    /// The editor of the option with this name (for tests); null when not shown.
    QWidget* editor(const char* name) const;

private:
    void rebuild();
    void scheduleRebuild();
    void addMainOptions(QFormLayout* form);
    void addOtherOptions(QWidget* page);
    QWidget* makeEditor(int index);
    QWidget* makeNumberEditor(int index);
    QWidget* makeChoiceEditor(int index);

    wia::SaneOptions& m_options;
    QScrollArea* m_scroll = nullptr;
    std::map<QByteArray, QWidget*> m_editors;
    bool m_rebuildPending = false;
};

} // namespace scan
