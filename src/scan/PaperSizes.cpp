/*
 * Maps a paper-list position to its name, TWAIN size code and size in inches through one fixed
 * table of eleven entries in panel order. An index out of range gives code 0 and, for the size,
 * the first entry, whose values equal those of A4.
 */
#include "scan/PaperSizes.h"

#include <array>

namespace scan {

namespace {

struct PaperSize {
    const char* name;
    int twainCode;
    double width; ///< inches
    double height;
};
constexpr std::array<PaperSize, 11> kPaperSizes{{
    {"Auto", 0, 8.3, 11.7},
    {"A4", 1, 8.3, 11.7},
    {"A5", 5, 5.8, 8.3},
    {"A3", 11, 11.7, 16.5},
    {"A1", 20, 23.4, 33.1},
    {"A2", 21, 16.5, 23.4},
    {"A0", 19, 33.1, 46.8},
    {"USLETTER", 3, 8.5, 11},
    {"USLEGAL", 4, 8.5, 14},
    {"USLEDGER", 9, 11, 17},
    {"A6", 13, 4.1, 5.8},
}};

} // namespace

QStringList paperSizeNames() {
    QStringList names;
    for (const PaperSize& p : kPaperSizes) {
        names << QString::fromLatin1(p.name);
    }
    return names;
}

int paperTwainCode(int index) {
    return index >= 0 && index < int(kPaperSizes.size()) ? kPaperSizes[size_t(index)].twainCode : 0;
}

QSizeF paperInches(int index) {
    const PaperSize& p =
        kPaperSizes[index >= 0 && index < int(kPaperSizes.size()) ? size_t(index) : 0];
    return {p.width, p.height};
}

} // namespace scan
