// `folionix scan` on a stand-in feeder that jams in the middle of a batch: the sheets
// scanned before the jam are saved, and the command still reports the failure.

#include "FakeSane.h"
#include "ScanCommands.h"

#include "Commands.h"
#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/AcquisitionFactory.h"
#include "scan/ScanJob.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs pdfinfo and reads its Pages line. It returns -1 when there is no such line, for example
// when the file is missing.
int pdfPages(const QString& pdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(20000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct JamCase {
    const char* name;
    int jamAfterPages;
    int savedPages; ///< 0: no file
};
class ScanCommandJamTest : public ::testing::TestWithParam<JamCase> {};

TEST_P(ScanCommandJamTest, SavesTheSheetsBeforeTheJamAndFails) {
    fake::DeviceSetup setup;
    setup.feederSheets = 5;
    setup.sources = {"Flatbed", "ADF Front"};
    setup.jamAfterPages = GetParam().jamAfterPages;
    // One device with five sheets in its feeder, set to jam after the given number of pages.
    fake::FakeBackend backend({setup});
    wia::internal::SaneDeviceManager manager(backend);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("batch.pdf"));
    scan::ScanSettings settings;
    settings.feeder = true;
    settings.resolution = 75;
    settings.paperIndex = 10; // A6
    settings.colorIndex = 1;

    // The command reports failure even when the pages before the jam were saved.
    EXPECT_EQ(
        cli::runScanJob(QStringLiteral("fake:duplex"), out, settings, scan::sessionsOver(manager)),
        cli::kExitFailure);
    // The backend's log counts cancel calls: the jam must lead to exactly one.
    EXPECT_EQ(backend.log->cancels, 1);
    if (GetParam().savedPages == 0) {
        // A jam at the first sheet leaves no file at all rather than an empty one.
        EXPECT_FALSE(QFile::exists(out));
    } else {
        EXPECT_EQ(pdfPages(out), GetParam().savedPages);
    }
}
INSTANTIATE_TEST_SUITE_P(Jams, ScanCommandJamTest,
                         ::testing::Values(JamCase{"AfterTwoSheets", 2, 2},
                                           JamCase{"AtTheFirstSheet", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
