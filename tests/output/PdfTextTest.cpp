// Numbers, strings, names and dates as the writer spells them, and the document
// information as pdfinfo reads it back.

#include "PdfTestTools.h"

#include "output/PdfWriter.h"
#include "output/TIEPDFBuilder.h"
#include "output/internal/PdfText.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace pdftest;
namespace pdftext = output::pdftext;

namespace {

struct RealCase {
    double value;
    const char* text;
};
class PdfRealTest : public ::testing::TestWithParam<RealCase> {};
// Whole numbers print without a decimal point, others rounded to two places: 2/3 gives "0.67",
// -0.5 gives "-0.50", 0.0 gives "0".
TEST_P(PdfRealTest, IntegralValuesAsIntegersOthersWithTwoDecimals) {
    EXPECT_EQ(pdftext::real(GetParam().value), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Values, PdfRealTest,
                         ::testing::Values(RealCase{1.0, "1"}, RealCase{0.5, "0.50"},
                                           RealCase{-0.5, "-0.50"}, RealCase{297.5, "297.50"},
                                           RealCase{-3.0, "-3"}, RealCase{2.0 / 3.0, "0.67"},
                                           RealCase{0.0, "0"}));

struct EscapeCase {
    const char* name;
    QByteArray in;
    QByteArray out;
};
class PdfStringEscapeTest : public ::testing::TestWithParam<EscapeCase> {};
TEST_P(PdfStringEscapeTest, EscapesDelimitersAndControlBytes) {
    EXPECT_EQ(pdftext::escapeString(GetParam().in), GetParam().out);
}
// Brackets and backslash get a backslash, the five control bytes get their letter escapes, and
// bytes from 0x80 pass unchanged.
INSTANTIATE_TEST_SUITE_P(Bytes, PdfStringEscapeTest,
                         ::testing::Values(EscapeCase{"Brackets", "a(b)c", "a\\(b\\)c"},
                                           EscapeCase{"Backslash", "C:\\x", "C:\\\\x"},
                                           EscapeCase{"Controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
                                           EscapeCase{"HighBytesStay", "\xE4\xFF\x80",
                                                      "\xE4\xFF\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdfNameTest, EscapesBlanksAndNonPrintingBytes) {
    EXPECT_EQ(pdftext::name("lm0"), "/lm0");
    // A slash is prefixed; blank, 0x7F and high bytes become # and two upper-case hex digits, the
    // blank 0x20 giving #20.
    EXPECT_EQ(pdftext::name("a b\x7F\xE4"), "/a#20b#7F#E4");
}

struct TextCase {
    const char* name;
    QString text;
    QByteArray bytes;
};
class PdfTextStringTest : public ::testing::TestWithParam<TextCase> {};
TEST_P(PdfTextStringTest, LatinOneAsSingleBytesOtherwiseUtf16) {
    EXPECT_EQ(pdftext::textString(GetParam().text), GetParam().bytes);
}
// Text that fits Latin-1 is stored as single bytes; otherwise the whole string is FE FF followed
// by UTF-16 big-endian. "5 €" thus becomes 2 + 3 * 2 = 8 bytes, with '5' as 00 35.
INSTANTIATE_TEST_SUITE_P(
    Texts, PdfTextStringTest,
    ::testing::Values(TextCase{"Ascii", QStringLiteral("Rechnung"), "Rechnung"},
                      TextCase{"Umlaut", QStringLiteral("Grüße"),
                               "Gr\xFC\xDF"
                               "e"},
                      TextCase{"Euro", QStringLiteral("5 €"),
                               QByteArray("\xFE\xFF\0005\0 \x20\xAC", 8)},
                      TextCase{"Polish", QStringLiteral("Łódź"),
                               QByteArray("\xFE\xFF\x01\x41\0\xF3\0d\x01\x7A", 10)}),
    [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
    const char* name;
    const char* zone;
    QDate date;
    const char* text;
};
class PdfDateTest : public ::testing::TestWithParam<DateCase> {};
TEST_P(PdfDateTest, CarriesTheOffsetInForce) {
    const QTimeZone zone{QByteArray(GetParam().zone)};
    ASSERT_TRUE(zone.isValid()) << GetParam().zone;
    // Each case formats 14:30:05 on its date; the offset is the one in force that day, as Berlin's
    // March and July cases show, and half-hour offsets keep their minutes.
    EXPECT_EQ(pdftext::date(QDateTime(GetParam().date, QTime(14, 30, 5), zone)), GetParam().text);
}
// Each text is "D:", fourteen digits for date and time, then the offset as +HH'mm', 23 characters
// in all.
INSTANTIATE_TEST_SUITE_P(
    Zones, PdfDateTest,
    ::testing::Values(
        DateCase{"BerlinWinter", "Europe/Berlin", QDate(2024, 3, 15), "D:20240315143005+01'00'"},
        DateCase{"BerlinSummer", "Europe/Berlin", QDate(2024, 7, 1), "D:20240701143005+02'00'"},
        DateCase{"NewYorkWinter", "America/New_York", QDate(2024, 1, 9), "D:20240109143005-05'00'"},
        DateCase{"Utc", "UTC", QDate(2024, 3, 15), "D:20240315143005+00'00'"},
        DateCase{"Kolkata", "Asia/Kolkata", QDate(2024, 3, 15), "D:20240315143005+05'30'"},
        DateCase{"StJohns", "America/St_Johns", QDate(2024, 1, 9), "D:20240109143005-03'30'"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Info {
    QString title, author, subject, keywords;
};

/// Writes a one-page document with the given information and returns its path.
QString writeWithInfo(const QTemporaryDir& dir, const Info& info) {
    // Uncompressed so the information dictionary stays plain text for readLayout; Creator and
    // Producer are fixed so the key order can be checked.
    pages::TIOParams params;
    params.PDF_Compression = pages::ioPDF_UNCOMPRESSED;
    params.PDF_Title = info.title;
    params.PDF_Author = info.author;
    params.PDF_Subject = info.subject;
    params.PDF_Keywords = info.keywords;
    params.PDF_Creator = QStringLiteral("Creator X");
    params.PDF_Producer = QStringLiteral("Producer Y");
    const QString path = dir.filePath(QStringLiteral("info.pdf"));
    // The save of this one page must report 1.
    EXPECT_EQ(output::SaveToFilePDF(path, {makePage(bilevelPattern(16, 16), params)}), 1);
    return path;
}

TEST(PdfInfoTest, EmptyFieldsAreLeftOutAndBothDatesAreEqual) {
    QTemporaryDir dir;
    const QString path =
        writeWithInfo(dir, {QStringLiteral("Titel"), {}, {}, QStringLiteral("a,b")});
    const Layout doc = readLayout(path);
    // In this one-page file object 3 holds the document information.
    const QByteArray info = doc.body(3);
    EXPECT_TRUE(info.startsWith("<< /Title (Titel)\n/Keywords (a,b)\n/Creator (Creator X)\n"
                                "/Producer (Producer Y)\n/CreationDate (D:"))
        << info.toStdString();
    EXPECT_FALSE(info.contains("/Author"));
    EXPECT_FALSE(info.contains("/Subject"));
    // 15 and 10 are the lengths of "/CreationDate (" and "/ModDate ("; 23 characters cover a whole
    // date, so both stamps must match to the second and offset.
    const qsizetype c = info.indexOf("/CreationDate (") + 15;
    const qsizetype m = info.indexOf("/ModDate (") + 10;
    EXPECT_EQ(info.mid(c, 23), info.mid(m, 23));
    EXPECT_TRUE(qpdfCheck(path));
}

TEST(PdfInfoTest, PdfinfoReadsUmlautsBracketsAndOtherScripts) {
    QTemporaryDir dir;
    const Info info{QStringLiteral("Größe (Entwurf) \\ 2"), QStringLiteral("Jürgen Weiß"),
                    QStringLiteral("Łódź 5 €"), QStringLiteral("Rechnung,2024")};
    const QString path = writeWithInfo(dir, info);
    // The title fits Latin-1, so it is stored as single bytes with brackets and backslash escaped,
    // while Subject needs UTF-16; pdfinfo must decode both back to the same text.
    EXPECT_TRUE(readLayout(path).body(3).contains("/Title (Gr\xF6\xDF"
                                                  "e \\(Entwurf\\) \\\\ 2)"));
    EXPECT_TRUE(qpdfCheck(path));
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Title")), info.title);
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Author")), info.author);
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Subject")), info.subject);
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Keywords")), info.keywords);
}

TEST(PdfInfoTest, OpacityIsARealInTheGraphicsState) {
    output::TIEPDFBuilder builder;
    builder.AddPage(100, 100);
    pages::TIOParams params;
    // The 0.5 argument must appear as the /ca value of a graphics state, which the page selects
    // with gs right before drawing the image named lm0.
    builder.AddImage(0, 0, 10, 10, colourPattern(4, 4), 0.0, 0.5, params);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    builder.SaveToStream(buffer, {}, {}, {}, {}, {}, {});
    EXPECT_TRUE(buffer.data().contains("/ExtGState << /GSF127 << /ca 0.50\n>>\n>>"));
    EXPECT_TRUE(buffer.data().contains("\n/GSF127 gs\n/lm0 Do\nQ"));
}

} // namespace
