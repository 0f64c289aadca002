// The virtual scanners on request: the private SANE configuration folder.

#include "platform/sane/SaneConfig.h"
#include "scan/HostConnection.h"

#include "common/ClientRoutines.h"
#include "common/Settings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SetUp clears the folder variable, the virtual-scanner variable and the setting so that nothing
// is requested, and TearDown repeats it for the tests that follow in this process.
class SaneConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SANE_CONFIG_DIR");
        unsetenv(scan::kVirtualScannersVariable);
        setRequested(false);
    }
    void TearDown() override { SetUp(); }
    static void setRequested(bool on) { common::settings::VirtualScanners.write(on); }
};

// With nothing asked for, no folder is made and SANE_CONFIG_DIR stays unset.
TEST_F(SaneConfigTest, NothingChangesUnlessAskedFor) {
    EXPECT_TRUE(wia::prepareSaneConfig(scan::virtualScannersRequested()).isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("SANE_CONFIG_DIR"));
}

TEST_F(SaneConfigTest, VariableAddsTheTestBackendBeforeTheSystemsOwn) {
    setenv(scan::kVirtualScannersVariable, "1", 1);
    const QString folder = wia::prepareSaneConfig(scan::virtualScannersRequested());
    ASSERT_FALSE(folder.isEmpty());
    // No trailing ':', which would make SANE search the working folder too.
    EXPECT_EQ(qgetenv("SANE_CONFIG_DIR"),
              QFile::encodeName(folder) + ':' + QByteArray(FOLIONIX_SANE_SYSTEM_CONFIG_DIR));
    // The test backend is expected as the second line of dll.conf and exactly once.
    const QList<QByteArray> backends = readFile(folder + QStringLiteral("/dll.conf")).split('\n');
    EXPECT_EQ(backends.value(1), QByteArray("test"));
    EXPECT_EQ(backends.count("test"), 1);
    EXPECT_EQ(readFile(folder + QStringLiteral("/test.conf")),
              readFile(QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config/test.conf")));
    // Neither other users' read nor write permission may be set on the private folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
}

TEST_F(SaneConfigTest, SettingAsksForThemToo) {
    setRequested(true);
    EXPECT_TRUE(scan::virtualScannersRequested());
    EXPECT_FALSE(wia::prepareSaneConfig(scan::virtualScannersRequested()).isEmpty());
}

// "0" beats a setting that is on; "yes" asks for them, but an already set SANE_CONFIG_DIR is left
// as it is and no folder is prepared.
TEST_F(SaneConfigTest, VariableOffWinsOverTheSettingAndAnExplicitFolderWinsOverBoth) {
    setRequested(true);
    setenv(scan::kVirtualScannersVariable, "0", 1);
    EXPECT_FALSE(scan::virtualScannersRequested());
    setenv(scan::kVirtualScannersVariable, "yes", 1);
    setenv("SANE_CONFIG_DIR", "/somewhere", 1);
    EXPECT_TRUE(wia::prepareSaneConfig(scan::virtualScannersRequested()).isEmpty());
    EXPECT_EQ(qgetenv("SANE_CONFIG_DIR"), QByteArray("/somewhere"));
}

} // namespace
