/*
 * Turns the bytes of the update information file into an UpdateAnnouncement, and checks whether a
 * digest text has the shape of a SHA-256. Only the kInfoSection section is read, through
 * IniProfile.
 */
#include "update/UpdateAnnouncement.h"

#include "update/IniProfile.h"

#include <algorithm>

namespace update {

UpdateAnnouncement readUpdateAnnouncement(const QByteArray& bytes) {
    const IniProfile profile(bytes);
    const QString section = QString::fromLatin1(kInfoSection);
    UpdateAnnouncement info;
    info.build = profileInteger(profile.value(section, QStringLiteral("Build")));
    // Build is read first. A build that is missing, malformed or not above kOwnBuild returns here,
    // so all the texts stay empty.
    if (!info.isNewer()) {
        return info;
    }
    info.version = profile.value(section, QStringLiteral("Version"));
    info.updateMsg = profile.value(section, QStringLiteral("UpdateMsg"));
    info.url = profile.value(section, QStringLiteral("Url"));
    info.upPage = profile.value(section, QStringLiteral("UpPage"));
    info.fileName = profile.value(section, QStringLiteral("FileName"));
    info.sha256 = profile.value(section, QStringLiteral("Sha256"));
    return info;
}

bool isSha256Text(const QString& text) {
    // Each of the 64 characters must be 0-9, a-f or A-F. One character outside that set, or a
    // length other than 64, gives false.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

} // namespace update
