// Nothing lost after a crash: LFolionix (its own start-up, driven by CrashDriver.cpp)
// under Xvfb loads 30 pages (bilevel, grey, colour, palette), turns three, moves two,
// deletes four and saves, and is killed with SIGKILL at one moment of a table: in the
// middle of the load, after each kind of change, half-way through the save, and at the
// n-th change for a seeded random n. The next start offers the pages; the list restored
// must be exactly one the killed program had, no older than the last change its journal
// had written before the kill. The pages come back in the window ("Wiederherstellen"),
// through `folionix recover`, or go ("Verwerfen", leaving no file); "Später" keeps them
// for the next start. A normal exit leaves nothing to offer.
//
// This program starts its own X server before the application object exists (its own
// main below); without Xvfb every test skips.

#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "pages/internal/JournalFormat.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

namespace {

QString g_missing;

/// Starts Xvfb on a free display and points this process's children at it.
QString startDisplay(QProcess& server) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        return QStringLiteral("Xvfb is not installed");
    }
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(20000)) {
        return QStringLiteral("Xvfb did not start");
    }
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    setenv("DISPLAY", display.constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return {};
}

/// What one run of the driver said.
struct DriverRun {
    std::map<quint64, QString> states; ///< change number → the list's state
    quint64 writtenBeforeKill = 0;
    QStringList questions; ///< recovery questions asked
    QString restored;
    bool hasRestored = false;
    int offered = -1;
    bool done = false;
    QStringList lines;
};

void parse(const QString& line, DriverRun& run, bool beforeKill) {
    run.lines << line;
    static const QRegularExpression state(QStringLiteral("^state (\\d+) (.*)$"));
    if (const auto m = state.match(line); m.hasMatch()) {
        run.states[m.captured(1).toULongLong()] = m.captured(2);
    } else if (line.startsWith(QLatin1String("written ")) && beforeKill) {
        run.writtenBeforeKill = std::max(run.writtenBeforeKill, line.mid(8).toULongLong());
    } else if (line.startsWith(QLatin1String("question Folionix wurde nicht"))) {
        run.questions << line.mid(9); // the recovery question, not the one at closing
    } else if (line.startsWith(QLatin1String("restored"))) {
        run.restored = line.mid(9);
        run.hasRestored = true;
    } else if (line.startsWith(QLatin1String("offered "))) {
        run.offered = line.mid(8).toInt();
    } else if (line == QLatin1String("done")) {
        run.done = true;
    }
}

/// Runs the driver; `killWhen` (may be empty) is asked after every line and kills the
/// driver with SIGKILL when it says so.
DriverRun drive(const QStringList& args,
                const std::function<bool(const DriverRun&)>& killWhen = {}) {
    QProcess driver;
    driver.setProcessChannelMode(QProcess::SeparateChannels);
    driver.setReadChannel(QProcess::StandardOutput);
    driver.start(testing_env::builtProgram(QStringLiteral("folionix_crash_driver")), args);
    DriverRun run;
    EXPECT_TRUE(driver.waitForStarted(10000));
    bool killed = false;
    const QDeadlineTimer deadline(60000);
    while (driver.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (!driver.canReadLine()) {
            driver.waitForReadyRead(100);
        }
        while (driver.canReadLine()) {
            parse(QString::fromUtf8(driver.readLine()).trimmed(), run, !killed);
            if (!killed && killWhen && killWhen(run)) {
                driver.kill(); // SIGKILL
                killed = true;
            }
        }
    }
    if (driver.state() != QProcess::NotRunning) {
        EXPECT_TRUE(driver.waitForFinished(30000))
            << "the driver ended; its last lines:\n"
            << run.lines.mid(std::max<qsizetype>(0, run.lines.size() - 5)).join(u'\n').toStdString()
            << "\n"
            << driver.readAllStandardError().toStdString();
    }
    for (const QByteArray& rest : driver.readAllStandardOutput().split('\n')) {
        if (!rest.trimmed().isEmpty()) {
            parse(QString::fromUtf8(rest).trimmed(), run, false);
        }
    }
    if (killWhen) {
        EXPECT_TRUE(killed) << "the kill moment came; output:\n"
                            << run.lines.join(u'\n').toStdString()
                            << driver.readAllStandardError().toStdString();
    } else {
        EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardError().toStdString();
    }
    return run;
}

/// Every file under the cache folder.
QStringList cacheFiles() {
    QStringList files;
    QDirIterator it(common::CacheFolder(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

int countPages(const QString& state) {
    return state.isEmpty() ? 0 : static_cast<int>(state.count(u';')) + 1;
}

enum class Then { Restore, Discard, LaterThenRestore, Recover };

struct Moment {
    const char* name;
    const char* halt; ///< the driver's halt; nullptr: kill at a random change
    unsigned seed;    ///< for the random change
    Then then;
};

/// Thirty small page files of every pixel form, in a temporary folder.
class ThirtyPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_missing.isEmpty()) {
            GTEST_SKIP() << g_missing.toStdString();
        }
        ASSERT_TRUE(folder.isValid());
        const QImage::Format forms[] = {QImage::Format_Mono, QImage::Format_Grayscale8,
                                        QImage::Format_RGB888, QImage::Format_Indexed8};
        for (int i = 0; i < 30; ++i) {
            QImage image(160 + i, 210, forms[i % 4]);
            if (image.format() == QImage::Format_Indexed8) {
                QList<QRgb> palette;
                for (int c = 0; c < 256; ++c) {
                    palette << qRgb(c, (c * 3 + i) % 256, 255 - c);
                }
                image.setColorTable(palette);
            } else if (image.format() == QImage::Format_Mono) {
                image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            }
            for (int y = 0; y < image.height(); ++y) {
                uchar* row = image.scanLine(y);
                for (qsizetype x = 0; x < image.bytesPerLine(); ++x) {
                    row[x] = static_cast<uchar>((x * 13 + y * 7 + i * 31) % 253);
                }
            }
            image.setDotsPerMeterX(11811);
            image.setDotsPerMeterY(11811);
            const QString path =
                folder.filePath(QStringLiteral("page-%1.png").arg(i, 2, 10, QChar(u'0')));
            ASSERT_TRUE(QImageWriter(path).write(image));
            files << path;
        }
    }

    QStringList workArgs(const char* halt) const {
        QStringList args = QStringList{QStringLiteral("work")} + files;
        args << QStringLiteral("--save") << folder.filePath(QStringLiteral("saved.pdf"));
        if (halt) {
            args << QStringLiteral("--halt") << QLatin1String(halt);
        }
        return args;
    }

    /// The restored list must be one the killed program had, no older than its journal's
    /// last written change before the kill. A program killed while running (not halted)
    /// may have journaled one change more than it printed (the kill came between the
    /// journal's record and the line): the states come from `reference`, a run of the
    /// same script to its end, which the killed run must agree with.
    void expectOneOfTheStates(const DriverRun& crashed, const QString& restored,
                              const DriverRun* reference = nullptr) {
        const quint64 lastPrinted = crashed.states.empty() ? 0 : crashed.states.rbegin()->first;
        const std::map<quint64, QString>& states = reference ? reference->states : crashed.states;
        if (reference) {
            for (const auto& [change, state] : crashed.states) {
                ASSERT_EQ(state.toStdString(), states.at(change).toStdString())
                    << "the script runs the same each time, change " << change;
            }
        }
        QStringList candidates;
        for (const auto& [change, state] : states) {
            if (change >= crashed.writtenBeforeKill &&
                change <= lastPrinted + (reference ? 1 : 0)) {
                candidates << state;
            }
        }
        const bool emptyAllowed = crashed.writtenBeforeKill == 0;
        if (emptyAllowed) {
            candidates << QString(); // nothing written yet: an empty list
        }
        EXPECT_TRUE(candidates.contains(restored))
            << "restored: " << restored.toStdString()
            << "\nwritten before the kill: " << crashed.writtenBeforeKill
            << ", last state printed: " << lastPrinted;
    }

    QTemporaryDir folder;
    QStringList files;
};

class CrashRecoveryTest : public ThirtyPages, public ::testing::WithParamInterface<Moment> {};

TEST_P(CrashRecoveryTest, KilledProgramLosesNoPage) {
    const Moment& moment = GetParam();
    std::mt19937 random(moment.seed);
    const quint64 killAt = std::uniform_int_distribution<quint64>(1, 90)(random);
    DriverRun reference;
    if (!moment.halt) {
        reference = drive(workArgs(nullptr));
        ASSERT_TRUE(reference.done);
        ASSERT_FALSE(reference.lines.contains(QStringLiteral("close refused")));
        ASSERT_EQ(cacheFiles(), QStringList());
    }
    const DriverRun* states = moment.halt ? nullptr : &reference;
    const DriverRun crashed = drive(workArgs(moment.halt), [&](const DriverRun& run) {
        if (moment.halt) {
            return run.lines.last() == QStringLiteral("halt ") + QLatin1String(moment.halt);
        }
        return !run.states.empty() && run.states.rbegin()->first >= killAt;
    });
    ASSERT_FALSE(crashed.states.empty());
    ASSERT_FALSE(crashed.done) << "killed before the end";
    SCOPED_TRACE(moment.halt ? std::string("halt ") + moment.halt
                             : "killed at change " + std::to_string(killAt));

    switch (moment.then) {
    case Then::Restore: {
        const DriverRun next = drive({QStringLiteral("recover"), QStringLiteral("0")});
        ASSERT_TRUE(next.hasRestored) << next.lines.join(u'\n').toStdString();
        expectOneOfTheStates(crashed, next.restored, states);
        if (countPages(next.restored) > 0) {
            ASSERT_EQ(next.questions.size(), 1);
            EXPECT_TRUE(next.questions.first().startsWith(
                QStringLiteral("Folionix wurde nicht ordnungsgemäß beendet. %1 Seiten vom ")
                    .arg(countPages(next.restored))))
                << next.questions.first().toStdString();
        }
        break;
    }
    case Then::Discard: {
        const DriverRun next = drive({QStringLiteral("recover"), QStringLiteral("1")});
        EXPECT_EQ(next.offered, 1);
        EXPECT_EQ(next.restored, QString());
        EXPECT_EQ(cacheFiles(), QStringList()) << "\"Verwerfen\" leaves no file";
        break;
    }
    case Then::LaterThenRestore: {
        const DriverRun later = drive({QStringLiteral("recover"), QStringLiteral("2")});
        EXPECT_EQ(later.offered, 1);
        EXPECT_EQ(later.restored, QString());
        EXPECT_FALSE(cacheFiles().isEmpty()) << "\"Später\" keeps the pages";
        const DriverRun next = drive({QStringLiteral("recover"), QStringLiteral("0")});
        EXPECT_EQ(next.offered, 1) << "asked again at the next start";
        expectOneOfTheStates(crashed, next.restored, states);
        break;
    }
    case Then::Recover: {
        QProcess list;
        list.start(testing_env::builtProgram(QStringLiteral("folionix")),
                   {QStringLiteral("recover"), QStringLiteral("--list")});
        ASSERT_TRUE(list.waitForFinished(30000));
        const QString listed = QString::fromUtf8(list.readAllStandardOutput());
        const QRegularExpression line(QStringLiteral("\\t(\\d+) Seiten\\t"));
        const auto m = line.match(listed);
        if (!m.hasMatch()) {
            // Killed before the journal held a page: nothing to list, and that only then.
            EXPECT_EQ(crashed.writtenBeforeKill, 0u) << listed.toStdString();
            EXPECT_EQ(cacheFiles(), QStringList());
            break;
        }
        const int count = m.captured(1).toInt();
        const QString pdf = folder.filePath(QStringLiteral("recovered.pdf"));
        QProcess recover;
        recover.start(testing_env::builtProgram(QStringLiteral("folionix")),
                      {QStringLiteral("recover"), QStringLiteral("-o"), pdf});
        ASSERT_TRUE(recover.waitForFinished(60000));
        EXPECT_EQ(recover.exitCode(), 0) << recover.readAllStandardError().toStdString();
        // The pages in the file, in order: their sizes and colours as the list had them.
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        ASSERT_TRUE(images.waitForFinished(30000));
        QStringList sizes;
        for (const QString& row : QString::fromUtf8(images.readAllStandardOutput()).split(u'\n')) {
            const QStringList cols = row.simplified().split(u' ');
            if (cols.size() > 5 && cols[0].toInt() > 0) {
                sizes << cols[3] + u'x' + cols[4];
            }
        }
        EXPECT_EQ(sizes.size(), count);
        QStringList restoredStates;
        for (const auto& [change, state] : (states ? states : &crashed)->states) {
            QStringList expected;
            for (const QString& page : state.split(u';', Qt::SkipEmptyParts)) {
                expected << page.section(u'|', 2, 2);
            }
            const quint64 last = crashed.states.empty() ? 0 : crashed.states.rbegin()->first;
            if (change >= crashed.writtenBeforeKill && change <= last + (states ? 1 : 0) &&
                expected == sizes) {
                restoredStates << state;
            }
        }
        EXPECT_FALSE(restoredStates.isEmpty())
            << "the PDF's pages are those of a state: " << sizes.join(u' ').toStdString();
        EXPECT_EQ(cacheFiles(), QStringList()) << "the recovered folder is gone";
        break;
    }
    }
    // Once recovered or discarded, the next start offers nothing.
    if (moment.then != Then::Discard) {
        const DriverRun again = drive({QStringLiteral("recover"), QStringLiteral("0")});
        EXPECT_EQ(again.offered, 0);
    }
    EXPECT_EQ(cacheFiles(), QStringList()) << "a normal exit leaves nothing behind";
}

INSTANTIATE_TEST_SUITE_P(Moments, CrashRecoveryTest,
                         ::testing::Values(Moment{"MidLoad", "loading", 0, Then::Restore},
                                           Moment{"AfterLoad", "loaded", 0, Then::Recover},
                                           Moment{"AfterRotate", "rotated", 0, Then::Discard},
                                           Moment{"AfterMove", "moved", 0, Then::LaterThenRestore},
                                           Moment{"AfterDelete", "deleted", 0, Then::Restore},
                                           Moment{"MidSave", "saving", 0, Then::Restore},
                                           Moment{"RandomChangeA", nullptr, 3, Then::Restore},
                                           Moment{"RandomChangeB", nullptr, 6, Then::Recover},
                                           Moment{"RandomChangeC", nullptr, 7, Then::Restore}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program itself, not a scripted copy: `LFolionix` started with the 30 files on its
// command line (as the desktop's "open with" does) is killed with SIGKILL once its
// journal holds pages (usually in the middle of the load) or all of them; `folionix
// recover -o` must then give back at least the pages the journal held at the kill, in
// order and with image data byte for byte as `folionix pdf` writes the same files.

/// The list in the journal of the one running instance: -1 while there is none yet.
int journaledPages() {
    QDirIterator it(common::CacheFolder(), {common::PageJournalFileName()}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return -1;
    }
    const auto state = pages::internal::readJournal(it.next());
    return state.status == pages::internal::JournalState::Status::Ok
               ? static_cast<int>(state.pages.size())
               : -1;
}

/// Per page of `pdf`, the image files `pdfimages -all` extracts from it (an image and its
/// mask, if any), joined.
QList<QByteArray> imagesOf(const QString& pdf, const QString& folder) {
    QDir().mkpath(folder);
    QProcess images;
    images.start(QStringLiteral("pdfimages"),
                 {QStringLiteral("-all"), pdf, folder + QStringLiteral("/img")});
    EXPECT_TRUE(images.waitForFinished(60000));
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    EXPECT_TRUE(list.waitForFinished(60000));
    QList<int> pageOfImage;
    for (const QString& row : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n')) {
        const QStringList cols = row.simplified().split(u' ');
        if (cols.size() > 5 && cols[0].toInt() > 0) {
            pageOfImage << cols[0].toInt();
        }
    }
    // Files are named img-NNN.ext after the image's number; a fax image comes with a
    // .params file of its own.
    QList<QByteArray> result;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const int number = file.baseName().section(u'-', 1).toInt();
        EXPECT_LT(number, pageOfImage.size()) << file.fileName().toStdString();
        if (number >= pageOfImage.size()) {
            break;
        }
        QFile in(file.filePath());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        while (result.size() < pageOfImage[number]) {
            result << QByteArray();
        }
        result[pageOfImage[number] - 1] += in.readAll();
    }
    return result;
}

struct RealMoment {
    const char* name;
    int killAtPages; ///< kill once the journal holds at least this many pages
};

class RealProgramCrashTest : public ThirtyPages,
                             public ::testing::WithParamInterface<RealMoment> {};

TEST_P(RealProgramCrashTest, KilledProgramLosesNoPage) {
    const RealMoment& moment = GetParam();
    const QString folionix = testing_env::builtProgram(QStringLiteral("folionix"));
    const QString direct = folder.filePath(QStringLiteral("direct.pdf"));
    QProcess pdf;
    pdf.start(folionix, QStringList{QStringLiteral("pdf"), QStringLiteral("-o"), direct} + files);
    ASSERT_TRUE(pdf.waitForFinished(60000));
    ASSERT_EQ(pdf.exitCode(), 0) << pdf.readAllStandardError().toStdString();
    const QList<QByteArray> expected = imagesOf(direct, folder.filePath(QStringLiteral("direct")));
    ASSERT_EQ(expected.size(), files.size());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(testing_env::builtProgram(QStringLiteral("LFolionix")), files);
    ASSERT_TRUE(program.waitForStarted(10000));
    int seen = -1;
    const QDeadlineTimer deadline(60000);
    while (program.state() == QProcess::Running && !deadline.hasExpired()) {
        seen = journaledPages();
        if (seen >= moment.killAtPages) {
            break;
        }
        program.waitForFinished(10); // returns at once when the program ends
    }
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ran until the kill";
    program.kill(); // SIGKILL
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_GE(seen, moment.killAtPages) << "the journal held the pages in time";

    const QString recovered = folder.filePath(QStringLiteral("recovered.pdf"));
    QProcess recover;
    recover.start(folionix, {QStringLiteral("recover"), QStringLiteral("-o"), recovered});
    ASSERT_TRUE(recover.waitForFinished(60000));
    ASSERT_EQ(recover.exitCode(), 0) << recover.readAllStandardError().toStdString();
    const QList<QByteArray> restored =
        imagesOf(recovered, folder.filePath(QStringLiteral("recovered")));
    EXPECT_GE(restored.size(), seen) << "no page the journal held is lost";
    ASSERT_LE(restored.size(), expected.size());
    for (qsizetype i = 0; i < restored.size(); ++i) {
        EXPECT_TRUE(restored[i] == expected[i]) << "page " << i + 1 << " as loaded";
    }
    EXPECT_EQ(cacheFiles(), QStringList()) << "the recovered folder is gone";
}

INSTANTIATE_TEST_SUITE_P(Moments, RealProgramCrashTest,
                         ::testing::Values(RealMoment{"FirstPageJournaled", 1},
                                           RealMoment{"AllPagesJournaled", 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// A normal end after all of it leaves nothing to offer.
TEST(CleanExitTest, NormalEndLeavesNothingToRecover) {
    if (!g_missing.isEmpty()) {
        GTEST_SKIP() << g_missing.toStdString();
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("one.png"));
    QImage image(50, 40, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(QImageWriter(path).write(image));
    const DriverRun run = drive({QStringLiteral("work"), path, QStringLiteral("--save"),
                                 folder.filePath(QStringLiteral("one.pdf"))});
    EXPECT_TRUE(run.done);
    EXPECT_EQ(cacheFiles(), QStringList());
    const DriverRun next = drive({QStringLiteral("recover"), QStringLiteral("0")});
    EXPECT_EQ(next.offered, 0);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    }
    QProcess server;
    if (!listing) {
        g_missing = startDisplay(server);
    }
    testing_env::isolateProcess();
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.terminate();
    server.waitForFinished(5000);
    return result;
}
