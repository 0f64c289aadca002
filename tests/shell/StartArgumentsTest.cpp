// LFolionix's command line: the menu entry's "LFolionix %F" opens the files as pages.

#include "WindowTestSupport.h"

#include "pages/PageList.h"
#include "shell/StartArguments.h"
#include "shell/StartUp.h"

#include <QImage>
#include <QTemporaryDir>

using shell::StartArguments;
using Action = shell::StartArguments::Action;

namespace {

// Each case pairs one command line with the action and files parsing must give; the files are
// written relative so the test can resolve them against the current folder, and the cases for
// help, version and usage errors expect no files at all, even when the line names some.
struct Case {
    const char* name;
    QStringList arguments;
    Action action;
    QStringList files; ///< relative to the current folder
};

class StartArgumentsTest : public ::testing::TestWithParam<Case> {};

// Expected paths go through QDir::current().absoluteFilePath, so "b.png" becomes an absolute path
// in the current folder and "/tmp/a b.pdf" stays as given; an error text must be present exactly
// for Action::UsageError and empty for every other action.
TEST_P(StartArgumentsTest, ReadsTheCommandLine) {
    const Case& c = GetParam();
    const StartArguments parsed = shell::parseStartArguments(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    QStringList expected;
    for (const QString& file : c.files) {
        expected.append(QDir::current().absoluteFilePath(file));
    }
    EXPECT_EQ(parsed.files, expected);
    EXPECT_EQ(parsed.error.isEmpty(), c.action != Action::UsageError);
}

// Help and version win over files and over an earlier unknown option; after "--" every argument is
// a file, even one that looks like an option; an empty argument is skipped rather than taken as a
// file.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartArgumentsTest,
    ::testing::Values(
        Case{"Nothing", {}, Action::Start, {}},
        Case{"FilesInOrderMadeAbsolute",
             {"b.png", "/tmp/a b.pdf", "sub/../c.tif"},
             Action::Start,
             {"b.png", "/tmp/a b.pdf", "c.tif"}},
        Case{"HelpWinsOverFiles", {"a.png", "--help"}, Action::Help, {}},
        Case{"ShortHelp", {"-h"}, Action::Help, {}},
        Case{"Version", {"--version", "a.png"}, Action::Version, {}},
        Case{"ShortVersion", {"-v"}, Action::Version, {}},
        Case{"DoubleDashEndsOptions",
             {"--", "-scan.png", "--help"},
             Action::Start,
             {"-scan.png", "--help"}},
        Case{
            "UnknownOptionIsAUsageErrorWithoutFiles", {"a.png", "--bogus"}, Action::UsageError, {}},
        Case{"HelpAfterAnUnknownOptionStillHelps", {"--bogus", "-h"}, Action::Help, {}},
        Case{"EmptyArgumentIsNoFile", {"", "a.png"}, Action::Start, {"a.png"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The two trailing spaces in "--  " make the check match the help line for the bare double dash,
// not the start of "--help" or "--version".
TEST(StartArgumentsHelpTest, NamesEveryOptionItReads) {
    const QString help = shell::startHelpText();
    for (const char* option : {"-h, --help", "-v, --version", "--  "}) {
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    }
    EXPECT_TRUE(shell::startVersionText().startsWith(QStringLiteral("LFolionix ")));
}

class OpenAtStartTest : public window_test::WindowTest {};

// The second image is the first turned by 90 degrees, 40×20 against 20×40, so each page's size
// shows which file it came from and in what order; pages arrive later than the call returns, hence
// the wait for two.
TEST_F(OpenAtStartTest, FilesFromTheCommandLineBecomePagesInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wide = dir.filePath(QStringLiteral("breit.png"));
    const QString tall = dir.filePath(QStringLiteral("hoch.png"));
    QImage image(40, 20, QImage::Format_RGB888);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(wide));
    ASSERT_TRUE(image.transformed(QTransform().rotate(90)).save(tall));

    shell::OpenFilesAtStart(*window, {wide, tall});

    ASSERT_TRUE(window_test::waitFor([&] { return window->Pages->count() == 2; }));
    EXPECT_EQ(window->Pages->page(0)->sourcePath(), wide);
    EXPECT_EQ(window->Pages->page(0)->size(), QSize(40, 20));
    EXPECT_EQ(window->Pages->page(1)->sourcePath(), tall);
    EXPECT_EQ(window->Pages->page(1)->size(), QSize(20, 40));
}

} // namespace
