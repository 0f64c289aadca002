// `folionix devices` and `folionix scan` run as processes against SANE's virtual
// scanners, with the output checked by poppler's tools.

#include "FakeSane.h"

#include "common/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>

namespace {

struct Result {
    // -1 stays for a process that did not end normally, such as one killed by a signal.
    int exitCode = -1;
    QString out;
    QString err;
};

// SANE_CONFIG_DIR is overridden only when a directory is given; otherwise the inherited
// environment applies.
Result runProcess(const QString& program, const QStringList& args, const QString& saneConfig = {}) {
    QProcess process;
    if (!saneConfig.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SANE_CONFIG_DIR"), saneConfig);
        process.setProcessEnvironment(env);
    }
    process.start(program, args);
    process.waitForFinished(50000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

Result folionix(const QStringList& args) {
    return runProcess(testing_env::builtProgram(QStringLiteral("folionix")), args);
}

/// Lines of `pdfimages -list`: type, width, height, encoding and resolution per image.
QStringList pdfImages(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QStringList out;
    // mid(2) skips the two header lines of `pdfimages -list`. simplified() collapses the column
    // padding so the fields split on single spaces.
    for (const QString& line : r.out.split(QLatin1Char('\n')).mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // At least 14 fields are needed, which skips the empty last line.
        if (f.size() >= 14) {
            // Columns 2, 3, 4, 5, 8 and 12 are type, width, height, colour, encoding and x
            // resolution, as in "image 410 580 gray ccitt 100".
            out << QStringList{f[2], f[3], f[4], f[5], f[8], f[12]}.join(QLatin1Char(' '));
        }
    }
    return out;
}

int pdfPages(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

class ScanCommandTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Each test writes into its own temporary directory, which is removed with the fixture.
    QString file(const QString& name) const { return dir.filePath(name); }
};

TEST_F(ScanCommandTest, DevicesListsNameAndSourceString) {
    const Result r = folionix({QStringLiteral("devices")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Each line is the display name, a tab, then the source string, whose index is the device's
    // position.
    EXPECT_EQ(r.out, QStringLiteral("Noname frontend-tester (test:0)\tNoname frontend-tester "
                                    "(test:0)||0||WIA||SCN\n"
                                    "Noname frontend-tester (test:1)\tNoname frontend-tester "
                                    "(test:1)||1||WIA||SCN\n"));
}

TEST_F(ScanCommandTest, FeederBatchInBlackAndWhiteBecomesAGroup4Pdf) {
    const QString out = file(QStringLiteral("batch.pdf"));
    const Result r =
        folionix({QStringLiteral("scan"), QStringLiteral("-d"), QStringLiteral("test:0"),
                  QStringLiteral("--feeder"), QStringLiteral("--mode"), QStringLiteral("bw"),
                  QStringLiteral("--dpi"), QStringLiteral("100"), QStringLiteral("--paper"),
                  QStringLiteral("a6"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line per page plus a final summary line.
    ASSERT_EQ(lines.size(), 11);
    for (int i = 0; i < 10; ++i) {
        // arg pads the page number to three digits with zeros, so the first line starts "No 001".
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("No %1: 410 x 580 Pixel, 100 dpi, 1 Bit")
                                            .arg(i + 1, 3, 10, QLatin1Char('0'))))
            << lines[i].toStdString();
    }
    // A zero exit from `qpdf --check` means the PDF's structure is sound.
    EXPECT_EQ(runProcess(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
    const QStringList images = pdfImages(out);
    ASSERT_EQ(images.size(), 10);
    // Black-and-white pages are stored as CCITT-encoded grey images at the scanned resolution.
    EXPECT_EQ(images[9], QStringLiteral("image 410 580 gray ccitt 100"));
}

TEST_F(ScanCommandTest, SourceStringAndFrameGiveAGreyTiff) {
    const QString out = file(QStringLiteral("frame.tif"));
    const Result r = folionix(
        {QStringLiteral("scan"), QStringLiteral("-d"),
         QStringLiteral("noname frontend-tester (test:1)||1||WIA||SCN"), QStringLiteral("--mode"),
         QStringLiteral("gray"), QStringLiteral("--dpi"), QStringLiteral("100"),
         QStringLiteral("--frame"), QStringLiteral("10,20,30,40"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage page(out);
    // Bed 1401 pixels at 100 dpi; right and bottom are distances from its edges.
    EXPECT_EQ(page.size(), QSize(1243, 1165));
    EXPECT_TRUE(page.isGrayscale());
}

TEST_F(ScanCommandTest, BlankPageRemovalWritesTheFileAfterTheScan) {
    const QString out = file(QStringLiteral("kept.tif"));
    const Result r = folionix(
        {QStringLiteral("scan"), QStringLiteral("-d"), QStringLiteral("test:0"),
         QStringLiteral("--feeder"), QStringLiteral("--remove-blank"), QStringLiteral("--mode"),
         QStringLiteral("bw"), QStringLiteral("--dpi"), QStringLiteral("100"),
         QStringLiteral("--paper"), QStringLiteral("A6"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The summary names the written file and the number of pages kept.
    EXPECT_TRUE(r.out.endsWith(out + QStringLiteral(": 10 Seiten gespeichert.\n")));
    QImageReader reader(out);
    EXPECT_EQ(reader.imageCount(), 10); // the test pattern is not blank
}

struct UsageCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* message;
};
class ScanCommandUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ScanCommandUsageTest, RefusesWithAMessage) {
    const Result r = folionix(QStringList{QStringLiteral("scan")} + GetParam().args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().message))) << r.err.toStdString();
}

// The folder does not exist. Argument errors are reported before anything is written, so only
// UnwritableOutput gets as far as saving.
const QStringList kOut{QStringLiteral("-o"), QStringLiteral("/nonexistent-folder/out.pdf")};
const QStringList kDevice{QStringLiteral("-d"), QStringLiteral("test:0")};

// Argument errors exit with 2; a scanner that is not found or a file that cannot be saved exits
// with 1.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ScanCommandUsageTest,
    ::testing::Values(
        UsageCase{"NoDevice", kOut, 2, "Aufruf: folionix scan"},
        UsageCase{"BadMode", kDevice + kOut + QStringList{"--mode", "sepia"}, 2, "--mode"},
        UsageCase{"BadContrast", kDevice + kOut + QStringList{"--contrast", "11"}, 2, "--contrast"},
        UsageCase{"BadFrame", kDevice + kOut + QStringList{"--frame", "1,2,3"}, 2, "--frame"},
        UsageCase{"BadPaper", kDevice + kOut + QStringList{"--paper", "B5"}, 2, "Papiergröße: B5"},
        UsageCase{"BadOutput", kDevice + QStringList{"-o", "scan.png"}, 2, ".pdf, .tif oder .tiff"},
        UsageCase{"UnknownScanner", QStringList{"-d", "nope"} + kOut, 1,
                  "Scanner nicht gefunden: nope"},
        UsageCase{"UnwritableOutput", kDevice + kOut + QStringList{"--dpi", "100"}, 1,
                  "konnte nicht gespeichert werden"}),
    [](const auto& info) { return info.param.name; });

/// A copy of the project's SANE configuration whose scanners are slow.
QString slowScannerConfig(const QDir& dir) {
    const QString config = dir.filePath(QStringLiteral("slow-sane"));
    QDir().mkpath(config);
    // FOLIONIX_SOURCE_DIR is a build definition pointing at the project's sources.
    const QString source = QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config/");
    QFile::copy(source + QStringLiteral("dll.conf"), config + QStringLiteral("/dll.conf"));
    QFile in(source + QStringLiteral("test.conf"));
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    // The replacements need the exact option lines in test.conf; if those lines differ, the
    // scanner stays fast.
    text.replace("read-delay false", "read-delay true");
    text.replace("read-delay-duration 1000", "read-delay-duration 20000");
    QFile out(config + QStringLiteral("/test.conf"));
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return config;
}

TEST_F(ScanCommandTest, InterruptStopsTheBatchAndSavesThePagesSoFar) {
    const QString out = file(QStringLiteral("stopped.pdf"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), slowScannerConfig(QDir(dir.path())));
    process.setProcessEnvironment(env);
    process.start(testing_env::builtProgram(QStringLiteral("folionix")),
                  {QStringLiteral("scan"), QStringLiteral("-d"), QStringLiteral("test:0"),
                   QStringLiteral("--feeder"), QStringLiteral("--mode"), QStringLiteral("gray"),
                   QStringLiteral("--dpi"), QStringLiteral("100"), QStringLiteral("--paper"),
                   QStringLiteral("A6"), QStringLiteral("-o"), out});
    QByteArray seen;
    // Output is read until the second page's line appears, or until 30 s pass with nothing new.
    while (!seen.contains("No 002") && process.waitForReadyRead(30000)) {
        seen += process.readAllStandardOutput();
    }
    ASSERT_TRUE(seen.contains("No 002")) << seen.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    // An interrupt ends the command with exit code 3, and the pages scanned so far are saved.
    EXPECT_EQ(process.exitCode(), 3) << process.readAllStandardError().toStdString();
    const int pages = pdfPages(out);
    EXPECT_GE(pages, 2);
    EXPECT_LT(pages, 10);
}

/// A SANE configuration whose one device is a stand-in feeder that hangs half-way
/// through its third sheet (it runs in the driver host as the backend "fnxfake").
QProcessEnvironment hangingScanner(const QDir& dir) {
    const QString config = dir.filePath(QStringLiteral("hang-sane"));
    QDir().mkpath(config);
    QFile dll(config + QStringLiteral("/dll.conf"));
    dll.open(QIODevice::WriteOnly);
    // dll.conf lists only this backend, so the hanging feeder is the one device offered.
    dll.write("fnxfake\n");
    dll.close();
    fake::DeviceSetup setup;
    setup.name = "hang";
    setup.sources = {"Flatbed", "ADF Front"};
    setup.modes = {"Gray", "Color"};
    setup.resolutions = {75};
    setup.feederSheets = 5;
    // The feeder hangs on the third sheet, after two pages have been delivered.
    setup.hangAtPage = 3;
    fake::writeBackendConfig(config, {setup});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), config);
    // LD_LIBRARY_PATH lets SANE's backend loader find the library built for the tests.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(FOLIONIX_FAKE_BACKEND_DIR));
    return env;
}

/// Starts `folionix scan` on the hanging feeder and waits until two pages are in.
void startHangingScan(QProcess& process, const QDir& dir, const QString& out) {
    process.setProcessEnvironment(hangingScanner(dir));
    process.start(testing_env::builtProgram(QStringLiteral("folionix")),
                  {QStringLiteral("scan"), QStringLiteral("-d"), QStringLiteral("fnxfake:hang"),
                   QStringLiteral("--feeder"), QStringLiteral("--mode"), QStringLiteral("gray"),
                   QStringLiteral("--dpi"), QStringLiteral("75"), QStringLiteral("--paper"),
                   QStringLiteral("A6"), QStringLiteral("-o"), out});
    QByteArray seen;
    while (!seen.contains("No 002") && process.waitForReadyRead(30000)) {
        seen += process.readAllStandardOutput();
    }
    ASSERT_TRUE(seen.contains("No 002")) << seen.toStdString();
}

struct InterruptCase {
    const char* name;
    int interrupts;
    qint64 withinMs; ///< the driver's cancel limit (9.5 s) and a margin, or at once
};
class ScanCommandInterruptTest : public ScanCommandTest,
                                 public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(ScanCommandInterruptTest, StopsAHungDriverAndSavesTheSheetsSoFar) {
    const QString out = file(QStringLiteral("stopped.pdf"));
    QProcess process;
    startHangingScan(process, QDir(dir.path()), out);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < GetParam().interrupts; ++i) {
        ::kill(pid_t(process.processId()), SIGINT);
    }
    ASSERT_TRUE(process.waitForFinished(30000));
    // One interrupt waits for the driver's cancel limit. A second interrupt ends the command at
    // once, within 3 s.
    EXPECT_LE(clock.elapsed(), GetParam().withinMs);
    EXPECT_EQ(process.exitCode(), 3) << process.readAllStandardError().toStdString();
    // Exactly the two pages scanned before the hang are saved.
    EXPECT_EQ(pdfPages(out), 2);
    // Nothing half-written is left beside the file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("stopped.pdf")});
}
INSTANTIATE_TEST_SUITE_P(Presses, ScanCommandInterruptTest,
                         ::testing::Values(InterruptCase{"Once", 1, 11000},
                                           InterruptCase{"Twice", 2, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

/// Whether the process `pid` has ended (gone, or only waiting to be collected).
bool ended(long long pid) {
    // Signal 0 only probes the process; ESRCH means it no longer exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // A /proc entry that cannot be opened is taken as an ended process.
        return true;
    }
    const QByteArray text = stat.readAll();
    // The state letter follows ") " after the command name. The last ')' is used because the name
    // itself may contain one, and "Z" means the process is waiting to be collected.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

TEST_F(ScanCommandTest, TheDriverHostEndsWhenItsProgramIsKilled) {
    QProcess process;
    startHangingScan(process, QDir(dir.path()), file(QStringLiteral("killed.pdf")));
    // This file lists the child processes of the program's main thread; the first one is taken as
    // the driver host.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const long long host = children.readAll().trimmed().split(' ').first().toLongLong();
    ASSERT_GT(host, 0);
    ::kill(pid_t(process.processId()), SIGKILL);
    // SIGKILL gives the program no chance to stop its host, so the host must notice by itself that
    // its program is gone.
    ASSERT_TRUE(process.waitForFinished(10000));
    // Its driver hangs, yet the host notices its program has gone and ends.
    EXPECT_TRUE(testing_env::waitFor([host] { return ended(host); }, 10000));
}

} // namespace
