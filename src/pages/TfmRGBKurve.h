#pragma once

#include "pages/CurvePresets.h"
#include "pages/ToneCurves.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace common {
class UiServices;
}

namespace pages {

class ToneCurveView;

/// What the curves dialog shows its curves on: the editor.
class CurvesTarget {
public:
    virtual ~CurvesTarget() = default;
    /// The image the histogram is taken from (as it was when the dialog opened).
    virtual QImage curvesSource() const = 0;
    /// Shows the image with `curves` applied to that source.
    virtual void previewCurves(const ToneCurves& curves) = 0;
};

/// The tone curves dialog `fmRGBKurve` ("RGB Kurve", 661 x 443, fixed, always on top):
/// the curve editor `IEColorCurve1`, the channel choice, resets, the preset list with
/// "Neu", "Update" and "Löschen", "Ok" and "Cancel".
///
/// Curve changes reach the target coalesced: a change schedules one preview, and a
/// preview shows the curves of the latest change. Esc and the close box count as
/// Cancel. Made once at start and kept hidden; user-interface thread.
class TfmRGBKurve : public QDialog {
    Q_OBJECT
public:
    /// Questions, the preset name and failures go through `ui`.
    explicit TfmRGBKurve(common::UiServices& ui, QWidget* parent = nullptr);
    ~TfmRGBKurve() override;

    /// Fills the preset list from `curveFolder` (first entry selected, not loaded).
    void FormCreate(const QString& curveFolder);
    /// Runs the dialog on `target` with identity curves; 1 for OK, 2 for Cancel. On
    /// Cancel the last preview has shown the identity curves.
    int ShowEx(CurvesTarget& target);
    const ToneCurves& curves() const;
    const CurvePresets& presets() const { return *m_presets; }

    void cbChannelChange();
    void btnResetClick();
    void btnResetAllClick();
    void cbPreset2Click();
    void btnAddClick();
    void btnUpdateClick();
    void btnDeleteClick();

    ToneCurveView* IEColorCurve1;
    QComboBox* cbChannel;
    QPushButton* btnReset;
    QPushButton* btnResetAll;
    QLabel* lblPresets;
    QListWidget* cbPreset2;
    QPushButton* btnAdd;
    QPushButton* btnUpdate;
    QPushButton* btnDelete;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void fillPresetList();
    void schedulePreview();
    void showPresetError(const QString& name, const PresetResult& result, bool saving);

    common::UiServices& m_ui;
    std::unique_ptr<CurvePresets> m_presets;
    CurvesTarget* m_target = nullptr;
    bool m_previewScheduled = false;
};

} // namespace pages
