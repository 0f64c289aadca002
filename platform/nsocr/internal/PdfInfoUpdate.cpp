/*
 * Appends new document properties to a finished PDF without rewriting it. parseTrailer takes the
 * file's last startxref, the trailer before it and that trailer's /Size, /Root and optional /ID.
 * buildInfoUpdate then writes one new object numbered /Size holding the Info dictionary, a
 * one-entry xref section for it, and a trailer whose /Prev points at the old xref. The original
 * bytes stay untouched and readers follow the chain. infoDictionary writes each non-empty property
 * as a UTF-16BE hex string and adds a UTC creation date.
 */
#include "internal/PdfInfoUpdate.h"

#include <charconv>
#include <cstdio>

namespace nsocr {

namespace {

struct Trailer {
    // previousXref is the offset written after startxref; size is the trailer's /Size, which
    // becomes the new object's number.
    std::uint64_t previousXref = 0;
    std::uint64_t size = 0;
    std::string root; ///< "n g R"
    std::string id;   ///< the /ID array as written, or empty
};

bool isPdfSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

std::size_t skipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isPdfSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

std::optional<std::uint64_t> readNumber(std::string_view text, std::size_t& pos) {
    // Leading PDF whitespace is skipped first, so pos moves even when no number follows. A sign or
    // other non-digit gives nullopt.
    pos = skipSpace(text, pos);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() + pos) {
        return std::nullopt;
    }
    pos = static_cast<std::size_t>(end - text.data());
    return value;
}

/// The value text after `/key` in a flat dictionary, up to the next '/' or '>>'.
std::optional<std::string_view> valueOf(std::string_view dict, std::string_view key) {
    // The key must be followed by whitespace or '[', so "/ID" does not match inside a longer name
    // such as "/IDx". An array value runs to its first ']'; any other value stops at the next '/'
    // or '>', or at the dictionary's end, and trailing whitespace is trimmed. For "/Root 1 0 R
    // /Size 7", "/Root" gives "1 0 R".
    std::size_t pos = 0;
    while ((pos = dict.find(key, pos)) != std::string_view::npos) {
        const std::size_t after = pos + key.size();
        if (after < dict.size() && (isPdfSpace(dict[after]) || dict[after] == '[')) {
            const std::size_t start = skipSpace(dict, after);
            std::size_t end = start;
            if (end < dict.size() && dict[end] == '[') {
                end = dict.find(']', end);
                if (end == std::string_view::npos) {
                    return std::nullopt;
                }
                ++end;
            } else {
                end = dict.find_first_of("/>", start);
            }
            std::string_view value = dict.substr(start, end - start);
            while (!value.empty() && isPdfSpace(value.back())) {
                value.remove_suffix(1);
            }
            return value;
        }
        pos = after;
    }
    return std::nullopt;
}

std::optional<Trailer> parseTrailer(std::string_view tail) {
    Trailer trailer;
    // Searching backwards makes the last trailer in the file the one used. "startxref" is nine
    // characters, so the offset is read right after it.
    const std::size_t startxref = tail.rfind("startxref");
    if (startxref == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t pos = startxref + 9;
    const auto previous = readNumber(tail, pos);
    const std::size_t keyword = tail.rfind("trailer", startxref);
    if (!previous || keyword == std::string_view::npos) {
        return std::nullopt;
    }
    // The dictionary runs from the first "<<" after "trailer" to the last ">>" before startxref,
    // which keeps any nested dictionary inside it.
    const std::size_t open = tail.find("<<", keyword);
    const std::size_t close = tail.rfind(">>", startxref);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    const std::string_view dict = tail.substr(open + 2, close - open - 2);
    const auto size = valueOf(dict, "/Size");
    const auto root = valueOf(dict, "/Root");
    if (!size || !root || root->empty()) {
        return std::nullopt;
    }
    std::size_t sizePos = 0;
    const auto sizeValue = readNumber(*size, sizePos);
    if (!sizeValue) {
        return std::nullopt;
    }
    trailer.previousXref = *previous;
    trailer.size = *sizeValue;
    trailer.root = std::string(*root);
    if (const auto id = valueOf(dict, "/ID")) {
        trailer.id = std::string(*id);
    }
    return trailer;
}

// Produces the form (D:YYYYMMDDHHmmSSZ) in UTC; tm_year counts from 1900 and tm_mon from 0, so
// January becomes "01".
std::string pdfDate(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(D:%04d%02d%02d%02d%02d%02dZ)", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::string infoDictionary(const DocumentInfo& info, std::time_t now) {
    // Key order as document viewers list them; ids as in DocumentInfoId.
    static constexpr std::pair<int, const char*> kKeys[] = {
        {4, "/Title"},    {1, "/Author"},  {5, "/Subject"},
        {6, "/Keywords"}, {2, "/Creator"}, {3, "/Producer"},
    };
    std::string dict = "<<";
    // Only non-empty properties are written, in kKeys order; index 0 of info is never read. The
    // creation date is always added, so the dictionary is never empty.
    for (const auto& [id, key] : kKeys) {
        if (!info[id].empty()) {
            dict += "\n  ";
            dict += key;
            dict += ' ';
            dict += pdfTextString(info[id]);
        }
    }
    dict += "\n  /CreationDate " + pdfDate(now) + "\n>>";
    return dict;
}

} // namespace

// Each UTF-16 unit becomes four uppercase hex digits after the FEFF byte-order mark. u"A" gives
// "<FEFF0041>", an empty text gives "<FEFF>", and a surrogate pair comes out as its two units.
std::string pdfTextString(const std::u16string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (const char16_t unit : text) {
        out += kHex[(unit >> 12) & 0xF];
        out += kHex[(unit >> 8) & 0xF];
        out += kHex[(unit >> 4) & 0xF];
        out += kHex[unit & 0xF];
    }
    out += '>';
    return out;
}

std::optional<std::string> buildInfoUpdate(std::string_view tail, std::uint64_t fileSize,
                                           const DocumentInfo& info, std::time_t now) {
    const auto trailer = parseTrailer(tail);
    if (!trailer) {
        return std::nullopt;
    }
    std::string update;
    // If the file does not end with a line end, a newline is put first so "N 0 obj" starts its own
    // line. The object offset counts that byte: a 1000-byte file gives an object at 1001.
    if (!tail.empty() && tail.back() != '\n' && tail.back() != '\r') {
        update += '\n';
    }
    const std::uint64_t object = trailer->size;
    const std::uint64_t objectOffset = fileSize + update.size();
    update += std::to_string(object) + " 0 obj\n" + infoDictionary(info, now) + "\nendobj\n";
    // Offsets are absolute in the final file: the original size plus the bytes of the update that
    // come before the item.
    const std::uint64_t xrefOffset = fileSize + update.size();
    char entry[32];
    // Each xref entry is exactly 20 bytes: offset, generation, type, blank, newline.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                  static_cast<unsigned long long>(objectOffset));
    // The subsection "N 1" lists only the new object; every older object is still found through
    // /Prev.
    update += "xref\n" + std::to_string(object) + " 1\n" + entry;
    // /Size is one past the new object. /Root is copied so the catalog stays the same, and /ID is
    // repeated as written.
    update += "trailer\n<<\n  /Size " + std::to_string(object + 1) + "\n  /Root " + trailer->root +
              "\n  /Info " + std::to_string(object) + " 0 R\n  /Prev " +
              std::to_string(trailer->previousXref) + "\n";
    if (!trailer->id.empty()) {
        update += "  /ID " + trailer->id + "\n";
    }
    // startxref points at the new "xref" keyword, which readers reach from the end of the file.
    update += ">>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return update;
}

} // namespace nsocr
