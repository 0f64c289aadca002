// `folionix devices` and `folionix scan` as processes with the simulated TWAIN DSM
// (FOLIONIX_TWAIN_DSM names it for these tests) beside SANE's virtual scanners: the
// DSM runs in the real driver host, the output is checked by qpdf and poppler's tools.

#include "common/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Outcome of one child process: the exit code stays -1 unless the process ended normally, and both
// streams are decoded as UTF-8.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program with the current environment. FOLIONIX_TWAINSIM_SCRIPT is added only when a
// script path is given, so calls without one (pdfinfo, qpdf, `devices`) see the simulator's
// default sources. It waits up to 50 seconds before reading the results.
Result runProcess(const QString& program, const QStringList& args,
                  const QString& script = QString()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!script.isEmpty()) {
        env.insert(QStringLiteral("FOLIONIX_TWAINSIM_SCRIPT"), script);
    }
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.waitForFinished(50000);
    // A crash maps to -1 rather than to whatever code Qt reports, so every check against 0 fails
    // on a crashed run.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Takes the count from the "Pages:" line of pdfinfo's output. It gives -1 when no such line
// appears, for instance for a missing or unreadable file, so any comparison with a positive count
// fails.
int pdfPages(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Each test gets a fresh temporary directory, so sim.ini and the output PDFs never leak between
// tests.
class TwainScanCommandTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    /// Writes a simulator script of small sheets and returns its path.
    QString script(const QString& body) const {
        // Every call writes the same name with Truncate, so a second call in one test replaces the
        // earlier script rather than adding to it.
        const QString path = dir.filePath(QStringLiteral("sim.ini"));
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that yields a
        // value. A failed open is recorded and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body.toUtf8());
        return path;
    }

    // Prefixes the `scan` subcommand and passes the script path on to the environment of the built
    // program.
    Result scan(const QStringList& args, const QString& scriptPath) const {
        return runProcess(testing_env::builtProgram(QStringLiteral("folionix")),
                          QStringList{QStringLiteral("scan")} + args, scriptPath);
    }
};

// No script is given here, so the listing holds the simulator's default sources followed by SANE's
// test devices.
TEST_F(TwainScanCommandTest, DevicesListsTheDemoSourcesAmongSaneDevices) {
    const Result r = runProcess(testing_env::builtProgram(QStringLiteral("folionix")),
                                {QStringLiteral("devices")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // At least three lines are needed: the two TWAIN sources plus at least one SANE device.
    ASSERT_GE(lines.size(), 3) << r.out.toStdString();
    // One list, sorted without regard to case: "Folionix ..." before "Noname ...".
    EXPECT_EQ(lines[0], QStringLiteral("Folionix Sim Feeder Scanner\t"
                                       "Folionix Sim Feeder Scanner||1||TWN||SCN"));
    EXPECT_EQ(lines[1], QStringLiteral("Folionix Sim Flatbed Scanner\t"
                                       "Folionix Sim Flatbed Scanner||0||TWN||SCN"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Noname frontend-tester (test:0)")))
        << lines[2].toStdString();
}

TEST_F(TwainScanCommandTest, DetailsGiveEachSourcesOwnCapabilities) {
    const Result r = runProcess(testing_env::builtProgram(QStringLiteral("folionix")),
                                {QStringLiteral("devices"), QStringLiteral("--details")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const qsizetype feeder = r.out.indexOf(QStringLiteral("TWAIN source Folionix Sim Feeder"));
    const qsizetype flatbed = r.out.indexOf(QStringLiteral("TWAIN source Folionix Sim Flatbed"));
    ASSERT_GE(feeder, 0) << r.out.toStdString();
    // The flatbed section must follow the feeder's, because the feeder's part is cut off where the
    // flatbed's heading starts.
    ASSERT_GT(flatbed, feeder);
    // Each source is read on its own: the feeder has both sides, the flatbed not.
    const QString feederPart = r.out.mid(feeder, flatbed - feeder);
    // The flatbed part ends at the first "Noname" (the SANE devices). If none is printed, indexOf
    // gives -1, the length turns negative, and mid returns the rest of the output.
    const QString flatbedPart =
        r.out.mid(flatbed, r.out.indexOf(QStringLiteral("Noname")) - flatbed);
    EXPECT_TRUE(feederPart.contains(QStringLiteral("CAP_DUPLEX: yes"))) << feederPart.toStdString();
    EXPECT_TRUE(flatbedPart.contains(QStringLiteral("CAP_DUPLEX: no")))
        << flatbedPart.toStdString();
    // The current resolution is followed by the bracketed list of values the source offers.
    EXPECT_TRUE(
        flatbedPart.contains(QStringLiteral("ICAP_XRESOLUTION: 300 [75 100 150 200 300 600]")))
        << flatbedPart.toStdString();
}

TEST_F(TwainScanCommandTest, DuplexFeederInBlackAndWhiteGivesAValidPdfOfBothSides) {
    // The section name in the script becomes the source name that `-d` selects.
    const QString sim = script(QStringLiteral("[Small Feeder]\nsheets = 3\nduplex = yes\n"
                                              "picture = numbered\nwidth_mm = 60\n"
                                              "height_mm = 80\n"));
    const QString out = dir.filePath(QStringLiteral("duplex.pdf"));
    const Result r =
        scan({QStringLiteral("-d"), QStringLiteral("Small Feeder"), QStringLiteral("--feeder"),
              QStringLiteral("--duplex"), QStringLiteral("--mode"), QStringLiteral("bw"),
              QStringLiteral("--dpi"), QStringLiteral("100"), QStringLiteral("-o"), out},
             sim);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Six page lines numbered from 001 come first, then one more line, so the sixth page is
    // lines[5].
    ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
    // 60 x 80 mm at 100 dpi (the simulator counts whole pixels), one bit per pixel.
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("No 006: 236 x 314 Pixel, 100 dpi, 1 Bit")))
        << lines[5].toStdString();
    // qpdf exits 0 only when the file's structure checks out.
    EXPECT_EQ(runProcess(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
    // Three sheets with both sides give 3 × 2 = 6 pages.
    EXPECT_EQ(pdfPages(out), 6);
}

TEST_F(TwainScanCommandTest, AJamSavesTheSheetsBeforeItAndFails) {
    const QString sim = script(QStringLiteral("[Jamming Feeder]\nsheets = 8\nfault = jam\n"
                                              "fault_after = 4\nwidth_mm = 40\nheight_mm = 50\n"));
    const QString out = dir.filePath(QStringLiteral("jam.pdf"));
    const Result r =
        scan({QStringLiteral("-d"), QStringLiteral("Jamming Feeder"), QStringLiteral("--feeder"),
              QStringLiteral("--mode"), QStringLiteral("gray"), QStringLiteral("--dpi"),
              QStringLiteral("75"), QStringLiteral("-o"), out},
             sim);
    // The run must fail, yet the file is still written with the sheets taken before the jam.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Transfer failed because of a feeder error")))
        << r.err.toStdString();
    EXPECT_EQ(runProcess(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
    // fault_after = 4, so exactly four pages precede the jam.
    EXPECT_EQ(pdfPages(out), 4);
}

TEST_F(TwainScanCommandTest, WhiteSheetsGoWithRemoveBlank) {
    const QString sim = script(QStringLiteral("[Blank Feeder]\nsheets = 3\nduplex = yes\n"
                                              "picture = white\nwidth_mm = 40\nheight_mm = 50\n"
                                              "[Grid Feeder]\nsheets = 2\npicture = grid\n"
                                              "width_mm = 40\nheight_mm = 50\n"));
    const QString blank = dir.filePath(QStringLiteral("blank.pdf"));
    const Result white =
        scan({QStringLiteral("-d"), QStringLiteral("Blank Feeder"), QStringLiteral("--feeder"),
              QStringLiteral("--duplex"), QStringLiteral("--remove-blank"),
              QStringLiteral("--mode"), QStringLiteral("gray"), QStringLiteral("--dpi"),
              QStringLiteral("75"), QStringLiteral("-o"), blank},
             sim);
    // Six white sides, all removed: nothing is written.
    EXPECT_TRUE(white.err.contains(QStringLiteral("Keine Seiten zu speichern")))
        << white.out.toStdString() << white.err.toStdString();
    // Either outcome passes: no file at all, or a file pdfinfo reports no pages for. An unreadable
    // file gives -1 and passes too.
    EXPECT_FALSE(QFile::exists(blank) && pdfPages(blank) > 0);
    // The grid picture is not blank, so both simplex sheets survive --remove-blank even though the
    // same script is reused.
    const QString grid = dir.filePath(QStringLiteral("grid.pdf"));
    const Result kept =
        scan({QStringLiteral("-d"), QStringLiteral("Grid Feeder"), QStringLiteral("--feeder"),
              QStringLiteral("--remove-blank"), QStringLiteral("--mode"), QStringLiteral("gray"),
              QStringLiteral("--dpi"), QStringLiteral("75"), QStringLiteral("-o"), grid},
             sim);
    ASSERT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    EXPECT_EQ(pdfPages(grid), 2);
}

} // namespace
