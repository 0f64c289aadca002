#pragma once

#include "common/Settings.h"

#include <QString>
#include <QUrl>

namespace update {

/// The vendor's web presence, shown in the status bar and the help menu and written
/// into the documents' Creator text and default title. The address is chosen in one
/// place: the settings store's value `HomePage` of the vendor key (common/Settings.h),
/// or the built-in address when that value is missing or empty.
struct VendorLinks {
    static constexpr const char* kDefaultHomePage = "https://www.tarnholt.de";

    /// The vendor's home page.
    static QString homePage() {
        const QString stored = common::settings::HomePage.read().trimmed();
        return stored.isEmpty() ? QString::fromLatin1(kDefaultHomePage) : stored;
    }
    /// The web host name of the home page ("www.tarnholt.de" for the built-in one).
    static QString hostName() {
        const QString home = homePage();
        const QString host = QUrl(home).host();
        return host.isEmpty() ? home : host;
    }
    /// The text that stands for the vendor's web address.
    static QString homePageText() { return hostName(); }
    /// The vendor's channel of tutorial videos, list of videos.
    static QString tutorialChannel() {
        return QStringLiteral("https://www.youtube.com/@tarnholt/videos");
    }
};

} // namespace update
