#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nsocr {

/// The six document properties, indexed by their DocumentInfoId (1..6; 0 unused).
using DocumentInfo = std::array<std::u16string, 7>;

/// Builds an incremental update that gives a complete PDF file a new document
/// information dictionary: one new object, an xref section for it and a trailer
/// that links to the previous xref. `tail` holds the last bytes of the file (enough
/// to contain its last trailer and startxref), `fileSize` the whole file's size.
/// Empty properties are left out; the creation date is `now` (UTC).
///
/// Returns the bytes to append, or nothing when the tail shows no classic trailer.
std::optional<std::string> buildInfoUpdate(std::string_view tail, std::uint64_t fileSize,
                                           const DocumentInfo& info, std::time_t now);

/// A PDF text string for `text`: UTF-16BE with byte-order mark, as a hex string.
std::string pdfTextString(const std::u16string& text);

} // namespace nsocr
