// libFuzzer target for the reader of the update information file the vendor's server
// sends: the bytes as the search reads them, then every use the update check makes of
// the texts (the digest test, the setup's file name).

#include "update/IniProfile.h"
#include "update/UpdateAnnouncement.h"
#include "update/UpdateFolder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const update::UpdateAnnouncement info = update::readUpdateAnnouncement(bytes);
    volatile bool sink = update::isSha256Text(info.sha256);
    sink = sink ^ update::setupFileName(info.fileName).isEmpty();
    // Lookups of other spellings and sections walk the same structure.
    const update::IniProfile profile(bytes);
    sink = sink ^ profile.contains(QStringLiteral("FOLIONIX64 3.0"), QStringLiteral("build"));
    sink = sink ^ (update::profileInteger(profile.value(QString(), QString())) == 0);
    (void)sink;
    return 0;
}
