#pragma once

#include "platform/twain/TwainTypes.h"

#include <QByteArray>

namespace scan::twaintext {

/// The text of a TWAIN condition code (8-bit, English, as the sources' documentation
/// words them); "Unknown Condition " and the number for a code without a text.
QByteArray conditionText(int condition);

/// Writes `text` into a 34-byte identity field: at most 33 bytes, the rest zeros, so
/// the last byte is always zero.
void setIdentityText(twain::TW_STR32& field, const QByteArray& text);

/// The text of an identity field, up to its first zero (at most 33 bytes).
QByteArray identityText(const twain::TW_STR32& field);

} // namespace scan::twaintext
