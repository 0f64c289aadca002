// The program's start-up, without the window.

#include "shell/StartUp.h"
#include "common/ClientRoutines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

TEST(StartUpTest, RemovesTheCacheFoldersOfInstancesThatEndedWithoutCleaningUp) {
    // An instance killed while it held pages: its folder and its lock naming a process
    // that no longer exists.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString cache = common::CacheFolder();
    const QString folder = cache + QStringLiteral("/instance-1-KILLED00");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile page(folder + QStringLiteral("/page.zst"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QByteArray(1 << 16, 'x'));
    page.close();
    QFile lock(cache + QStringLiteral("/.instance-1-KILLED00.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nLFolionix\n" + QSysInfo::machineHostName().toUtf8() +
               "\n");
    lock.close();

    shell::PrepareApplication();

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(lock.fileName()));
}

} // namespace
