// The helper's command line and info file: what the main program writes, the helper
// reads back unchanged.

#include "ocr/OcrProtocol.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ocr;

namespace {

// One named HelperJob that must survive being written as arguments and read back.
struct JobCase {
    const char* name;
    HelperJob job;
};

class HelperJobRoundTripTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(HelperJobRoundTripTest, TheHelperReadsWhatTheMainProgramWrote) {
    // Expects seven arguments, with Source= first and PDFFORMAT= last. Parsing them back must give
    // an equal job, with the format read as valid.
    const QStringList arguments = helperArguments(GetParam().job);
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_TRUE(arguments[0].startsWith(QLatin1String("Source=")));
    EXPECT_TRUE(arguments[6].startsWith(QLatin1String("PDFFORMAT=")));
    const ParsedHelperJob parsed = parseHelperArguments(arguments);
    EXPECT_FALSE(parsed.empty);
    EXPECT_TRUE(parsed.pdfFormatValid);
    EXPECT_EQ(parsed.job, GetParam().job);
}

// Only the source, destination, override flag and format vary. The info-file path, caller id and
// numeric field stay the same in every case.
HelperJob job(const QString& source, const QString& destination, bool override, int format) {
    return HelperJob{
        source,   destination, QStringLiteral("/tmp/x/1.DAT"), QLatin1String(kCallerId), 4711,
        override, format};
}

// The cases cover blanks, quotes and '=' inside paths, umlauts, a false override flag and an empty
// destination, all of which the argument encoding must carry through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Jobs, HelperJobRoundTripTest,
    ::testing::Values(
        JobCase{"Plain", job(QStringLiteral("/c/A.tif"), QStringLiteral("/d/a.pdf"), true, 0)},
        JobCase{"BlanksQuotesAndEquals",
                job(QStringLiteral("/c/Mein Ordner/\"A\"=1.tif"),
                    QStringLiteral("/d/Ablage 2024/Scan \"A\" 1.pdf"), true, 2)},
        JobCase{"UmlautsAndNoOverride",
                job(QStringLiteral("/c/Müller/ä.tif"), QStringLiteral("/d/Größe.pdf"), false, 1)},
        JobCase{"EmptyDestination", job(QStringLiteral("/c/A.tif"), QString(), true, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Key matching ignores case, since the lower-case "pdfformat" is still recognised. A value that is
// not a number is flagged invalid and its raw text is kept. An empty argument list is reported as
// empty.
TEST(HelperJobParseTest, ABadOutputKindIsReportedWithItsText) {
    const ParsedHelperJob parsed =
        parseHelperArguments({QStringLiteral("PID=x"), QStringLiteral("pdfformat=zwei")});
    EXPECT_FALSE(parsed.pdfFormatValid);
    EXPECT_EQ(parsed.pdfFormatText, QStringLiteral("zwei"));
    EXPECT_TRUE(parseHelperArguments({}).empty);
}

struct InfoCase {
    const char* name;
    OcrInfo written;
    OcrInfo read;
};

class InfoFileRoundTripTest : public ::testing::TestWithParam<InfoCase> {};

// The file must hold exactly six CRLF-ended lines and start directly with "Author=".
TEST_P(InfoFileRoundTripTest, SixLinesWrittenAreReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("A.DAT"));
    ASSERT_EQ(writeInfoFile(path, GetParam().written), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 6);
    EXPECT_TRUE(bytes.startsWith("Author=")) << "no byte-order mark";
    EXPECT_EQ(readInfoFile(path), GetParam().read);
}

// Creator, Producer and Subject are fixed; only the author, title and keywords vary.
OcrInfo properties(const QString& author, const QString& title, const QString& keywords) {
    return OcrInfo{author,
                   QStringLiteral("Tarnholts Folionix light https://www.tarnholt.de"),
                   QStringLiteral("Tarnholts Folionix light"),
                   QStringLiteral("Quartal 3"),
                   keywords,
                   title};
}

// Written and read values differ only where a line break must become a blank. A
// default-constructed info reads back as itself.
INSTANTIATE_TEST_SUITE_P(
    Infos, InfoFileRoundTripTest,
    ::testing::Values(
        InfoCase{"UmlautsAndEquals",
                 properties(QStringLiteral("Anna Ärger"), QStringLiteral("A=B; \"Zitat\""),
                            QStringLiteral("Rechnung,2024")),
                 properties(QStringLiteral("Anna Ärger"), QStringLiteral("A=B; \"Zitat\""),
                            QStringLiteral("Rechnung,2024"))},
        InfoCase{"Empty", OcrInfo{}, OcrInfo{}},
        InfoCase{
            "LineBreaksBecomeBlanks",
            properties(QStringLiteral("A\nB"), QStringLiteral("Zeile 1\r\nZeile 2"), QString()),
            properties(QStringLiteral("A B"), QStringLiteral("Zeile 1 Zeile 2"), QString())}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading a missing file gives default properties rather than an error.
TEST(InfoFileTest, AMissingFileReadsAsEmptyProperties) {
    EXPECT_EQ(readInfoFile(QStringLiteral("/no/such/file.DAT")), OcrInfo{});
}

} // namespace
