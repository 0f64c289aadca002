/*
 * A modal tone-curve dialog that previews curves on a CurvesTarget and keeps named curve presets.
 * ShowEx binds the target, feeds its source to the curve view, resets every channel to identity
 * and runs exec. Each curvesChanged passes through schedulePreview, which merges the changes of
 * one event-loop pass into a single queued previewCurves call. OK sends any pending preview before
 * closing, while reject resets to identity and previews that, so the target returns to its source.
 * Clicking, adding, updating and deleting presets go through the CurvePresets that FormCreate
 * builds, and failures are reported through the UiServices by showPresetError.
 */
#include "pages/TfmRGBKurve.h"

#include "common/UiServices.h"
#include "pages/ToneCurveView.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace pages {

namespace {

constexpr int kClientWidth = 661;
constexpr int kClientHeight = 443;
constexpr int kPresetLineHeight = 16;

// Any status not listed, including UnsupportedVersion, which showPresetError words on its own,
// gives an empty text.
QString fileProblem(AcvStatus status) {
    switch (status) {
    case AcvStatus::Truncated:
        return TfmRGBKurve::tr("die Datei endet mitten in den Kurven");
    case AcvStatus::TooFewPoints:
        return TfmRGBKurve::tr("eine Kurve hat weniger als 2 Punkte");
    case AcvStatus::TooManyPoints:
        return TfmRGBKurve::tr("die Kurven haben zusammen mehr als 58 Punkte");
    case AcvStatus::ValueOutOfRange:
        return TfmRGBKurve::tr("ein Wert ist größer als 255");
    case AcvStatus::InputsNotIncreasing:
        return TfmRGBKurve::tr("die Eingangswerte einer Kurve steigen nicht an");
    default:
        return {};
    }
}

} // namespace

TfmRGBKurve::TfmRGBKurve(common::UiServices& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      IEColorCurve1(new ToneCurveView(this)), cbChannel(new QComboBox(this)),
      btnReset(new QPushButton(this)), btnResetAll(new QPushButton(this)),
      lblPresets(new QLabel(this)), cbPreset2(new QListWidget(this)), btnAdd(new QPushButton(this)),
      btnUpdate(new QPushButton(this)), btnDelete(new QPushButton(this)),
      btnOk(new QPushButton(this)), btnCancel(new QPushButton(this)), m_ui(ui),
      m_presets(std::make_unique<CurvePresets>(QString())) {
    setObjectName(QStringLiteral("fmRGBKurve"));
    setFixedSize(kClientWidth, kClientHeight);
    IEColorCurve1->setObjectName(QStringLiteral("IEColorCurve1"));
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    // Four empty items stand for the channels; retranslateUi fills them by index 0 to 3, and the
    // same index goes to setChannel.
    cbChannel->addItems({QString(), QString(), QString(), QString()});
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnResetAll->setObjectName(QStringLiteral("btnResetAll"));
    cbPreset2->setObjectName(QStringLiteral("cbPreset2"));
    // Every item gets the same size hint in fillPresetList, so uniform sizes hold and spare the
    // list from measuring each row.
    cbPreset2->setUniformItemSizes(true);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // With auto-default off, neither button becomes the dialog's default, so Enter in the curve
    // editor or the list presses neither OK nor Cancel.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto* tools = new QVBoxLayout;
    tools->addWidget(cbChannel);
    tools->addWidget(btnReset);
    tools->addWidget(btnResetAll);
    tools->addSpacing(8);
    tools->addWidget(lblPresets);
    tools->addWidget(cbPreset2, 1);
    auto* presetButtons = new QHBoxLayout;
    presetButtons->addWidget(btnAdd);
    presetButtons->addWidget(btnUpdate);
    presetButtons->addWidget(btnDelete);
    tools->addLayout(presetButtons);
    tools->addSpacing(8);
    auto* result = new QHBoxLayout;
    result->addStretch(1);
    result->addWidget(btnOk);
    result->addWidget(btnCancel);
    tools->addLayout(result);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(IEColorCurve1, 0, Qt::AlignTop);
    layout->addLayout(tools, 1);

    connect(cbChannel, &QComboBox::currentIndexChanged, this, &TfmRGBKurve::cbChannelChange);
    connect(btnReset, &QPushButton::clicked, this, &TfmRGBKurve::btnResetClick);
    connect(btnResetAll, &QPushButton::clicked, this, &TfmRGBKurve::btnResetAllClick);
    connect(cbPreset2, &QListWidget::itemClicked, this, &TfmRGBKurve::cbPreset2Click);
    connect(btnAdd, &QPushButton::clicked, this, &TfmRGBKurve::btnAddClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TfmRGBKurve::btnUpdateClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfmRGBKurve::btnDeleteClick);
    // A queued preview would fire only after exec returns, when ShowEx has already cleared
    // m_target and the timer skips it, so OK sends the latest curves directly.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (m_previewScheduled && m_target) {
            m_target->previewCurves(curves()); // the latest change counts
        }
        done(kResultOk);
    });
    // Cancel, Esc and the close box all reach the overridden reject.
    connect(btnCancel, &QPushButton::clicked, this, &TfmRGBKurve::reject);
    connect(IEColorCurve1, &ToneCurveView::curvesChanged, this, &TfmRGBKurve::schedulePreview);
    retranslateUi();
}

TfmRGBKurve::~TfmRGBKurve() = default;

void TfmRGBKurve::retranslateUi() {
    setWindowTitle(tr("RGB Kurve"));
    // The order must match the channel indices that setChannel receives: 0 is RGB, then red, green
    // and blue.
    const QStringList channels{tr("RGB"), tr("Red"), tr("Green"), tr("Blue")};
    for (int i = 0; i < channels.size(); ++i) {
        cbChannel->setItemText(i, channels[i]);
    }
    btnReset->setText(tr("Kanal zurücksetzen"));
    btnResetAll->setText(tr("Alles zurücksetzen"));
    lblPresets->setText(tr("Vorlagen"));
    btnAdd->setText(tr("Neu"));
    btnUpdate->setText(tr("Update"));
    btnDelete->setText(tr("Löschen"));
    btnOk->setText(tr("Ok"));
    btnCancel->setText(tr("Cancel"));
}

void TfmRGBKurve::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
    }
    QDialog::changeEvent(event);
}

// The old presets object is replaced and the list rebuilt. Selecting row 0 does not load it,
// because loading is tied to itemClicked.
void TfmRGBKurve::FormCreate(const QString& curveFolder) {
    m_presets = std::make_unique<CurvePresets>(curveFolder);
    fillPresetList();
    if (cbPreset2->count() > 0) {
        cbPreset2->setCurrentRow(0);
    }
}

void TfmRGBKurve::fillPresetList() {
    cbPreset2->clear();
    for (const QString& name : m_presets->names()) {
        auto* item = new QListWidgetItem(name, cbPreset2);
        // Width 0 with height 16 fixes only the line height, and the list's width governs the
        // rest.
        item->setSizeHint(QSize(0, kPresetLineHeight));
    }
}

const ToneCurves& TfmRGBKurve::curves() const {
    return IEColorCurve1->curves();
}

int TfmRGBKurve::ShowEx(CurvesTarget& target) {
    m_target = &target;
    // The source is set before resetAll, so the identity curves apply to the image the target
    // holds now.
    IEColorCurve1->setSource(target.curvesSource());
    cbChannel->setCurrentIndex(0);
    IEColorCurve1->resetAll();
    m_previewScheduled = false; // the target shows its source already
    // exec runs a nested event loop, and queued previews fire inside it while m_target is set.
    const int result = exec();
    m_target = nullptr;
    // Any code other than 1 counts as Cancel, so callers only ever see 1 or 2.
    return result == kResultOk ? kResultOk : kResultCancel;
}

void TfmRGBKurve::reject() {
    // Back to the identity, so the target shows its source again; the caller restores
    // the image from its undo step byte for byte.
    IEColorCurve1->resetAll();
    if (m_target) {
        m_target->previewCurves(curves());
    }
    // Clearing the flag makes a preview still in the queue do nothing once the identity has been
    // shown.
    m_previewScheduled = false;
    done(kResultCancel);
}

void TfmRGBKurve::schedulePreview() {
    // Outside ShowEx there is no target and changes are dropped; while a preview is queued,
    // further changes only wait for it.
    if (m_previewScheduled || !m_target) {
        return;
    }
    m_previewScheduled = true;
    // With three curve changes in one pass, the first queues this call and the next two return
    // early, and the call then previews the state after the third.
    QTimer::singleShot(0, this, [this] {
        if (m_previewScheduled && m_target) {
            m_previewScheduled = false;
            m_target->previewCurves(curves());
        }
    });
}

void TfmRGBKurve::cbChannelChange() {
    IEColorCurve1->setChannel(cbChannel->currentIndex());
}

void TfmRGBKurve::btnResetClick() {
    IEColorCurve1->resetChannel();
}

void TfmRGBKurve::btnResetAllClick() {
    IEColorCurve1->resetAll();
}

void TfmRGBKurve::showPresetError(const QString& name, const PresetResult& result, bool saving) {
    QString text;
    switch (result.status) {
    // Ok shows no message, and `saving` only picks the wording for SystemError.
    case PresetStatus::Ok:
        return;
    case PresetStatus::NameWithSeparator:
        text = tr("Der Name „%1“ enthält „/“ oder „\\“. Eine Vorlage wird immer im "
                  "Vorlagenordner gespeichert; bitte wählen Sie einen Namen ohne diese "
                  "Zeichen.")
                   .arg(name);
        break;
    case PresetStatus::NameWithLeadingDot:
        text = tr("Der Name „%1“ beginnt mit einem Punkt. Solche Dateien sind versteckt und "
                  "fehlen nach einem Neustart in der Liste; bitte wählen Sie einen anderen "
                  "Namen.")
                   .arg(name);
        break;
    case PresetStatus::NoFolder:
        text = tr("Die Vorlage „%1“ konnte nicht gespeichert werden: es gibt keinen Ordner "
                  "für Vorlagen.")
                   .arg(name);
        break;
    case PresetStatus::SystemError:
        text = saving ? tr("Die Vorlage „%1“ konnte nicht gespeichert werden: %2")
                      : tr("Die Vorlage „%1“ konnte nicht gelesen werden: %2");
        text = text.arg(name, result.reason);
        break;
    case PresetStatus::BadFile:
        // An unsupported version gets a fixed text without the name or a cause.
        if (result.fileStatus == AcvStatus::UnsupportedVersion) {
            text = tr("Unsupported file format");
        } else {
            text = tr("Die Vorlage „%1“ ist beschädigt (%2) und wurde nicht geladen.")
                       .arg(name, fileProblem(result.fileStatus));
        }
        break;
    }
    m_ui.showError(text);
}

void TfmRGBKurve::cbPreset2Click() {
    const int row = cbPreset2->currentRow();
    if (row < 0) {
        return;
    }
    // The reset comes first, so a failed load leaves identity curves rather than the previous
    // ones.
    IEColorCurve1->resetAll();
    ToneCurves loaded;
    const PresetResult result = m_presets->load(row, loaded);
    if (!result.ok()) {
        // Row numbers match names() indices because fillPresetList adds the names in that order.
        showPresetError(m_presets->names().at(row), result, false);
        return;
    }
    IEColorCurve1->setCurves(loaded);
}

void TfmRGBKurve::btnAddClick() {
    const std::optional<QString> name =
        m_ui.askText(tr("Kurven Name"), tr("Vergeben Sie einen eindeutigen Namen"));
    // A cancelled prompt and an empty name both add nothing.
    if (!name || name->isEmpty()) {
        return;
    }
    int index = -1;
    // add reports the new preset's index through `index`, and that row is selected after the list
    // is rebuilt.
    const PresetResult result = m_presets->add(*name, curves(), index);
    if (!result.ok()) {
        showPresetError(*name, result, true);
        return;
    }
    fillPresetList();
    cbPreset2->setCurrentRow(index);
}

void TfmRGBKurve::btnUpdateClick() {
    const int row = cbPreset2->currentRow();
    if (row < 0) {
        return;
    }
    const PresetResult result = m_presets->update(row, curves());
    if (!result.ok()) {
        showPresetError(m_presets->names().at(row), result, true);
    }
    // The list is not rebuilt, because an update keeps the names; focus goes back to the list.
    cbPreset2->setFocus();
}

void TfmRGBKurve::btnDeleteClick() {
    const int row = cbPreset2->currentRow();
    if (row < 0 || !m_ui.askYesNo(tr("Möchten Sie dies Vorlage löschen?"))) {
        return;
    }
    // The name is read before remove, since afterwards the row no longer maps to it.
    const QString name = m_presets->names().at(row);
    const PresetResult result = m_presets->remove(row);
    if (!result.ok()) {
        m_ui.showError(
            tr("Die Vorlage „%1“ konnte nicht gelöscht werden: %2").arg(name, result.reason));
        return;
    }
    fillPresetList();
    // The selection keeps the row or moves to the new last one: deleting row 4 of 5 leaves 4
    // entries and selects row 3, and deleting the only preset selects row -1, which clears the
    // selection.
    cbPreset2->setCurrentRow(std::min(row, cbPreset2->count() - 1));
}

} // namespace pages
