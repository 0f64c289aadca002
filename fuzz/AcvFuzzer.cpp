// libFuzzer target for the curve preset reader: any bytes are read as a preset file; a
// file the reader accepts must hold valid curves that write back and read again to the
// same curves.

#include "pages/AcvFormat.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const pages::AcvReadResult read = pages::readAcv(bytes);
    if (read.status != pages::AcvStatus::Ok) {
        if (!read.curves.isIdentity()) {
            std::abort(); // a refused file must leave the identity curves
        }
        return 0;
    }
    const QByteArray written = pages::writeAcv(read.curves);
    const pages::AcvReadResult again = pages::readAcv(written);
    if (again.status != pages::AcvStatus::Ok || !(again.curves == read.curves) ||
        written.size() > 256) {
        std::abort();
    }
    volatile int sink = read.curves.channelTables().channel[0][128];
    (void)sink;
    return 0;
}
