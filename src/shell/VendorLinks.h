#pragma once

#include <QString>

namespace shell {

/// The vendor's web presence, shown in the status bar and the help menu and written
/// into the documents' Creator text.
struct VendorLinks {
    /// The text that stands for the vendor's web address.
    static QString homePageText() { return QStringLiteral("www.tarnholt.de"); }
    /// The vendor's home page.
    static QString homePage() { return QStringLiteral("https://www.tarnholt.de"); }
    /// The web host name.
    static QString hostName() { return QStringLiteral("www.tarnholt.de"); }
    /// The vendor's channel of tutorial videos, list of videos.
    static QString tutorialChannel() {
        return QStringLiteral("https://www.youtube.com/@tarnholt/videos");
    }
};

} // namespace shell
