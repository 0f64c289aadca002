// The save command with "PDF durchsuchbar (OCR)" checked goes through the hand-off.

#include "OcrTestSupport.h"
#include "common/ClientRoutines.h"
#include "common/Settings.h"
#include "common/UiServices.h"
#include "ocr/handoff/OcrHandoff.h"
#include "output/SaveFlow.h"
#include "pages/PageList.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records each host call instead of showing anything. Busy changes are appended to lights as "red"
// or "green", opened paths and window states are collected, keyword clears are counted, and the
// file-name question always answers with answer.
class RecordingHost : public output::SaveFlowHost {
public:
    common::UiServices& ui() override { return services; }
    void setBusy(bool busy) override { lights << (busy ? "red" : "green"); }
    QString askPdfFileName() override { return answer; }
    void openFile(const QString& path) override { opened << path; }
    void clearKeywords() override { ++keywordClears; }
    void setWindowEnabled(bool enabled) override { windowStates << enabled; }

    common::RecordingUiServices services;
    QString answer;
    QStringList lights;
    QStringList opened;
    QList<bool> windowStates;
    int keywordClears = 0;
};

} // namespace

// The test program's folder holds no helper, so the flow must end at the hand-off's
// first check: the message, nothing opened or cleared, the light back to green.
TEST(OcrSaveFlowTest, SearchableSaveWithoutHelperReportsItAndKeepsEverything) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Precondition for the expected message: with the helper present beside the test program, the
    // flow would get past the hand-off's first check.
    ASSERT_FALSE(QFile::exists(common::AppFolder() + QStringLiteral("/Ocravo64")));
    pages::PageList list;
    list.appendPages(
        {std::make_shared<pages::Page>(ocrtest::renderTextPage(ocrtest::mixedPages()[1]))});
    output::PdfSaveSettings settings;
    settings.ocr = true;
    // Opening and clearing are both asked for, so an empty opened list and a zero clear count show
    // that the flow stopped before either step.
    settings.openAfterSave = true;
    settings.clearAfterSave = true;
    RecordingHost host;
    host.answer = dir.filePath(QStringLiteral("Neu.pdf"));

    output::runSaveFlow(host, list, false, settings, ocr::searchableSave());

    EXPECT_EQ(host.services.errors, QStringList{QStringLiteral("File not exists, Ocravo64.exe")});
    // Busy is set once and reset once even though the flow fails: red, then green.
    EXPECT_EQ(host.lights, (QStringList{QStringLiteral("red"), QStringLiteral("green")}));
    EXPECT_TRUE(host.windowStates.isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(host.keywordClears, 0);
    EXPECT_EQ(list.count(), 1);
    EXPECT_FALSE(QFile::exists(host.answer));
}

// A recognition language without data: its message alone, and nothing else happens.
TEST(OcrSaveFlowTest, MissingLanguageDataIsTheOnlyMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pages::PageList list;
    list.appendPages(
        {std::make_shared<pages::Page>(ocrtest::renderTextPage(ocrtest::mixedPages()[1]))});
    output::PdfSaveSettings settings;
    settings.ocr = true;
    settings.openAfterSave = true;
    RecordingHost host;
    host.answer = dir.filePath(QStringLiteral("Neu.pdf"));
    // Persistent setting; "zzz" has no installed language data, so the error must name its data
    // package. The setting is reset right after the run, before any ASSERT can leave the test
    // early, so later tests do not inherit it.
    common::settings::OcrLanguages.write(QStringLiteral("eng+zzz"));

    output::runSaveFlow(host, list, false, settings, ocr::searchableSave());
    common::settings::OcrLanguages.write(QString());

    ASSERT_EQ(host.services.errors.size(), 1);
    EXPECT_TRUE(host.services.errors.front().contains(QStringLiteral("tesseract-ocr-zzz")));
    // The streamed text puts any unexpected messages into the failure output.
    EXPECT_TRUE(host.services.messages.isEmpty()) << host.services.messages.join(' ').toStdString();
    EXPECT_TRUE(host.windowStates.isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(list.count(), 1);
    EXPECT_FALSE(QFile::exists(host.answer));
}
