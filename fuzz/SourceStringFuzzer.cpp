// libFuzzer target for the source strings (Name||Location||API||TYPE) that the settings,
// the command line and other programs hand the scanner selection: any bytes are read as
// UTF-8 text. A text is refused only with SourceStringError; whatever it decodes to (the
// empty record for an unknown interface) must write back to a source string that decodes
// to the same record.

#include "scan/TIEAcquireSource.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    scan::TIEAcquireSource source;
    try {
        source = scan::StrToAcquireSource(text);
    } catch (const scan::SourceStringError&) {
        return 0;
    }
    const QString written = scan::AcquireSourceToStr(source);
    if (!scan::IsAcquireSourceStr(written) || !(scan::StrToAcquireSource(written) == source)) {
        std::abort();
    }
    return 0;
}
