// Where the programs find their private libraries and helpers: installed under any
// prefix, and in the build tree.

#include "common/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

/// The installed private folder below the prefix, as the build configured it.
const QString kPrivate =
    QDir::cleanPath(QStringLiteral("usr/bin/") + QLatin1String(FOLIONIX_PRIVATE_DIR_FROM_BIN));

struct Case {
    const char* name;
    QString programFolder;        ///< relative to a fresh root
    std::vector<QString> files;   ///< files made below the root
    std::vector<QString> folders; ///< folders made below the root
    QString expected;             ///< relative to the root
};

class ProgramFilesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramFilesTest, FindsTheFileForTheProgramsLayout) {
    const Case& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(c.programFolder));
    for (const QString& folder : c.folders) {
        ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    }
    for (const QString& file : c.files) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(file).path()));
        QFile made(root.filePath(file));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }

    // The program folder as a program sees it: possibly with "..", as after a move.
    const QString found = common::privateFile(root.filePath(c.programFolder), "libX.so");

    EXPECT_EQ(found, QDir::cleanPath(root.filePath(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramFilesTest,
    ::testing::Values(
        Case{"Installed", "usr/bin", {kPrivate + "/libX.so"}, {}, kPrivate + "/libX.so"},
        Case{"InstalledReachedThroughDotDot",
             "opt/x/../../usr/bin",
             {kPrivate + "/libX.so"},
             {},
             kPrivate + "/libX.so"},
        Case{"BuildTreeLibrary",
             "build/out",
             {"build/out/bin/libX.so"},
             {},
             "build/out/bin/libX.so"},
        Case{"BuildTreeHelperBesideThePrograms",
             "build/out",
             {"build/out/libX.so"},
             {},
             "build/out/libX.so"},
        Case{"InstalledWinsOverAStrayCopyBeside",
             "usr/bin",
             {kPrivate + "/libX.so", "usr/bin/libX.so", "usr/bin/bin/libX.so"},
             {},
             kPrivate + "/libX.so"},
        Case{"AFolderOfThatNameIsNoFile",
             "build/out",
             {"build/out/libX.so"},
             {"build/out/bin/libX.so"},
             "build/out/libX.so"},
        Case{"MissingNamesTheInstalledPlace", "usr/bin", {}, {}, kPrivate + "/libX.so"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
