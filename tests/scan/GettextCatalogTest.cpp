// Reading a driver's compiled gettext catalogue (.mo) for its option texts.

#include "scan/GettextCatalog.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

/// A catalogue with the header entry and the given pairs, little- or big-endian.
QByteArray catalogue(const std::vector<std::pair<QByteArray, QByteArray>>& entries,
                     bool bigEndian = false) {
    // Each 32-bit field is written in the chosen byte order, so the reader has to tell the order
    // from the magic word alone.
    auto word = [bigEndian](quint32 value) {
        char bytes[4];
        if (bigEndian) {
            qToBigEndian(value, bytes);
        } else {
            qToLittleEndian(value, bytes);
        }
        return QByteArray(bytes, 4);
    };
    const quint32 n = quint32(entries.size());
    // The header is seven 32-bit words, 28 bytes, and each table entry is a length and an offset,
    // 8 bytes. With three entries the translation table starts at 28 + 24 = 52 and the strings at
    // 52 + 24 = 76.
    const quint32 originals = 28;
    const quint32 translations = originals + 8 * n;
    QByteArray strings;
    QByteArray table1;
    QByteArray table2;
    // String data starts right after both tables, and every offset counts from the start of the
    // catalogue.
    const quint32 base = translations + 8 * n;
    for (const auto& [original, translation] : entries) {
        // The stored length leaves out the NUL that is appended on the next line, as the .mo
        // layout expects.
        table1 += word(quint32(original.size())) + word(base + quint32(strings.size()));
        strings += original + '\0';
    }
    for (const auto& [original, translation] : entries) {
        table2 += word(quint32(translation.size())) + word(base + quint32(strings.size()));
        strings += translation + '\0';
    }
    // Fields in order: the gettext magic number, revision 0, entry count, the two table offsets,
    // then a hash table size and offset of 0, meaning no hash table.
    return word(0x950412de) + word(0) + word(n) + word(originals) + word(translations) + word(0) +
           word(0) + table1 + table2 + strings;
}

TEST(GettextCatalogTest, TranslatesWhatItHolds) {
    // The entry with the empty original is the header, and its charset decides how the
    // translations are decoded.
    const scan::GettextCatalog catalog = scan::GettextCatalog::fromBytes(
        catalogue({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                   {"Scan mode", "Scanmodus"},
                   {"Read delay", "Leseverz\xc3\xb6gerung"}}));
    EXPECT_EQ(catalog.translate(QStringLiteral("Scan mode")), QStringLiteral("Scanmodus"));
    EXPECT_EQ(catalog.translate(QStringLiteral("Read delay")), QStringLiteral("Leseverzögerung"));
    // A text the catalogue lacks comes back unchanged.
    EXPECT_EQ(catalog.translate(QStringLiteral("Unknown")), QStringLiteral("Unknown"));
}

// Here the single byte 0xf6 has to come out as ö. That only works if the ISO-8859-1 charset from
// the header is used rather than UTF-8.
TEST(GettextCatalogTest, ReadsBigEndianCataloguesAndOtherCharsets) {
    const scan::GettextCatalog catalog = scan::GettextCatalog::fromBytes(
        catalogue({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"},
                   {"Read delay", "Leseverz\xf6gerung"}},
                  true));
    EXPECT_EQ(catalog.translate(QStringLiteral("Read delay")), QStringLiteral("Leseverzögerung"));
}

struct BrokenCase {
    const char* name;
    // A negative value counts back from the end of the catalogue.
    int cut; ///< bytes kept of a good catalogue
};
class BrokenGettextCatalogTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenGettextCatalogTest, GivesAnEmptyCatalogue) {
    const QByteArray good = catalogue({{"", "charset=UTF-8"}, {"Scan mode", "Scanmodus"}});
    const scan::GettextCatalog catalog = scan::GettextCatalog::fromBytes(
        good.left(GetParam().cut < 0 ? good.size() + GetParam().cut : GetParam().cut));
    EXPECT_TRUE(catalog.isEmpty());
    EXPECT_EQ(catalog.translate(QStringLiteral("Scan mode")), QStringLiteral("Scan mode"));
}
INSTANTIATE_TEST_SUITE_P(Cuts, BrokenGettextCatalogTest,
                         ::testing::Values(BrokenCase{"Empty", 0}, BrokenCase{"HeaderOnly", 20},
                                           BrokenCase{"TablesCut", 40},
                                           BrokenCase{"StringsCut", -3}),
                         [](const auto& info) { return info.param.name; });

// This depends on the system-installed catalogue, looked up by domain and language through the
// shared cache.
TEST(GettextCatalogTest, SanesGermanCatalogueIsThere) {
    // Shipped with libsane1 (libsane-common); the options dialog relies on it.
    const scan::GettextCatalog& catalog =
        scan::GettextCatalog::cached("sane-backends", QStringLiteral("de"));
    EXPECT_EQ(catalog.translate(QStringLiteral("Scan mode")), QStringLiteral("Scanmodus"));
}

} // namespace
