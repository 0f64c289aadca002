// The scanner-options dialog over SANE's virtual "test" scanner.

#include "ScanTestSupport.h"

#include "pages/PageList.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"
#include "scan/ScannerOptionsDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Returns the first push button, among all the dialog's descendants, whose whole text matches;
// returns nullptr if none does. Callers click the result straight away.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

class ScannerOptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.devices(); // the listing names vendor and model
        device = manager.createDevice(QStringLiteral("test:0"));
        // A null device stops the test here, before any option is touched.
        ASSERT_TRUE(device);
        wia::DeviceOptions& o = device->options();
        // Options keep their values within one process, so mode and source are reset to Color and
        // Flatbed before each test. The mode checks below rely on these start values.
        ASSERT_TRUE(o.setString(o.find("mode"), "Color"));
        ASSERT_TRUE(o.setString(o.find("source"), "Flatbed"));
    }
    // Clears the global dialog handler so none outlives its test.
    void TearDown() override { wia::setDeviceDialogHandler(nullptr); }

    wia::internal::SaneDeviceManager manager;
    // Owned by the fixture. Each dialog holds the device's options by reference and is a local of
    // a test, so the dialog is always destroyed before the device.
    std::unique_ptr<wia::Device> device;
};

TEST_F(ScannerOptionsDialogTest, ShowsTheMainOptionsAndTheDevicesOwn) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    for (const char* name :
         {"mode", "depth", "resolution", "source", "tl-x", "br-y", "test-picture"}) {
        // editor() yields nullptr for an option that has no widget. The list mixes standard
        // options with test-picture, which belongs to the backend itself.
        EXPECT_NE(dialog.editor(name), nullptr) << name;
    }
    EXPECT_NE(button(&dialog, QStringLiteral("Scannen")), nullptr);
    EXPECT_NE(button(&dialog, QStringLiteral("Abbrechen")), nullptr);
}

TEST_F(ScannerOptionsDialogTest, AChoiceReachesTheDeviceAndTheFormFollows) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    // qobject_cast gives nullptr when the editor is not a combo box, which the next assertion
    // catches.
    auto* mode = qobject_cast<QComboBox*>(dialog.editor("mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), QStringLiteral("Color"));
    // "three-pass" is offered in colour only.
    ASSERT_NE(dialog.editor("three-pass"), nullptr);
    EXPECT_TRUE(dialog.editor("three-pass")->isEnabled());
    const int gray = mode->findText(QStringLiteral("Gray"));
    mode->setCurrentIndex(gray);
    // setCurrentIndex alone does not emit activated, since Qt sends that signal only for user
    // choices, so it is raised by hand. processEvents then lets the dialog apply the choice and
    // redo the form.
    emit mode->activated(gray);
    QApplication::processEvents();
    wia::DeviceOptions& o = device->options();
    EXPECT_EQ(o.string(o.find("mode")).value_or(QByteArray()), QByteArray("Gray"));
    // The editor is fetched again after the change because the form may have been rebuilt.
    // three-pass is still shown but is disabled in grey.
    ASSERT_NE(dialog.editor("three-pass"), nullptr);
    EXPECT_FALSE(dialog.editor("three-pass")->isEnabled());
}

struct ChangeCase {
    const char* button;
    const char* mode;    ///< the mode afterwards
    const char* picture; ///< the test picture afterwards
};
class ScannerOptionsDialogChangeTest : public ScannerOptionsDialogTest,
                                       public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ScannerOptionsDialogChangeTest, AbbrechenWritesBackWhatTheDeviceHadWhenItOpened) {
    wia::DeviceOptions& o = device->options();
    // Set before the dialog opens, so "Color pattern" is the value Abbrechen must restore.
    ASSERT_TRUE(o.setString(o.find("test-picture"), "Color pattern"));
    scan::ScannerOptionsDialog dialog(o, device->info());
    auto* mode = qobject_cast<QComboBox*>(dialog.editor("mode"));
    auto* picture = qobject_cast<QComboBox*>(dialog.editor("test-picture"));
    ASSERT_TRUE(mode && picture);
    const int gray = mode->findText(QStringLiteral("Gray"));
    emit mode->activated(gray);
    QApplication::processEvents(); // the form follows the new mode
    // The picture editor is looked up again because the mode change redrew the form.
    picture = qobject_cast<QComboBox*>(dialog.editor("test-picture"));
    emit picture->activated(picture->findText(QStringLiteral("Grid")));
    ASSERT_EQ(o.string(o.find("mode")).value_or(QByteArray()), QByteArray("Gray"));
    // exec blocks in its own event loop, so the click is queued with a zero timer and runs once
    // that loop is up.
    QTimer::singleShot(
        0, &dialog, [&dialog] { button(&dialog, QString::fromUtf8(GetParam().button))->click(); });
    dialog.exec();
    // Abbrechen puts back both changed options (Color and Color pattern); Scannen keeps Gray and
    // Grid.
    EXPECT_EQ(o.string(o.find("mode")).value_or(QByteArray()), QByteArray(GetParam().mode));
    EXPECT_EQ(o.string(o.find("test-picture")).value_or(QByteArray()),
              QByteArray(GetParam().picture));
}
INSTANTIATE_TEST_SUITE_P(Buttons, ScannerOptionsDialogChangeTest,
                         ::testing::Values(ChangeCase{"Abbrechen", "Color", "Color pattern"},
                                           ChangeCase{"Scannen", "Gray", "Grid"}),
                         [](const auto& info) { return info.param.button; });

TEST_F(ScannerOptionsDialogTest, TitlesAndDescriptionsComeInTheProgramsLanguage) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    // SANE's German catalogue (sane-backends) for the test backend's own texts.
    QStringList labels;
    // Collects the text of every label, so the failure output lists what the dialog really shows.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Wählt das Testbild aus")))
        << labels.join('|').toStdString();
    QStringList groups;
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        groups << box->title();
    }
    EXPECT_TRUE(groups.contains(QStringLiteral("Spezialoptionen")))
        << groups.join('|').toStdString();
    // deviceText translates a backend string through the same German catalogue the labels use.
    EXPECT_EQ(dialog.deviceText(QStringLiteral("Selects the scan mode (e.g., lineart, monochrome, "
                                               "or color).")),
              QStringLiteral("Wählt den Scanmodus aus (z.B. Strichzeichnung, Graustufen oder "
                             "Farbe)."));
    // Option values are the driver's names and stay as they are.
    EXPECT_EQ(qobject_cast<QComboBox*>(dialog.editor("mode"))->currentText(),
              QStringLiteral("Color"));
}

TEST_F(ScannerOptionsDialogTest, IsSizedSoNoFieldIsCutOff) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    // The layout only gets real widths once the dialog is shown and its events are processed.
    dialog.show();
    QApplication::processEvents();
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A horizontal scroll maximum of 0 means the content fits across. On failure, the dialog
    // width, the content's minimum width and the screen width are printed.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
        << dialog.width() << " " << scroll->widget()->minimumSizeHint().width() << " "
        << dialog.screen()->availableGeometry().width();
    // The viewport must be at least as wide as the content's minimum size hint.
    EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumSizeHint().width());
}

TEST_F(ScannerOptionsDialogTest, CopiesTheDeviceAndItsOptionsForABugReport) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    // Clearing first stops text from an earlier copy from passing the checks.
    QApplication::clipboard()->clear();
    button(&dialog, QStringLiteral("Angaben kopieren"))->click();
    const QString text = QApplication::clipboard()->text();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Device test:0\n  Vendor: Noname\n")))
        << text.toStdString();
    // Each option is listed as --name, the quoted title, the type, its choices joined by "|" and
    // the current value in brackets. After SetUp the current mode is Color.
    EXPECT_TRUE(text.contains(QStringLiteral("--mode \"Scan mode\" (string) Gray|Color [Color]")))
        << text.toStdString();
}

struct ButtonCase {
    const char* text;
    int result;
};
class ScannerOptionsDialogButtonTest : public ScannerOptionsDialogTest,
                                       public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ScannerOptionsDialogButtonTest, EndsTheDialog) {
    scan::ScannerOptionsDialog dialog(device->options(), device->info());
    QTimer::singleShot(0, &dialog,
                       [&dialog] { button(&dialog, QString::fromUtf8(GetParam().text))->click(); });
    // exec returns Accepted for Scannen and Rejected for Abbrechen.
    EXPECT_EQ(dialog.exec(), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Buttons, ScannerOptionsDialogButtonTest,
                         ::testing::Values(ButtonCase{"Scannen", QDialog::Accepted},
                                           ButtonCase{"Abbrechen", QDialog::Rejected}),
                         [](const auto& info) { return info.param.text; });

TEST(ScannerOptionsDialogJobTest, CancelInTheDialogAddsNoPage) {
    pages::PageList list;
    TestHost host;
    wia::internal::SaneDeviceManager manager;
    scan::ScanJob job(list, host, scan::sessionsOver(manager));
    QWidget window;
    // Installing with a window brings the real dialog into the job's scans. The install(nullptr)
    // call at the end takes it out again, since this plain test has no TearDown.
    scan::ScannerOptionsDialog::install(&window);
    job.FillScannerList();
    // Entry 1 is test:0, the first scanner after the placeholder.
    job.setScannerIndex(1);
    int dialogs = 0;
    // The dialog is modal: answer it once it is up.
    QTimer poll;
    // ScanPages runs the modal dialog's event loop and does not return until the dialog closes. A
    // 20 ms timer therefore polls for the active modal widget and clicks Abbrechen on it, and
    // dialogs counts how often that happened.
    QObject::connect(&poll, &QTimer::timeout, [&dialogs] {
        if (auto* dialog =
                qobject_cast<scan::ScannerOptionsDialog*>(QApplication::activeModalWidget())) {
            ++dialogs;
            button(dialog, QStringLiteral("Abbrechen"))->click();
        }
    });
    poll.start(20);
    scan::ScanSettings settings;
    settings.showDialog = true;
    settings.colorEnabled = false;
    settings.resolution = 100;
    job.ScanPages(settings);
    scan::ScannerOptionsDialog::install(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(list.count(), 0);
    // Cancelling the real dialog gives the same message as a handler returning Cancelled in the
    // job tests.
    EXPECT_EQ(host.services.messages,
              QStringList{QStringLiteral("Scan Fehler: Der Scanvorgang wurde abgebrochen.")});
}

} // namespace
