#pragma once

#include "scan/MemoryBitmap.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace scan::twainnative {

/// The most bytes a native image may span: the largest page the readers accept and
/// room for its headers.
constexpr std::size_t kMaxNativeBytes = (std::size_t(1) << 30) + (std::size_t(64) << 20);

/// The number of bytes of the native image that starts at `data`, read from its own
/// headers: a TIFF file (where the DSM of a Linux machine hands one over) or a
/// device-independent bitmap with or without its file header (the Windows form).
/// The DSM's memory blocks carry no size, so this is what may be read; nullopt for
/// data of neither kind or headers that point beyond `limit` bytes.
std::optional<std::size_t> nativeImageExtent(const std::uint8_t* data,
                                             std::size_t limit = kMaxNativeBytes);

/// Decodes a native image by its first bytes: a TIFF with the project's TIFF page
/// reader (its first image, photometric interpretation honoured, 16-bit samples to 8
/// bits), a bitmap with MemoryBitmapDecoder (colour table honoured). The page is in its
/// page form; null when the data cannot be decoded.
DecodedPage decodeNativeImage(const QByteArray& data);

} // namespace scan::twainnative
