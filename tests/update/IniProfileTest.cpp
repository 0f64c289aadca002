// The reader of the update information file: texts, lines, sections, keys and values as
// the Windows profile routines read them, and the build number.
#include "update/IniProfile.h"
#include "update/UpdateAnnouncement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using update::IniProfile;

// One parsing case: the raw file bytes, the section and key asked for, and the value the reader
// must return. The name becomes the test's suffix, so it must be a valid identifier and unique in
// the list.
struct ValueCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected; ///< nullptr: the key is missing
};

// GoogleTest calls this overload to print a parameter, so a failing case is shown by its name
// rather than as the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class IniValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValueTest, ReadsTheValueAsTheProfileRoutinesDo) {
    const ValueCase& c = GetParam();
    const IniProfile profile(c.file);
    const QString section = QString::fromUtf8(c.section);
    const QString key = QString::fromUtf8(c.key);
    // contains and value are checked together. A missing key must report false and fall back to
    // the caller's default. EmptyValue must give "" and not that default, which keeps an empty
    // value apart from a missing one.
    EXPECT_EQ(profile.contains(section, key), c.expected != nullptr);
    EXPECT_EQ(profile.value(section, key, QStringLiteral("<missing>")),
              c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<missing>"));
}

// The cases pin the reading rules. A leading byte order mark and the CR are dropped. A line that
// is not valid UTF-8 is read as Latin-1, line by line, so in Latin1OnlyWhereNeeded the next line
// still reads as UTF-8. Sections and keys match without case. The first match wins, and a later
// section whose name differs only in case is not searched. One outer pair of quotes is removed,
// while inner and lone quotes stay. Backslashes and semicolons after the equals sign are kept as
// written. An unclosed section header still opens its section.
INSTANTIATE_TEST_SUITE_P(
    Files, IniValueTest,
    ::testing::Values(
        ValueCase{"Plain", "[S]\nKey=Value\n", "S", "Key", "Value"},
        ValueCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF[S]\r\nKey=Value\r\n", "S", "Key", "Value"},
        ValueCase{"NoLineEndAtTheEnd", "[S]\nKey=Value", "S", "Key", "Value"},
        ValueCase{"Utf8Text", "[S]\nKey=Grüße aus Köln\n", "S", "Key", "Grüße aus Köln"},
        ValueCase{"Latin1Line",
                  "[S]\nKey=Gr\xFC\xDF"
                  "e\n",
                  "S", "Key", "Grüße"},
        ValueCase{"Latin1OnlyWhereNeeded",
                  "[S]\nA=Gr\xFC\xDF"
                  "e\nKey=Köln\n",
                  "S", "Key", "Köln"},
        ValueCase{"SectionWithoutCase", "[FOLIONIX64 3.0]\nBuild=1\n", "Folionix64 3.0", "Build",
                  "1"},
        ValueCase{"KeyWithoutCase", "[S]\nupdatemsg=x\n", "S", "UpdateMsg", "x"},
        ValueCase{"BlanksAroundKeyAndValue", "[ S ]\n  Key  =  a b  \n", "S", "Key", "a b"},
        ValueCase{"QuotesRemovedOnce", "[S]\nKey=\"\"a, b\"\"\n", "S", "Key", "\"a, b\""},
        ValueCase{"QuotedBlanksKept", "[S]\nKey=\"  a  \"\n", "S", "Key", "  a  "},
        ValueCase{"InnerQuotesKept", "[S]\nKey=a \"b\" c\n", "S", "Key", "a \"b\" c"},
        ValueCase{"LoneQuoteKept", "[S]\nKey=\"\n", "S", "Key", "\""},
        ValueCase{"CommasBackslashesSemicolons", "[S]\nKey=a, b\\n; c\\\\d\n", "S", "Key",
                  "a, b\\n; c\\\\d"},
        ValueCase{"EqualsInValue", "[S]\nKey=a=b\n", "S", "Key", "a=b"},
        ValueCase{"EmptyValue", "[S]\nKey=\n", "S", "Key", ""},
        ValueCase{"FirstOccurrenceCounts", "[S]\nKey=first\nKEY=second\n", "S", "Key", "first"},
        ValueCase{"FirstSectionCounts", "[S]\nA=1\n[s]\nKey=second\n", "S", "Key", nullptr},
        ValueCase{"CommentSkipped", "[S]\n;Key=commented\n  ; Key=too\n", "S", "Key", nullptr},
        ValueCase{"KeyBeforeAnySection", "Key=x\n[S]\n", "S", "Key", nullptr},
        ValueCase{"OtherSection", "[T]\nKey=x\n[S]\n", "S", "Key", nullptr},
        ValueCase{"LineWithoutEquals", "[S]\nKey\n", "S", "Key", nullptr},
        ValueCase{"SectionWithoutClosingBracket", "[S\nKey=x\n", "S", "Key", "x"},
        ValueCase{"NotAnIniFile", QByteArray("\x00\xFF\x01[\n=\n", 8), "S", "Key", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An input text for profileInteger and the integer it must yield; 0 stands both for the text "0"
// and for every rejected text.
struct IntegerCase {
    const char* text;
    int expected;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ProfileIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileIntegerTest, AcceptsDecimalNumbersOnly) {
    // Accepted texts are optional blanks around an optional sign and decimal digits within int
    // range. 2147483647 passes, but 2147483648 and longer runs give 0 rather than a wrapped value.
    // Hex, an exponent, an inner blank, a lone sign and the digits of the last case also give 0.
    EXPECT_EQ(update::profileInteger(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Names come from the index, since texts such as " 4605 " or "" cannot form test names.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProfileIntegerTest,
    ::testing::Values(IntegerCase{"4605", 4605}, IntegerCase{" 4605 ", 4605},
                      IntegerCase{"+4605", 4605}, IntegerCase{"-1", -1}, IntegerCase{"0", 0},
                      IntegerCase{"2147483647", 2147483647}, IntegerCase{"46o5", 0},
                      IntegerCase{"0x1200", 0}, IntegerCase{"1e4", 0}, IntegerCase{"4 605", 0},
                      IntegerCase{"", 0}, IntegerCase{"-", 0}, IntegerCase{"2147483648", 0},
                      IntegerCase{"99999999999999999999", 0},
                      IntegerCase{"\xD9\xA4\xD9\xA6\xD9\xA0\xD9\xA5", 0}), // Arabic-Indic 4605
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Build 4605 counts as newer and 4604 does not. The texts are taken over only for a newer build,
// so the second announcement keeps its build number but leaves version, url and fileName empty.
TEST(UpdateAnnouncementTest, ReadsTheTextsOfANewerBuildOnly) {
    const QByteArray keys = "Version=4.6.5\nUpdateMsg=Neu\nUrl=https://x/s\nUpPage=https://x/p\n"
                            "FileName=s.exe\nSha256=AB\nOther=ignored\n";
    const update::UpdateAnnouncement newer =
        update::readUpdateAnnouncement("[Folionix64 3.0]\nBuild=4605\n" + keys);
    EXPECT_TRUE(newer.isNewer());
    EXPECT_EQ(newer.version, QStringLiteral("4.6.5"));
    EXPECT_EQ(newer.updateMsg, QStringLiteral("Neu"));
    EXPECT_EQ(newer.url, QStringLiteral("https://x/s"));
    EXPECT_EQ(newer.upPage, QStringLiteral("https://x/p"));
    EXPECT_EQ(newer.fileName, QStringLiteral("s.exe"));
    EXPECT_EQ(newer.sha256, QStringLiteral("AB"));

    const update::UpdateAnnouncement same =
        update::readUpdateAnnouncement("[Folionix64 3.0]\nBuild=4604\n" + keys);
    EXPECT_FALSE(same.isNewer());
    EXPECT_EQ(same.build, 4604);
    EXPECT_TRUE(same.version.isEmpty());
    EXPECT_TRUE(same.url.isEmpty());
    EXPECT_TRUE(same.fileName.isEmpty());
}

// The text must be exactly 64 characters, each a hex digit of either case; the mixed-case text is
// 22 + 42 = 64 characters. One character short, one over, a 'g' in the last place and the empty
// text are all refused.
TEST(UpdateAnnouncementTest, DigestTextIsSixtyFourHexDigits) {
    EXPECT_TRUE(update::isSha256Text(QString(64, u'a')));
    EXPECT_TRUE(update::isSha256Text(QStringLiteral("0123456789ABCDEFabcdef") + QString(42, u'0')));
    EXPECT_FALSE(update::isSha256Text(QString(63, u'a')));
    EXPECT_FALSE(update::isSha256Text(QString(65, u'a')));
    EXPECT_FALSE(update::isSha256Text(QString(63, u'a') + u'g'));
    EXPECT_FALSE(update::isSha256Text(QString()));
}

} // namespace
