// A page far above the recognizer's pixel limit: `folionix ocr` stays within its
// memory limit, says so, and keeps the page's size.

#include "OcrTestSupport.h"
#include "common/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace ocrtest;

namespace {

constexpr int kSide = 16000;
/// Peak resident memory allowed to `folionix ocr` and every process it started.
constexpr long kMaxPeakKiB = 2L * 1000 * 1000 * 1000 / 1024;

struct ChildRun {
    int exitCode = -1;
    long peakKiB = 0; ///< largest resident set of the process or a descendant it waited for
};

/// Runs `program` with its standard error into `errFile` and waits with wait4, whose
/// resource usage covers the whole tree of processes it waited for.
ChildRun runMeasured(const QString& program, const QStringList& args, const QString& errFile) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& arg : args) {
        storage.push_back(arg.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& item : storage) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray errPath = QFile::encodeName(errFile);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    ChildRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.peakKiB = usage.ru_maxrss;
    return run;
}

/// One-pixel black and white columns: the page Tesseract needs most memory for.
QImage stripes() {
    QImage image(kSide, kSide, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kSide; ++y) {
        std::memset(image.scanLine(y), 0xAA, static_cast<std::size_t>(image.bytesPerLine()));
    }
    const int dpm = qRound(300 / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

} // namespace

TEST(OcrLargePageTest, StripesPageIsRecognisedReducedWithinTheMemoryLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("streifen.png"));
    ASSERT_TRUE(stripes().save(input));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    const QString err = dir.filePath(QStringLiteral("stderr.txt"));

    const ChildRun run =
        runMeasured(testing_env::builtProgram(QStringLiteral("folionix")),
                    {QStringLiteral("ocr"), QStringLiteral("-o"), out, input}, err);

    QFile errors(err);
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QString messages = QString::fromUtf8(errors.readAll());
    ASSERT_EQ(run.exitCode, 0) << messages.toStdString();
    ::testing::Test::RecordProperty("peak_kib", std::to_string(run.peakKiB));
    EXPECT_LT(run.peakKiB, kMaxPeakKiB);
    EXPECT_TRUE(
        messages.contains(QStringLiteral("Seite 1 ist sehr groß (16000 × 16000 Bildpunkte)")))
        << messages.toStdString();
    EXPECT_TRUE(qpdfCheckPasses(out));
    EXPECT_EQ(pdfPageSizes(out), QStringList{QStringLiteral("3840 x 3840")});
}
