#pragma once

#include "common/Settings.h"

#include <QString>
#include <QUrl>

namespace update {

/// The vendor's web presence: the home page shown in the status bar and the help menu
/// and written into the documents' Creator text and default title, the update
/// information address, the download page and the tutorial video channel. Each address
/// is chosen in one place: its value of the vendor key in the settings store
/// (common/Settings.h), or the built-in address when that value is missing or empty.
struct VendorLinks {
    static constexpr const char* kDefaultHomePage = "https://www.tarnholt.de";
    /// The path of the update information file on the home page's host.
    static constexpr const char* kUpdateInfoPath = "/info2/Lfolionix.info";
    static constexpr const char* kDefaultVideoChannel = "https://www.youtube.com/@tarnholt/videos";

    /// The vendor's home page (`HomePage`).
    static QString homePage() { return storedOr(common::settings::HomePage, kDefaultHomePage); }
    /// The web host name of the home page ("www.tarnholt.de" for the built-in one); the
    /// web-site name in messages.
    static QString hostName() {
        const QString home = homePage();
        const QString host = QUrl(home).host();
        return host.isEmpty() ? home : host;
    }
    /// The text that stands for the vendor's web address.
    static QString homePageText() { return hostName(); }
    /// The update information address (`UpdateInfo`); by default the home page's
    /// scheme and host with the path /info2/Lfolionix.info.
    static QString updateInfo() {
        const QString stored = common::settings::UpdateInfo.read().trimmed();
        if (!stored.isEmpty()) {
            return stored;
        }
        QUrl home(homePage());
        return home.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                             QUrl::RemoveUserInfo)
                   .toString() +
               QString::fromLatin1(kUpdateInfoPath);
    }
    /// The page from which the user downloads the setup by hand (`DownloadPage`); by
    /// default the home page.
    static QString downloadPage() {
        const QString stored = common::settings::DownloadPage.read().trimmed();
        return stored.isEmpty() ? homePage() : stored;
    }
    /// The vendor's channel of tutorial videos, list of videos (`VideoChannel`).
    static QString videoChannel() {
        return storedOr(common::settings::VideoChannel, kDefaultVideoChannel);
    }

private:
    static QString storedOr(const common::settings::Value<QString>& value, const char* fallback) {
        const QString stored = value.read().trimmed();
        return stored.isEmpty() ? QString::fromLatin1(fallback) : stored;
    }
};

} // namespace update
