/*
 * Converts the transfer records to and from their fixed little-endian byte layouts, and converts
 * between dots per inch and pixels per metre. Writing appends each field in order through put.
 * Reading uses get at fixed offsets, after the caller's length check has ensured that every offset
 * lies inside the data.
 */
#include "scan/WiaTypes.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace wia {

namespace {

// Appends exactly sizeof(T) bytes in little-endian order, whatever the host's byte order.
template <typename T> void put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads without a bounds check; each caller tests the length against kSize first.
template <typename T> T get(const char* data, int offset) {
    return qFromLittleEndian<T>(data + offset);
}

} // namespace

QByteArray DataHeader::toBytes() const {
    // Layout: size at 0, the 16-byte format at 4, bufferSize at 20 and pageCount at 24, which
    // makes 28 bytes in all.
    QByteArray out;
    put<std::int32_t>(out, size);
    out += format.toRfc4122(); // 16 bytes, big-endian fields; this layer reads it back the same way
    put<std::int32_t>(out, bufferSize);
    put<std::int32_t>(out, pageCount);
    return out;
}

DataHeader DataHeader::fromBytes(const QByteArray& bytes) {
    DataHeader header;
    // A short buffer yields a header whose size is 0, which the reader can tell apart from a real
    // header.
    if (bytes.size() < kSize) {
        header.size = 0;
        return header;
    }
    header.size = get<std::int32_t>(bytes.constData(), 0);
    header.format = QUuid::fromRfc4122(QByteArrayView(bytes.constData() + 4, 16));
    header.bufferSize = get<std::int32_t>(bytes.constData(), 20);
    header.pageCount = get<std::int32_t>(bytes.constData(), 24);
    return header;
}

QByteArray BitmapInfoHeader::toBytes() const {
    // Three int32 fields, two int16 fields and six int32 fields make the 40 bytes of kSize. The
    // offsets in fromBytes follow the same order.
    QByteArray out;
    out.reserve(kSize);
    put<std::int32_t>(out, size);
    put<std::int32_t>(out, width);
    put<std::int32_t>(out, height);
    put<std::int16_t>(out, planes);
    put<std::int16_t>(out, bitCount);
    put<std::int32_t>(out, compression);
    put<std::int32_t>(out, sizeImage);
    put<std::int32_t>(out, xPelsPerMeter);
    put<std::int32_t>(out, yPelsPerMeter);
    put<std::int32_t>(out, colorsUsed);
    put<std::int32_t>(out, colorsImportant);
    return out;
}

bool BitmapInfoHeader::fromBytes(const char* data, std::int64_t length, BitmapInfoHeader& out) {
    if (length < kSize) {
        return false;
    }
    out.size = get<std::int32_t>(data, 0);
    out.width = get<std::int32_t>(data, 4);
    out.height = get<std::int32_t>(data, 8);
    out.planes = get<std::int16_t>(data, 12);
    out.bitCount = get<std::int16_t>(data, 14);
    out.compression = get<std::int32_t>(data, 16);
    out.sizeImage = get<std::int32_t>(data, 20);
    out.xPelsPerMeter = get<std::int32_t>(data, 24);
    out.yPelsPerMeter = get<std::int32_t>(data, 28);
    out.colorsUsed = get<std::int32_t>(data, 32);
    out.colorsImportant = get<std::int32_t>(data, 36);
    return true;
}

// 300 dpi / 0.0254 = 11811.02, which rounds to 11811; going back, 11811 * 0.0254 = 299.999, which
// rounds to 300.
std::int32_t pelsPerMeter(double dpi) {
    return static_cast<std::int32_t>(std::lround(dpi / 0.0254));
}

int dpiFromPelsPerMeter(std::int32_t pelsPerMeter) {
    return static_cast<int>(std::lround(pelsPerMeter * 0.0254));
}

} // namespace wia
