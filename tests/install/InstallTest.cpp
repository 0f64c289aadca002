// The installed programs: `cmake --install` with DESTDIR into a fresh folder, then the
// programs run from there. They must find everything of theirs in the installed layout
// and nothing in the build or source tree (checked in ldd's answer, in the libraries
// every process of a run loaded, and in a running window's mapped and open files).

#include "../ocr/OcrTestSupport.h"
#include "common/ScanRequestServer.h"
#include "common/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const QString kAppId = QStringLiteral(FOLIONIX_APP_ID);
/// The prefix the test installs to (below DESTDIR): not the configured one, so the
/// programs prove they find their files relative to themselves.
const QString kPrefix = QStringLiteral("/opt/folionix-test");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

/// Runs `program` to its end with this process's environment changed by `set` and
/// `unset`.
Outcome run(const QString& program, const QStringList& args, const QStringList& set = {},
            const QStringList& unset = {}, int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : set) {
        env.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    }
    for (const QString& name : unset) {
        env.remove(name);
    }
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = QStringLiteral("%1 did not run to its end").arg(program);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

/// The paths of this build that nothing installed may reach.
QStringList treePaths() {
    return {QDir::cleanPath(QStringLiteral(FOLIONIX_BUILD_DIR)),
            QDir::cleanPath(QStringLiteral(FOLIONIX_SOURCE_DIR))};
}

/// The first tree path `text` names, empty when none.
std::string firstTreePathIn(const QString& text) {
    for (const QString& tree : treePaths()) {
        if (text.contains(tree + u'/')) {
            return tree.toStdString();
        }
    }
    return {};
}

/// What the open file descriptors of process `pid` ("self" for this one) point to.
QStringList openFilesOf(const QString& pid) {
    QStringList targets;
    std::error_code error;
    const std::string folder = "/proc/" + pid.toStdString() + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(folder, error)) {
        targets.append(QFile::decodeName(std::filesystem::read_symlink(fd, error).c_str()));
    }
    return targets;
}

/// One installation per test into its own folder: DESTDIR=<folder>/root, prefix kPrefix.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const Outcome install =
            run(QStringLiteral(FOLIONIX_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(FOLIONIX_BUILD_DIR),
                 QStringLiteral("--prefix"), kPrefix},
                {QStringLiteral("DESTDIR=") + root()});
        ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    }

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString prefix() const { return root() + kPrefix; }
    QString installed(const QString& relative) const { return prefix() + u'/' + relative; }
    QString work(const QString& name) const { return m_dir.filePath(name); }
    /// A SANE configuration without backends, outside both trees (the tests' own
    /// lives in the source tree and would show up among the open files).
    QString noScanners() const {
        QDir().mkpath(work(QStringLiteral("sane")));
        return QStringLiteral("SANE_CONFIG_DIR=") + work(QStringLiteral("sane"));
    }

    /// The installed ELF files: the programs and the private folder's files.
    QStringList elfFiles() const {
        QStringList files;
        for (const QString& folder : {QStringLiteral("bin"), QStringLiteral("lib/folionix")}) {
            QDirIterator it(installed(folder), QDir::Files);
            while (it.hasNext()) {
                files.append(it.next());
            }
        }
        return files;
    }

    QTemporaryDir m_dir;
};

TEST_F(InstallTest, PutsEveryFileIntoTheLayoutAndNothingElsewhere) {
    const QStringList expected{
        "bin/LFolionix",
        "bin/Ocravo64",
        "bin/folionix",
        "lib/folionix/libNSOCR.so",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "share/icons/hicolor/16x16/apps/" + kAppId + ".png",
        "share/icons/hicolor/48x48/apps/" + kAppId + ".png",
        "share/icons/hicolor/256x256/apps/" + kAppId + ".png",
        "share/man/man1/LFolionix.1.gz",
        "share/man/man1/Ocravo64.1.gz",
        "share/man/man1/folionix.1.gz",
        "share/doc/folionix/copyright",
        "share/doc/folionix/changelog.gz",
    };
    for (const QString& file : expected) {
        EXPECT_TRUE(QFileInfo(installed(file)).isFile()) << file.toStdString();
    }
    for (const QString program : {"bin/LFolionix", "bin/Ocravo64", "bin/folionix"}) {
        EXPECT_TRUE(QFileInfo(installed(program)).isExecutable()) << program.toStdString();
    }
    QImage icon(installed("share/icons/hicolor/48x48/apps/" + kAppId + ".png"));
    EXPECT_EQ(icon.size(), QSize(48, 48));

    QDirIterator everything(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QString file = everything.next();
        EXPECT_TRUE(file.startsWith(prefix() + u'/')) << file.toStdString();
    }
}

TEST_F(InstallTest, ProgramsAndLibrariesNeedNothingFromTheBuildTree) {
    const QStringList files = elfFiles();
    ASSERT_TRUE(files.contains(installed("lib/folionix/libNSOCR.so")));
    for (const QString& file : files) {
        const Outcome ldd = run(QStringLiteral("ldd"), {file});
        ASSERT_EQ(ldd.exitCode, 0) << file.toStdString() << ldd.err.toStdString();
        EXPECT_FALSE(ldd.out.contains(QStringLiteral("not found"))) << ldd.out.toStdString();
        EXPECT_EQ(firstTreePathIn(ldd.out), "") << ldd.out.toStdString();
        // No search path of its own at all: the private files are found by the program.
        const Outcome dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err.toStdString();
        EXPECT_FALSE(dynamic.out.contains(QStringLiteral("RPATH")) ||
                     dynamic.out.contains(QStringLiteral("RUNPATH")))
            << file.toStdString() << dynamic.out.toStdString();
    }
}

TEST_F(InstallTest, HelpAndVersionNeedNoDisplay) {
    const QStringList noDisplay{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")};
    for (const QString program : {"LFolionix", "Ocravo64", "folionix"}) {
        const Outcome help =
            run(installed("bin/" + program), {QStringLiteral("--help")}, {}, noDisplay);
        EXPECT_EQ(help.exitCode, 0) << program.toStdString() << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: ") + program))
            << help.out.toStdString();
    }
    for (const QString program : {"LFolionix", "Ocravo64"}) {
        const Outcome version =
            run(installed("bin/" + program), {QStringLiteral("--version")}, {}, noDisplay);
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, program + u' ' + QStringLiteral(FOLIONIX_VERSION) + u'\n');
    }
}

/// The installed manual pages hold every line of the programs' help texts.
TEST_F(InstallTest, ManualPagesAgreeWithTheHelpTexts) {
    const QList<QStringList> helps{{"LFolionix"},        {"Ocravo64"},
                                   {"folionix"},         {"folionix", "info"},
                                   {"folionix", "pdf"},  {"folionix", "tiff"},
                                   {"folionix", "ocr"},  {"folionix", "devices"},
                                   {"folionix", "scan"}, {"folionix", "scan-request"}};
    for (const QStringList& help : helps) {
        const Outcome text = run(installed("bin/" + help.first()),
                                 help.mid(1) + QStringList{QStringLiteral("--help")});
        ASSERT_EQ(text.exitCode, 0) << help.join(u' ').toStdString();
        ASSERT_FALSE(text.out.trimmed().isEmpty()) << help.join(u' ').toStdString();
        const Outcome page =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"), installed("share/man/man1/" + help.first() + ".1.gz")});
        ASSERT_EQ(page.exitCode, 0) << page.err.toStdString();
        // Back from groff's spelling to the printed text.
        QString manual = page.out;
        manual.replace(QStringLiteral("\\&"), QString());
        manual.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        manual.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        for (const QString& line : text.out.split(u'\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(manual.contains(line))
                << help.join(u' ').toStdString() << ": " << line.toStdString();
        }
    }
}

TEST_F(InstallTest, InstalledFolionixListsPagesOfAnImage) {
    const QString image = work(QStringLiteral("klein.png"));
    QImage small(40, 30, QImage::Format_Grayscale8);
    small.fill(200);
    small.setDotsPerMeterX(3937); // 100 dpi
    small.setDotsPerMeterY(3937);
    ASSERT_TRUE(small.save(image));

    const Outcome info = run(installed("bin/folionix"), {QStringLiteral("info"), image});

    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QStringList fields = info.out.trimmed().split(u'\t');
    ASSERT_EQ(fields.size(), 9) << info.out.toStdString();
    EXPECT_EQ(fields.mid(2, 6), (QStringList{"40", "30", "8", "1", "100", "100"}));
    EXPECT_EQ(fields.last(), image);
}

/// folionix ocr from the installed layout: the helper beside it, the engine library
/// from the private folder; every process of the run (folionix, Ocravo64) loads
/// nothing from the build or source tree (the dynamic loader lists each library it
/// opens, also those opened at run time).
TEST_F(InstallTest, InstalledOcrUsesTheInstalledHelperAndEngine) {
    const QString page = work(QStringLiteral("seite.png"));
    const ocrtest::TextPage text = ocrtest::mixedPages().front();
    ASSERT_TRUE(ocrtest::renderTextPage(text).save(page));
    const QString pdf = work(QStringLiteral("durchsuchbar.pdf"));
    const QString loaderLog = work(QStringLiteral("loaded"));

    const Outcome ocr =
        run(installed("bin/folionix"), {QStringLiteral("ocr"), QStringLiteral("-o"), pdf, page},
            {QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_DEBUG_OUTPUT=") + loaderLog,
             noScanners()});

    ASSERT_EQ(ocr.exitCode, 0) << ocr.err.toStdString();
    EXPECT_TRUE(ocrtest::normalizedText(ocrtest::pdfText(pdf))
                    .contains(ocrtest::normalizedText(text.lines.front())));
    QString loaded;
    int processes = 0;
    QDirIterator logs(m_dir.path(), {QStringLiteral("loaded.*")}, QDir::Files);
    while (logs.hasNext()) {
        QFile log(logs.next());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        loaded += QString::fromLocal8Bit(log.readAll());
        ++processes;
    }
    EXPECT_GE(processes, 2); // folionix and the helper it started
    EXPECT_TRUE(loaded.contains(QStringLiteral("file=") + installed("lib/folionix/libNSOCR.so")))
        << "the engine library was not loaded from the installed layout";
    EXPECT_EQ(firstTreePathIn(loaded), "");
}

/// The menu entry's Exec line starts the installed window under Xvfb; the running
/// window maps and holds open nothing from the build or source tree.
TEST_F(InstallTest, MenuEntryStartsTheInstalledWindow) {
    QSettings entry(installed("share/applications/" + kAppId + ".desktop"), QSettings::IniFormat);
    const QString exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString();
    ASSERT_EQ(exec, QStringLiteral("LFolionix %F"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (package xvfb)";
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000) && server.waitForReadyRead(20000));
    const QString display = u':' + QString::fromLatin1(server.readAllStandardOutput().trimmed());

    const QString image = work(QStringLiteral("seite.png"));
    QImage page(60, 80, QImage::Format_RGB888);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(image));
    // As a desktop starts it: the program found on PATH, %F replaced by the files.
    QStringList args = QProcess::splitCommand(exec);
    const QString program = QStandardPaths::findExecutable(args.takeFirst(), {installed("bin")});
    ASSERT_FALSE(program.isEmpty());
    args.replaceInStrings(QStringLiteral("%F"), image);
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), noScanners().section(u'=', 1));
    window.setProcessEnvironment(env);
    window.start(program, args);
    ASSERT_TRUE(window.waitForStarted(10000));

    // The window is made once it offers its scan-request endpoint.
    const bool up = testing_env::waitFor(
        [&] {
            return QFileInfo::exists(common::ScanRequestSocketPath()) ||
                   window.state() == QProcess::NotRunning;
        },
        60000);
    const QString proc = QStringLiteral("/proc/%1").arg(window.processId());
    QFile maps(proc + QStringLiteral("/maps"));
    const bool mapsRead = maps.open(QIODevice::ReadOnly);
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    // Files the test process holds open reach the window by inheritance (ctest's log
    // among them); they are not the window's doing.
    const QStringList inherited = openFilesOf(QStringLiteral("self"));
    QString openFiles;
    for (const QString& target : openFilesOf(QString::number(window.processId()))) {
        if (!inherited.contains(target)) {
            openFiles += target + u'\n';
        }
    }
    const bool running = window.state() == QProcess::Running;
    window.terminate();
    if (!window.waitForFinished(20000)) {
        window.kill();
        window.waitForFinished(5000);
    }
    server.terminate();
    server.waitForFinished(10000);

    ASSERT_TRUE(up && running)
        << QString::fromLocal8Bit(window.readAllStandardError()).toStdString();
    ASSERT_TRUE(mapsRead);
    EXPECT_TRUE(mapped.contains(installed("bin/LFolionix")));
    EXPECT_EQ(firstTreePathIn(mapped), "");
    EXPECT_EQ(firstTreePathIn(openFiles), "") << openFiles.toStdString();
}

} // namespace
