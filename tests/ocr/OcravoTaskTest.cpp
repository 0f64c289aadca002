// The helper's command line and its job procedure. The job runs against a scripted
// engine where the test must control what the engine reports (progress repeats,
// failures after recognition); the real engine runs in the process tests.

#include "RunOcrTask.h"
#include "ocr/OcrProtocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace ocr;

namespace {

// One lookup: the raw arguments, the key to ask for and the expected value.
struct LookupCase {
    const char* name;
    QStringList arguments;
    const char* key;
    const char* expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<LookupCase> {};

// Each case builds a CommandLine from raw arguments and looks up one key.
TEST_P(CommandLineTest, FindsValueByName) {
    const CommandLine commandLine(GetParam().arguments);
    EXPECT_EQ(commandLine.value(QString::fromUtf8(GetParam().key)),
              QString::fromUtf8(GetParam().expected));
}

// Lookup rules: keys are compared without case; the value is everything after the first '=',
// quotes and further '=' kept; an argument without '=' or with a longer name never matches; the
// first match wins; absent and empty values both read as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Lookups, CommandLineTest,
    ::testing::Values(
        LookupCase{
            "NameIgnoresCase", {QStringLiteral("source=/a b/c.tif")}, "Source", "/a b/c.tif"},
        LookupCase{"ValueKeepsQuotesAndEquals",
                   {QStringLiteral("Dest=/x/\"Q\"=1.pdf")},
                   "DEST",
                   "/x/\"Q\"=1.pdf"},
        LookupCase{"ArgumentWithoutEqualsMatchesNothing",
                   {QStringLiteral("PID"), QStringLiteral("PIDX=1")},
                   "PID",
                   ""},
        LookupCase{"FirstMatchWins", {QStringLiteral("I=1"), QStringLiteral("i=2")}, "I", "1"},
        LookupCase{"MissingReadsEmpty", {QStringLiteral("Source=a")}, "Info", ""},
        LookupCase{"EmptyValue", {QStringLiteral("Info=")}, "Info", ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

/// Records what the task sends; never asks to cancel.
class RecordingChannel : public TaskChannel {
public:
    // Every message as an id and value pair, in the order sent.
    std::vector<std::pair<int, QVariant>> messages;
    void send(TaskMessage id, const QVariant& value) override { messages.emplace_back(id, value); }
    bool cancelRequested() const override { return false; }

    // Progress values in the order sent, with all other messages dropped.
    QList<int> progress() const {
        QList<int> values;
        for (const auto& [id, value] : messages) {
            if (id == kMsgProgress) {
                values << value.toInt();
            }
        }
        return values;
    }
    QStringList errors() const {
        QStringList texts;
        for (const auto& [id, value] : messages) {
            if (id == kMsgError) {
                texts << value.toString();
            }
        }
        return texts;
    }
};

/// An engine whose background run reports a scripted progress sequence and then a
/// final result; saving writes a small file unless told otherwise.
class ScriptedEngine : public EngineBinding {
public:
    // Values handed out one per progress query, front first; the result query reports pending
    // until the deque is empty.
    std::deque<int> progress;
    nsocr::Code finalResult = nsocr::kOk;
    nsocr::Code saveResult = nsocr::kOk;
    bool saveWritesFile = true;

    bool loaded() const override { return true; }
    nsocr::Code initializeAdvanced(nsocr::Handle& cfg, nsocr::Handle& ocr,
                                   nsocr::Handle& img) override {
        cfg = 1;
        ocr = 2;
        img = 3;
        return nsocr::kOk;
    }
    nsocr::Code uninitialize() override { return nsocr::kOk; }
    nsocr::Code setOption(nsocr::Handle, const QString&, const QString&) override {
        return nsocr::kOk;
    }
    nsocr::Code createSaver(nsocr::Handle, int, nsocr::Handle& svr) override {
        svr = 4;
        return nsocr::kOk;
    }
    nsocr::Code newDocument(nsocr::Handle) override { return nsocr::kOk; }
    nsocr::Code setDocumentInfo(nsocr::Handle, int, const QString&) override { return nsocr::kOk; }
    // Writes a short PDF header line when saveWritesFile is set, and returns saveResult either
    // way, so a test can get an error that leaves a file or a success that leaves none.
    nsocr::Code saveToFile(nsocr::Handle, const QString& fileName) override {
        if (saveWritesFile) {
            QFile file(fileName);
            file.open(QIODevice::WriteOnly);
            file.write("%PDF-1.5 scripted\n");
        }
        return saveResult;
    }
    nsocr::Code destroySaver(nsocr::Handle) override { return nsocr::kOk; }
    nsocr::Code loadImage(nsocr::Handle, const QString&) override { return nsocr::kOk; }
    nsocr::Code destroyImage(nsocr::Handle) override { return nsocr::kOk; }
    // Dispatches on the operation bits. A result query returns kPending while scripted progress
    // remains and then finalResult; a progress query pops and returns the next value; every other
    // operation succeeds.
    nsocr::Code processPages(nsocr::Handle, nsocr::Handle, int, int, int, int flags) override {
        switch (flags & nsocr::kOcrOperationMask) {
        case nsocr::kOcrResult:
            return progress.empty() ? finalResult : nsocr::kPending;
        case nsocr::kOcrProgress: {
            const int value = progress.front();
            progress.pop_front();
            return value;
        }
        default:
            return nsocr::kOk;
        }
    }
};

class RunOcrTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_params.Source = m_dir.filePath(QStringLiteral("pages.tif"));
        m_params.Info = m_dir.filePath(QStringLiteral("pages.DAT"));
        m_params.Destination = m_dir.filePath(QStringLiteral("Ergebnis.pdf"));
        m_params.Override = true;
        // The scripted loadImage never reads the content; the file only has to exist, since the
        // test then expects it to be gone.
        writeFile(m_params.Source, "II*\0");
        writeFile(m_params.Info, "Title=T\r\n");
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void run() {
        // The factory hands RunOcrTask a fresh copy of m_engine, so a test must set up m_engine's
        // script before calling run.
        RunOcrTask(m_params, m_channel, [this] {
            auto engine = std::make_unique<ScriptedEngine>();
            *engine = m_engine;
            return engine;
        });
    }

    QStringList folderEntries() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    OcrTaskParams m_params;
    RecordingChannel m_channel;
    ScriptedEngine m_engine;
};

// Repeated values are sent once and the 0 not at all: {0, 5, 5, 12, 12, 12, 40, 40, 100} gives 5,
// 12, 40, 100. The button is turned on first and off last, and the second message carries the
// destination as caption.
TEST_F(RunOcrTaskTest, ForwardsEachProgressValueOnceInOrder) {
    m_engine.progress = {0, 5, 5, 12, 12, 12, 40, 40, 100};
    run();
    EXPECT_EQ(m_channel.progress(), (QList<int>{5, 12, 40, 100}));
    // Guards the indexing of messages[1] and back() below.
    ASSERT_GE(m_channel.messages.size(), 3u);
    EXPECT_EQ(m_channel.messages.front(), std::make_pair(int(kMsgButton), QVariant(true)));
    EXPECT_EQ(m_channel.messages[1],
              std::make_pair(int(kMsgCaption), QVariant(m_params.Destination)));
    EXPECT_EQ(m_channel.messages.back(), std::make_pair(int(kMsgButton), QVariant(false)));
    EXPECT_TRUE(m_channel.errors().isEmpty());
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Ergebnis.pdf")});
}

struct FailureCase {
    const char* name;
    nsocr::Code finalResult;
    nsocr::Code saveResult;
    bool saveWritesFile;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class RunOcrTaskFailureTest : public RunOcrTaskTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// An existing destination with Override set must come through a failed job unchanged. It is
// written before the run, and one progress value lets recognition start before the scripted
// failure.
TEST_P(RunOcrTaskFailureTest, ReportsFailureAndKeepsExistingDestination) {
    writeFile(m_params.Destination, "alte Datei");
    m_engine.progress = {30};
    m_engine.finalResult = GetParam().finalResult;
    m_engine.saveResult = GetParam().saveResult;
    m_engine.saveWritesFile = GetParam().saveWritesFile;
    run();
    ASSERT_EQ(m_channel.errors().size(), 1);
    EXPECT_TRUE(m_channel.errors().front().startsWith(QString::fromUtf8(GetParam().message)))
        << m_channel.errors().front().toStdString();
    EXPECT_EQ(readFile(m_params.Destination), QByteArray("alte Datei"));
    // The inputs are gone and no half-written file is left beside the destination.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Ergebnis.pdf")});
}

// Three ways to fail: recognition ends with an error code, which the message shows as a number;
// the saver returns an error; or the saver reports success but writes no file. The last two share
// the save message.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunOcrTaskFailureTest,
    ::testing::Values(FailureCase{"RecognitionEndsWithError", nsocr::kErrImageRead, nsocr::kOk,
                                  true, "OCR error: 1879048208"},
                      FailureCase{"SaveReturnsError", nsocr::kOk, nsocr::kErrFileWrite, true,
                                  "Die PDF-Datei konnte nicht gespeichert werden:"},
                      FailureCase{"SaveLeavesNoFile", nsocr::kOk, nsocr::kOk, false,
                                  "Die PDF-Datei konnte nicht gespeichert werden:"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
