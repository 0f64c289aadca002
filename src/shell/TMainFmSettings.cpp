// What the main window keeps between sessions: the persisted control properties (one
// value per property, named "Component.Property", under the properties-store key),
// the splitter state and the window placement under FormStore. Both placements are
// the client area of the normal state.
#include "shell/TMainFm.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"
#include "pages/ThumbnailView.h"
#include "shell/PanelWidgets.h"
#include "shell/SkinController.h"
#include "shell/TokenEditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QToolBox>

namespace shell {

namespace {

// Converted once and used by both StoreProperties and RestoreProperties to open the same key under
// the current user.
const QString kPropertiesKey = QString::fromLatin1(common::settings::kPropertiesKey);

// Picks the typed reader and writer in readAs and writeAs, so it must match the QVariant type the
// entry's get returns.
enum class Kind { Bool, Int, String, StringList };

/// One persisted property: its value name and how to read and set it.
struct Persisted {
    QString name;
    Kind kind;
    std::function<QVariant()> get;
    // May be null. The four window bounds entries have none, because RestoreProperties applies
    // them together through ApplyPlacement, and the restore loop skips null setters.
    std::function<void(const QVariant&)> set;
};

Persisted checked(QCheckBox* box) {
    return {box->objectName() + QStringLiteral(".Checked"), Kind::Bool,
            [box] { return box->isChecked(); },
            [box](const QVariant& v) { box->setChecked(v.toBool()); }};
}

// Only a stored true is applied. A stored false leaves the action unchanged, so the action that
// was stored as checked is what gets checked.
Persisted down(QAction* button) {
    return {button->objectName() + QStringLiteral(".Down"), Kind::Bool,
            [button] { return button->isChecked(); },
            [button](const QVariant& v) {
                if (v.toBool()) {
                    button->setChecked(true); // the radio group releases the other one
                }
            }};
}

// QSpinBox::setValue clamps to the spin box's range, so a stored value outside it is pulled to the
// nearest bound.
Persisted value(QSpinBox* spin) {
    return {spin->objectName() + QStringLiteral(".Value"), Kind::Int,
            [spin] { return spin->value(); },
            [spin](const QVariant& v) { spin->setValue(v.toInt()); }};
}

Persisted position(QSlider* slider) {
    return {slider->objectName() + QStringLiteral(".Position"), Kind::Int,
            [slider] { return slider->value(); },
            [slider](const QVariant& v) { slider->setValue(v.toInt()); }};
}

Persisted text(QLineEdit* edit) {
    return {edit->objectName() + QStringLiteral(".Text"), Kind::String,
            [edit] { return edit->text(); },
            [edit](const QVariant& v) { edit->setText(v.toString()); }};
}

/// The thumbnail list keeps square thumbnails; a plain list view keeps its icon size.
Persisted thumbSide(QListView* view, bool height) {
    const QString name = view->objectName() +
                         (height ? QStringLiteral(".ThumbHeight") : QStringLiteral(".ThumbWidth"));
    // Both the height entry and the width entry map to the single thumbSize. On restore the height
    // entry is applied first and then the width entry, so the stored width is what remains.
    if (auto* thumbnails = qobject_cast<pages::ThumbnailView*>(view)) {
        return {name, Kind::Int, [thumbnails] { return thumbnails->thumbSize(); },
                [thumbnails](const QVariant& v) { thumbnails->setThumbSize(v.toInt()); }};
    }
    return {
        name, Kind::Int,
        [view, height] { return height ? view->iconSize().height() : view->iconSize().width(); },
        [view, height](const QVariant& v) {
            // Only one dimension changes. For example, an icon size of 64x48 with a stored height
            // of 96 becomes 64x96.
            QSize size = view->iconSize();
            (height ? size.rheight() : size.rwidth()) = v.toInt();
            view->setIconSize(size);
        }};
}

// An unhandled kind yields an invalid QVariant.
QVariant readAs(const common::RegKey& key, const QString& name, Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return key.readBool(name);
    case Kind::Int:
        return key.readInteger(name);
    case Kind::String:
        return key.readString(name);
    case Kind::StringList:
        return key.readStringList(name);
    }
    return {};
}

void writeAs(common::RegKey& key, const QString& name, Kind kind, const QVariant& v) {
    switch (kind) {
    case Kind::Bool:
        key.writeBool(name, v.toBool());
        break;
    case Kind::Int:
        key.writeInteger(name, v.toInt());
        break;
    case Kind::String:
        key.writeString(name, v.toString());
        break;
    case Kind::StringList:
        key.writeStringList(name, v.toStringList());
        break;
    }
}

// Codes 0 for normal, 1 for minimised and 2 for maximised. Minimised is tested first, so a
// maximised window that is minimised yields 1.
int windowStateCode(const QWidget& window) {
    if (window.isMinimized()) {
        return 1;
    }
    return window.isMaximized() ? 2 : 0;
}

// Dispatches on the first letter only: "Left", "Top" and "Width" pick their side, and any other
// name gives the height.
int placementSide(const QRect& r, const char* side) {
    switch (side[0]) {
    case 'L':
        return r.left();
    case 'T':
        return r.top();
    case 'W':
        return r.width();
    default:
        return r.height();
    }
}

/// An index into a fixed list of `count` entries; others are ignored.
Persisted index(const QString& name, std::function<int()> get, std::function<void(int)> set,
                std::function<int()> count) {
    return {name, Kind::Int, [get] { return get(); },
            [set, count](const QVariant& v) {
                // A stored index outside 0..count()-1 is ignored, e.g. 5 with three items, so the
                // control keeps its current entry.
                if (v.toInt() >= 0 && v.toInt() < count()) {
                    set(v.toInt());
                }
            }};
}

// The four side entries call placement() each time they are stored, so every one reads the current
// bounds.
void addWindowProperties(std::vector<Persisted>& list, QWidget* window,
                         std::function<QRect()> placement) {
    const QString w = window->objectName();
    // The bounds (the client area in the normal state) are restored together
    // (RestoreProperties); the state on its own.
    for (const char* side : {"Left", "Top", "Width", "Height"}) {
        list.push_back({w + u'.' + QLatin1String(side), Kind::Int,
                        [placement, side] { return placementSide(placement(), side); }, nullptr});
    }
    // The window state is restored on its own, after ApplyPlacement has already set the bounds.
    list.push_back({w + QStringLiteral(".WindowState"), Kind::Int,
                    [window] { return windowStateCode(*window); },
                    [window](const QVariant& v) {
                        // A window closed while minimised comes back normal.
                        window->setWindowState(v.toInt() == 2 ? Qt::WindowMaximized
                                                              : Qt::WindowNoState);
                    }});
}

// List order is the restore order, so entries further down are applied after those before them.
void addPanelProperties(std::vector<Persisted>& list, TMainFm& f) {
    for (QCheckBox* box : {f.BoosterCB, f.ClearAfterSave, f.DuplexCheckBox, f.FeederCheckBox,
                           f.FrameCheckBox, f.OCRCheckBox, f.OpenAfterSaveCheckBox,
                           f.PdfThumbnailsCheckBox, f.RemoveBlankPage, f.ShowDialog}) {
        list.push_back(checked(box));
    }
    QComboBox* color = f.ColorComboBox;
    list.push_back(index(
        color->objectName() + QStringLiteral(".ItemIndex"),
        [color] { return color->currentIndex(); }, [color](int i) { color->setCurrentIndex(i); },
        [color] { return color->count(); }));
    for (QSpinBox* spin : std::initializer_list<QSpinBox*>{
             f.CompressionSpin, f.Frame_L, f.Frame_O, f.Frame_R, f.Frame_U, f.ResolutionSpin}) {
        list.push_back(value(spin));
    }
    list.push_back(position(f.KontrastTrackBar));
    list.push_back(position(f.ThumbSizeTb));
    list.push_back(thumbSide(f.ImageEnMView, true));
    list.push_back(thumbSide(f.ImageEnMView, false));
    list.push_back(text(f.PdfAutor));
    list.push_back(text(f.PdfSubject));
    TokenEditor* tokens = f.PdfTokens;
    // Only the suggestion list is persisted, as a string list, not the keywords typed into the
    // field.
    list.push_back({tokens->objectName() + QStringLiteral(".Properties.Tokens"), Kind::StringList,
                    [tokens] { return tokens->tokens(); },
                    [tokens](const QVariant& v) { tokens->setTokens(v.toStringList()); }});
    QToolBox* nav = f.ScannerNavBar;
    list.push_back(index(
        nav->objectName() + QStringLiteral(".ActiveGroupIndex"),
        [nav] { return nav->currentIndex(); }, [nav](int i) { nav->setCurrentIndex(i); },
        [nav] { return nav->count(); }));
}

void addLookProperties(std::vector<Persisted>& list, TMainFm& f) {
    for (QAction* button :
         {f.dxBarButtonLight, f.dxBarButtonDark, f.dxBarButtonGER, f.dxBarButtonENG}) {
        list.push_back(down(button));
    }
    SkinController* skins = f.dxSkinController;
    list.push_back({skins->objectName() + QStringLiteral(".SkinName"), Kind::String,
                    [skins] { return skins->skinName(); },
                    [skins](const QVariant& v) { skins->setSkinName(v.toString()); }});
    list.push_back({skins->objectName() + QStringLiteral(".UseSkins"), Kind::Bool,
                    [skins] { return skins->useSkins(); },
                    [skins](const QVariant& v) { skins->setUseSkins(v.toBool()); }});
}

// Rebuilt on each store and restore. The entries hold raw widget pointers, so the list must not
// outlive f. Window entries come first, then panel, then look.
std::vector<Persisted> persistedProperties(TMainFm& f) {
    std::vector<Persisted> list;
    // When maximised or minimised, normalGeometry gives the normal-state bounds. Qt's geometry()
    // excludes the frame, so both branches yield the client area.
    addWindowProperties(list, &f, [&f] {
        return f.isMaximized() || f.isMinimized() ? f.normalGeometry() : f.geometry();
    });
    addPanelProperties(list, f);
    addLookProperties(list, f);
    return list;
}

} // namespace

// Writes every entry, including the four bounds and the state, each under its own value name.
void TMainFm::StoreProperties() {
    common::RegKey key(common::RegRoot::CurrentUser, kPropertiesKey);
    for (const Persisted& p : persistedProperties(*this)) {
        writeAs(key, p.name, p.kind, p.get());
    }
}

void TMainFm::RestoreProperties() {
    const common::RegKey key(common::RegRoot::CurrentUser, kPropertiesKey);
    const QString w = objectName() + u'.';
    // The bounds are applied only when all four values exist; a partial set is ignored.
    if (key.hasValue(w + QStringLiteral("Left")) && key.hasValue(w + QStringLiteral("Top")) &&
        key.hasValue(w + QStringLiteral("Width")) && key.hasValue(w + QStringLiteral("Height"))) {
        ApplyPlacement(QRect(key.readInteger(w + QStringLiteral("Left")),
                             key.readInteger(w + QStringLiteral("Top")),
                             key.readInteger(w + QStringLiteral("Width")),
                             key.readInteger(w + QStringLiteral("Height"))));
    }
    // The remaining entries are applied in list order, and any with no stored value keep their
    // current setting.
    for (const Persisted& p : persistedProperties(*this)) {
        if (p.set && key.hasValue(p.name)) {
            p.set(readAs(key, p.name, p.kind));
        }
    }
}

void TMainFm::StorePlacement() {
    // The client area, not the outer bounds: a window manager's frame is not known
    // before the window is mapped, so outer bounds restored at start would grow by the
    // frame at every start.
    common::SavePlacement(objectName(), NormalPlacement(), windowStateCode(*this));
}

void TMainFm::StoreSplitterState() {
    common::settings::SplitterState.write(SplitterCollapsed() ? 1 : 0);
}

void TMainFm::RestoreSplitterState() {
    // Any stored value other than 1 leaves the splitter expanded.
    SetSplitterCollapsed(common::settings::SplitterState.read() == 1);
}

} // namespace shell
