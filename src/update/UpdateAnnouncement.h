#pragma once

#include <QByteArray>
#include <QString>

namespace update {

/// This program's build number; any announced build above it is newer.
inline constexpr int kOwnBuild = 4604;
/// The section of the update information file that this program reads.
inline constexpr char kInfoSection[] = "Folionix64 3.0";

/// What the vendor's update information file announces (section "Folionix64 3.0").
/// Every text is as the server sent it; nothing here is checked for use as an address
/// or a file name (the update check does that before it uses one).
struct UpdateAnnouncement {
    /// `Build`; 0 when missing or not a decimal number.
    int build = 0;
    QString version;   ///< `Version`, shown after "Neuere Version: "
    QString updateMsg; ///< `UpdateMsg`, one log line
    QString url;       ///< `Url`, address of the setup program
    QString upPage;    ///< `UpPage`, a web page to open instead of downloading
    QString fileName;  ///< `FileName`, name for the downloaded setup
    /// `Sha256`, the setup's SHA-256 as the server wrote it (any case); empty when
    /// absent. A key that older programs ignore.
    QString sha256;

    bool isNewer() const { return build > kOwnBuild; }
};

/// Reads the information file's bytes (any bytes; see IniProfile for the rules). The
/// texts are read only when `Build` announces a newer build; otherwise they stay empty.
UpdateAnnouncement readUpdateAnnouncement(const QByteArray& bytes);

/// True for exactly 64 hexadecimal digits, in any case.
bool isSha256Text(const QString& text);

} // namespace update
