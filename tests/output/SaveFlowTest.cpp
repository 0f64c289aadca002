// The save command as the window runs it, with a host that answers for the person.

#include "PdfTestTools.h"

#include "common/UiServices.h"
#include "output/SaveFlow.h"
#include "pages/PageList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// Host in place of the window: askPdfFileName returns `answer`, where an empty string means the
// dialog was cancelled, and every busy change, opened file, keyword clear and progress value is
// recorded.
class FakeHost : public output::SaveFlowHost {
public:
    common::UiServices& ui() override { return services; }
    void setBusy(bool busy) override { lights << (busy ? "red" : "green"); }
    QString askPdfFileName() override {
        ++dialogs;
        return answer;
    }
    void openFile(const QString& path) override { opened << path; }
    void clearKeywords() override { ++keywordClears; }
    void showProgress(int percent) override { progress << percent; }

    common::RecordingUiServices services;
    QString answer;
    QStringList lights;
    QStringList opened;
    QList<int> progress;
    int dialogs = 0;
    int keywordClears = 0;
};

class SaveFlowTest : public ::testing::Test {
protected:
    // Adds `count` small 40 × 30 colour pages, enough for a quick, valid save.
    void addPages(int count) {
        for (int k = 0; k < count; ++k) {
            m_list.appendPages({makePage(colourPattern(40, 30))});
        }
    }
    QString path(const QString& name = QStringLiteral("Neu.pdf")) const {
        return m_dir.filePath(name);
    }
    FakeHost m_host;
    pages::PageList m_list;
    QTemporaryDir m_dir;
    output::PdfSaveSettings m_settings;
};

const QString kNothingToSave = QStringLiteral("Es sind keine Seiten zum speichern vorhanden!");

} // namespace

// With an empty list the flow shows the message before any dialog, yet the light still goes red
// and then green.
TEST_F(SaveFlowTest, EmptyListShowsTheMessageWithoutADialog) {
    output::runSaveFlow(m_host, m_list, false, m_settings);
    EXPECT_EQ(m_host.services.messages, QStringList{kNothingToSave});
    EXPECT_EQ(m_host.dialogs, 0);
    EXPECT_EQ(m_host.lights, (QStringList{"red", "green"}));
}

// The cancel happens after the dialog is shown; with clearAfterSave set the list must still keep
// both pages, and no file is written.
TEST_F(SaveFlowTest, CancelledDialogWritesNothing) {
    addPages(2);
    m_settings.clearAfterSave = true;
    output::runSaveFlow(m_host, m_list, false, m_settings);
    EXPECT_EQ(m_host.dialogs, 1);
    EXPECT_EQ(m_list.count(), 2);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
    EXPECT_EQ(m_host.lights, (QStringList{"red", "green"}));
}

// Three pages give the progress values 0, 33 and 66, which is k × 100 / 3 for k = 0, 1, 2 with the
// fraction dropped; 100 is never reported to the host.
TEST_F(SaveFlowTest, SavesOpensAndClearsWhenTheOptionsSaySo) {
    addPages(3);
    m_host.answer = path();
    m_settings.openAfterSave = true;
    m_settings.clearAfterSave = true;
    output::runSaveFlow(m_host, m_list, false, m_settings);
    EXPECT_TRUE(qpdfCheck(path()));
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("3"));
    EXPECT_EQ(m_host.opened, QStringList{path()});
    EXPECT_TRUE(m_list.isEmpty());
    EXPECT_EQ(m_host.keywordClears, 1);
    EXPECT_EQ(m_host.progress, (QList<int>{0, 33, 66}));
    EXPECT_TRUE(m_host.services.errors.isEmpty());
    EXPECT_EQ(m_host.lights, (QStringList{"red", "green"}));
}

// A selection save writes one page but keeps the list and the keywords even with clearAfterSave,
// and opens nothing because openAfterSave is left off.
TEST_F(SaveFlowTest, SelectedPagesLeaveTheListAndTheKeywords) {
    addPages(3);
    m_list.selectRows({1});
    m_host.answer = path();
    m_settings.clearAfterSave = true;
    output::runSaveFlow(m_host, m_list, true, m_settings);
    EXPECT_EQ(pdfInfo(path(), QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(m_list.count(), 3);
    EXPECT_EQ(m_host.keywordClears, 0);
    EXPECT_TRUE(m_host.opened.isEmpty());
}

// With the selection emptied, a selection save shows the same nothing-to-save message and writes
// no file.
TEST_F(SaveFlowTest, NoSelectionSaysThereIsNothingAndWritesNothing) {
    addPages(2);
    m_list.clearSelection();
    m_host.answer = path();
    output::runSaveFlow(m_host, m_list, true, m_settings);
    EXPECT_EQ(m_host.services.messages, QStringList{kNothingToSave});
    EXPECT_FALSE(QFile::exists(path()));
}

// The writer's failure is reported with its reason; nothing is opened or cleared, the
// earlier file stays, and the busy light goes back to ready.
TEST_F(SaveFlowTest, WriterErrorIsReportedAndTheLightReturnsToReady) {
    addPages(1);
    // A page with a null QImage makes the writer fail; the destination is filled beforehand so the
    // test can see that the old bytes are still there afterwards.
    m_list.appendPages({makePage(QImage())});
    m_host.answer = path();
    {
        QFile earlier(path());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    m_settings.openAfterSave = true;
    m_settings.clearAfterSave = true;
    output::runSaveFlow(m_host, m_list, false, m_settings);
    ASSERT_EQ(m_host.services.errors.size(), 1);
    EXPECT_TRUE(m_host.services.errors[0].startsWith(
        QStringLiteral("Das PDF konnte nicht gespeichert werden:\n")));
    EXPECT_EQ(readFile(path()), "earlier");
    EXPECT_TRUE(m_host.opened.isEmpty());
    EXPECT_EQ(m_list.count(), 2);
    EXPECT_EQ(m_host.lights, (QStringList{"red", "green"}));
}

namespace {

// The error box says in German what went wrong and keeps the technical English text for
// its "Details".
struct SaveErrorCase {
    // Name used both for the instantiated test's suffix and by PrintTo.
    const char* name;
    // True puts a folder at the destination path; false adds an imageless page so the encoder
    // fails.
    bool destinationIsAFolder;
    const char* reason;  ///< what the box's text must say after its headline
    const char* details; ///< what the details must hold
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const SaveErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveErrorTest : public SaveFlowTest, public ::testing::WithParamInterface<SaveErrorCase> {};

TEST_P(SaveErrorTest, TheBoxSaysWhyInGermanWithTheDetailBehindIt) {
    const SaveErrorCase& c = GetParam();
    addPages(1);
    // Both ways start from one good page, so the failure comes from the destination or from the
    // encoder and not from an empty list.
    if (c.destinationIsAFolder) {
        ASSERT_TRUE(QDir().mkpath(path()));
    } else {
        m_list.appendPages({makePage(QImage())}); // the encoder fails on it
    }
    m_host.answer = path();
    output::runSaveFlow(m_host, m_list, false, m_settings);
    ASSERT_EQ(m_host.services.errors.size(), 1);
    ASSERT_EQ(m_host.services.errorDetails.size(), 1);
    QString reason = QString::fromUtf8(c.reason);
    // Only a reason that contains %1 gets the native form of the destination path put in.
    if (reason.contains(QStringLiteral("%1"))) {
        reason = reason.arg(QDir::toNativeSeparators(path()));
    }
    EXPECT_EQ(
        m_host.services.errors[0].toStdString(),
        (QStringLiteral("Das PDF konnte nicht gespeichert werden:\n") + reason).toStdString());
    EXPECT_TRUE(m_host.services.errorDetails[0].contains(QString::fromUtf8(c.details)))
        << m_host.services.errorDetails[0].toStdString();
    EXPECT_EQ(m_host.lights, (QStringList{"red", "green"}));
}

// The cases are named by their `name` field, which must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Failures, SaveErrorTest,
    ::testing::Values(SaveErrorCase{"DestinationIsAFolder", true, "%1 ist ein Ordner, keine Datei.",
                                    "the destination is a folder"},
                      SaveErrorCase{"EncoderFails", false,
                                    "Beim Schreiben ist ein Fehler aufgetreten.",
                                    "the page has no image"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
