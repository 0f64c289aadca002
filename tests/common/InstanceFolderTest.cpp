// The instance cache folder under concurrency (threads of one process, two processes)
// and its clean-up by the command-line front.

#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>

using namespace common;

namespace {

/// Everything of instances in the cache folder: their folders and their locks.
QStringList instanceEntries() {
    // Hidden is needed because the locks start with a dot; an empty list means no instance left a
    // folder or a lock behind.
    return QDir(CacheFolder())
        .entryList({QStringLiteral("instance-*"), QStringLiteral(".instance-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

/// An instance that ended without cleaning up: its folder with a page, and a lock
/// naming a process that no longer exists.
QString plantEndedInstance(const QString& name) {
    // Starting and awaiting `true` yields the id of a process that has already exited, which the
    // lock below names.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    EXPECT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    EXPECT_TRUE(ended.waitForFinished());
    const QString folder = CacheFolder() + u'/' + name;
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile page(folder + QStringLiteral("/sub/page.zst"));
    EXPECT_TRUE(page.open(QIODevice::WriteOnly));
    // A 1 MiB page (1 << 20 bytes) inside a subfolder, so removing the folder has to be recursive.
    page.write(QByteArray(1 << 20, 'x'));
    // For "instance-1-ENDED000" this is "<cache>/.instance-1-ENDED000.lock", the same naming as
    // the instance's own lock checked in the first-use test.
    QFile lock(CacheFolder() + QStringLiteral("/.") + name + QStringLiteral(".lock"));
    EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
    // Three lines: the finished process id, a name, and this machine's host name.
    lock.write(QByteArray::number(endedPid) + "\nfolionix\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    return folder;
}

class InstanceFolderTest : public ::testing::Test {
protected:
    // Wiping the whole cache folder keeps entries from earlier runs out of instanceEntries.
    void SetUp() override { QDir(CacheFolder()).removeRecursively(); }
    void TearDown() override { RemoveInstanceCacheFolder(); }
};

TEST_F(InstanceFolderTest, ThreadsAskingAtOnceGetOneFolder) {
    constexpr int kThreads = 8;
    // The barrier releases all eight threads together, so their first calls to InstanceCacheFolder
    // overlap.
    std::barrier start(kThreads);
    std::mutex mutex;
    std::set<QString> seen;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            const QString folder = InstanceCacheFolder();
            // std::set is not thread-safe, so the inserts are serialised.
            std::lock_guard lock(mutex);
            seen.insert(folder);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // The set drops equal paths, so a size of 1 means every thread got the same folder.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen.begin()->isEmpty());
    // A race that created a second folder would show up here even if only one path was returned.
    const QStringList folders =
        QDir(CacheFolder())
            .entryList({QStringLiteral("instance-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(folders, QStringList{QFileInfo(*seen.begin()).fileName()});
}

TEST_F(InstanceFolderTest, TwoProcessesCleaningUpNeverTakeEachOthersFolder) {
    const QString child =
        QCoreApplication::applicationDirPath() + QStringLiteral("/instance_folder_child");
    QProcess first;
    QProcess second;
    // Both children start before either is awaited, so their 400 rounds run at the same time; each
    // exits 1 at the first sign that the other's clean-up took its folder.
    first.start(child, {QStringLiteral("400")});
    second.start(child, {QStringLiteral("400")});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    // On failure, the child's stderr gives the round and the reason.
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(instanceEntries(), QStringList{}) << "each removed its own folder at its end";
}

TEST_F(InstanceFolderTest, FirstUseRemovesTheFoldersOfEndedInstancesAndTheirLocks) {
    const QString ended = plantEndedInstance(QStringLiteral("instance-1-ENDED000"));
    const QString own = InstanceCacheFolder();
    EXPECT_FALSE(QFileInfo::exists(ended));
    // The list is sorted by name, and '.' sorts before 'i', so the lock comes before the folder;
    // the ended folder and its lock are both gone.
    EXPECT_EQ(instanceEntries(), (QStringList{QStringLiteral(".") + QFileInfo(own).fileName() +
                                                  QStringLiteral(".lock"),
                                              QFileInfo(own).fileName()}));
}

struct CommandCase {
    const char* name;
    QStringList arguments; ///< "IN" and "OUT" stand for an input image and an output path
    // The expected exit status of the front: 0 for success, 1 for a failed conversion, 2 for a
    // usage error, as the cases below use it.
    int exitCode;
};

class CommandCleanUpTest : public InstanceFolderTest,
                           public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandCleanUpTest, EveryRunRemovesEndedInstancesAtItsStartAndItsOwnFolderAtItsEnd) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("page.png"));
    QImage image(300, 200, QImage::Format_RGB888);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(input));
    QStringList arguments;
    // The placeholders are swapped for the real image path and output path, and every other
    // argument passes through as it is.
    for (const QString& argument : GetParam().arguments) {
        arguments << (argument == QLatin1String("IN")    ? input
                      : argument == QLatin1String("OUT") ? dir.filePath(QStringLiteral("out.pdf"))
                                                         : argument);
    }
    // Planted just before the run, so only the run itself can remove it.
    plantEndedInstance(QStringLiteral("instance-1-ENDED001"));
    QProcess run;
    run.start(testing_env::builtProgram(QStringLiteral("folionix")), arguments);
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), GetParam().exitCode) << run.readAllStandardError().toStdString();
    // Empty means the run removed the ended instance and also its own folder and lock, whatever
    // its exit code was.
    EXPECT_EQ(instanceEntries(), QStringList{});
}

// The lambda turns each case's name into the test name suffix; PdfThatFails adds a missing second
// input, and UsageError gives `pdf` with no output or input.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandCleanUpTest,
    ::testing::Values(CommandCase{"Info", {QStringLiteral("info"), QStringLiteral("IN")}, 0},
                      CommandCase{"Pdf",
                                  {QStringLiteral("pdf"), QStringLiteral("-o"),
                                   QStringLiteral("OUT"), QStringLiteral("IN")},
                                  0},
                      CommandCase{"PdfThatFails",
                                  {QStringLiteral("pdf"), QStringLiteral("-o"),
                                   QStringLiteral("OUT"), QStringLiteral("IN"),
                                   QStringLiteral("/no/such/file.png")},
                                  1},
                      CommandCase{"UsageError", {QStringLiteral("pdf")}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
