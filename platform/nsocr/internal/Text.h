#pragma once

#include <string>

namespace nsocr {

/// Copies a zero-terminated UTF-16 text; a null pointer gives an empty text.
std::u16string fromUtf16(const char16_t* text);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const std::u16string& text);

} // namespace nsocr
