#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>

namespace output::codecs {

/// Row `y` of the data to code; the bytes stay valid until the next call.
using RowSource = std::function<const uchar*(int y)>;

/// CCITT data of a 1-bit page-form image (a 0 bit is black), coded so that a reader
/// with `BlackIs1` true gets the stored bits back: Group 4 (K -1) or Group 3
/// two-dimensional (K 1).
QByteArray faxG4(const QImage& mono);
QByteArray faxG3TwoDim(const QImage& mono);

/// One LZW stream (early change) over `rowCount` rows of `rowBytes` bytes each.
QByteArray lzw(const RowSource& rows, int rowCount, int rowBytes);

/// PDF run-length coding of the whole buffer, with the end-of-data byte.
QByteArray runLength(const QByteArray& data);

} // namespace output::codecs
