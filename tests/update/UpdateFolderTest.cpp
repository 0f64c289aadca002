// Where a downloaded setup goes: the file name taken from the server, and the update
// folders made and removed in the private temporary folder.
#include "update/UpdateFolder.h"

#include "common/ClientRoutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the file-name table: the name the server sends and the name expected back.
struct NameCase {
    const char* fromServer;
    // An empty expected value means setupFileName refuses the name.
    const char* expected; ///< "" means no download
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.fromServer << '"';
}

class SetupFileNameTest : public ::testing::TestWithParam<NameCase> {};

// Both '/' and '\\' count as separators. The part after the last one must be a non-empty name that
// does not start with a dot and has no line break.
TEST_P(SetupFileNameTest, KeepsTheLastPathComponentOnly) {
    EXPECT_EQ(update::setupFileName(QString::fromUtf8(GetParam().fromServer)),
              QString::fromUtf8(GetParam().expected));
}

// The cases are named Case<index> because the server names contain characters that gtest does not
// allow in test names. For example, "C:\\Temp\\FolionixSetup.exe" gives "FolionixSetup.exe", and
// "setup/" gives "".
INSTANTIATE_TEST_SUITE_P(
    Names, SetupFileNameTest,
    ::testing::Values(NameCase{"FolionixSetup.exe", "FolionixSetup.exe"},
                      NameCase{"Folionix Setup 4.6.5.exe", "Folionix Setup 4.6.5.exe"},
                      NameCase{"downloads/FolionixSetup.exe", "FolionixSetup.exe"},
                      NameCase{"C:\\Temp\\FolionixSetup.exe", "FolionixSetup.exe"},
                      NameCase{"../../x", "x"}, NameCase{"/etc/passwd", "passwd"},
                      NameCase{"..\\..\\x", "x"}, NameCase{"", ""}, NameCase{".", ""},
                      NameCase{"..", ""}, NameCase{"setup/..", ""}, NameCase{"setup/", ""},
                      NameCase{".profile", ""}, NameCase{"a/.bashrc", ""},
                      NameCase{"Set\nup.exe", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(UpdateFolderTest, FreshFolderIsPrivateAndBelowTheTemporaryFolder) {
    const QString first = update::makeUpdateFolder();
    const QString second = update::makeUpdateFolder();
    ASSERT_FALSE(first.isEmpty());
    // Two calls in a row must give two different folders.
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).path(), common::TempFolder());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("update-")));
    // 0x0077 covers the read, write and execute bits for group and others in QFile::Permissions,
    // so none of them may be set.
    EXPECT_EQ(QFileInfo(first).permissions() & 0x0077, QFile::Permissions());
    // A single call removes both folders made above.
    update::removeUpdateFolders();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST(UpdateFolderTest, RemovingFollowsNoLinkAndKeepsOtherFolders) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile kept(outside.filePath(QStringLiteral("kept")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const QDir temp(common::TempFolder());
    const QString link = temp.filePath(QStringLiteral("update-Link01"));
    // A symbolic link whose name matches the update-* pattern, pointing at a folder outside the
    // temporary folder.
    ASSERT_TRUE(QFile::link(outside.path(), link));
    // "updates-keep" starts with "update" but not with "update-", so it must survive.
    const QString other = temp.filePath(QStringLiteral("updates-keep"));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString cache = common::CacheFolder();
    ASSERT_FALSE(cache.isEmpty());

    update::removeUpdateFolders();
    // The link itself is removed, while the file in the folder it pointed to stays.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo(cache).isDir());
    QDir(other).removeRecursively();
}

} // namespace
