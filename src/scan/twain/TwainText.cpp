/*
 * Maps TWAIN condition codes to fixed English texts, and copies text into and out of the fixed
 * identity fields. The code table is searched linearly, with a fallback text that carries the
 * number. The two identity helpers keep a field zero-terminated on the way in and never read past
 * its last byte on the way out.
 */
#include "scan/twain/TwainText.h"

#include <array>
#include <cstring>

namespace scan::twaintext {

namespace {

struct ConditionText {
    int condition;
    const char* text;
};

// By condition code; 20 and 21 (paper jam, double feed) share their text.
constexpr std::array<ConditionText, 20> kConditionTexts{{
    {0, "Operation worked."},
    {1, "General failure. Unload Source immediately."},
    {2, "Not enough memory to complete operation."},
    {3, "Source Manager unable to find the specified Source."},
    {4, "Source is connected to maximum supported number of applications."},
    {5, "Source or Source Manager reported an error to the user and handled the error; no "
        "application action required."},
    {6, "Capability not supported by Source or operation (get, set) is not supported on "
        "capability, or capability had dependencies on other capabilities and cannot be "
        "operated upon at this time"},
    {9, "Unrecognized operation triplet."},
    {10, "Data parameter out of supported range."},
    {11, "Illegal operation for current Source Manager Source state."},
    {12, "Unknown destination in DSM_Entry."},
    {13, "Capability not supported by Source."},
    {14, "Operation not supported on capability."},
    {15, "Capability has dependencies on other capabilities and cannot be operated upon at "
         "this time."},
    {16, "File System operation is denied (file is protected)."},
    {17, "Operation failed because file already exists."},
    {18, "File not found."},
    {19, "Operation failed because directory is not empty."},
    {20, "Transfer failed because of a feeder error"},
    {21, "Transfer failed because of a feeder error"},
}};

} // namespace

// A linear search over twenty entries. Codes absent from the table, such as 7, 8 or anything above
// 21, get the fallback. Example: 99 gives "Unknown Condition 99".
QByteArray conditionText(int condition) {
    for (const ConditionText& entry : kConditionTexts) {
        if (entry.condition == condition) {
            return entry.text;
        }
    }
    return "Unknown Condition " + QByteArray::number(condition);
}

void setIdentityText(twain::TW_STR32& field, const QByteArray& text) {
    std::memset(field, 0, sizeof field);
    // Example: a 40-byte text keeps its first 33 bytes, and the last byte stays zero from the
    // memset. A longer text is cut without any mark.
    std::memcpy(field, text.constData(), std::min<size_t>(size_t(text.size()), sizeof field - 1));
}

QByteArray identityText(const twain::TW_STR32& field) {
    // strnlen stops at 33 even without a zero, so a completely filled field reads as 33 bytes.
    return QByteArray(field, qsizetype(strnlen(field, sizeof field - 1)));
}

} // namespace scan::twaintext
