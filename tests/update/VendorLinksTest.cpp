// The vendor's addresses: each one its setting, or the built-in default when the
// setting is missing or empty.
#include "update/VendorLinks.h"

#include "common/Settings.h"
#include "common/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using update::VendorLinks;

// One row: four setting values to write, followed by the five results VendorLinks should give.
struct LinksCase {
    const char* name;
    const char* homePage; ///< the settings' values; nullptr: not written
    const char* updateInfo;
    const char* downloadPage;
    const char* videoChannel;
    // expected
    const char* home;
    const char* host;
    const char* info;
    const char* download;
    const char* video;
};

void PrintTo(const LinksCase& c, std::ostream* os) {
    *os << c.name;
}

class VendorLinksTest : public ::testing::TestWithParam<LinksCase> {
protected:
    // Each case starts from an empty user store, so values written by an earlier case cannot leak
    // in.
    void SetUp() override {
        QFile::remove(testing_env::isolatedRoot() +
                      QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini"));
    }
    // A null text leaves the setting unwritten, which is different from writing an empty string.
    static void write(const common::settings::Value<QString>& value, const char* text) {
        if (text) {
            value.write(QString::fromUtf8(text));
        }
    }
};

TEST_P(VendorLinksTest, SettingOrDefault) {
    const LinksCase& c = GetParam();
    write(common::settings::HomePage, c.homePage);
    write(common::settings::UpdateInfo, c.updateInfo);
    write(common::settings::DownloadPage, c.downloadPage);
    write(common::settings::VideoChannel, c.videoChannel);
    // A home page of only spaces (EmptyValues) counts as missing and gives the default.
    EXPECT_EQ(VendorLinks::homePage(), QLatin1String(c.home));
    EXPECT_EQ(VendorLinks::hostName(), QLatin1String(c.host));
    EXPECT_EQ(VendorLinks::updateInfo(), QLatin1String(c.info));
    // With no download setting, the result is the home page as written, not the built-in default.
    EXPECT_EQ(VendorLinks::downloadPage(), QLatin1String(c.download));
    // The video channel never follows the home page; only its own setting replaces the default.
    EXPECT_EQ(VendorLinks::videoChannel(), QLatin1String(c.video));
}

// The test environment gives UpdateInfo a closed local port; an empty value in the
// user's store stands for "missing" here.
INSTANTIATE_TEST_SUITE_P(
    Settings, VendorLinksTest,
    ::testing::Values(
        LinksCase{"Defaults", nullptr, "", nullptr, nullptr, "https://www.tarnholt.de",
                  "www.tarnholt.de", "https://www.tarnholt.de/info2/Lfolionix.info",
                  "https://www.tarnholt.de", "https://www.youtube.com/@tarnholt/videos"},
        LinksCase{"EmptyValues", "  ", "", "", "", "https://www.tarnholt.de", "www.tarnholt.de",
                  "https://www.tarnholt.de/info2/Lfolionix.info", "https://www.tarnholt.de",
                  "https://www.youtube.com/@tarnholt/videos"},
        LinksCase{"OtherHomePage", "http://shop.example:8080/start/index.html?x=1", "", nullptr,
                  nullptr, "http://shop.example:8080/start/index.html?x=1", "shop.example",
                  "http://shop.example:8080/info2/Lfolionix.info",
                  "http://shop.example:8080/start/index.html?x=1",
                  "https://www.youtube.com/@tarnholt/videos"},
        LinksCase{"EverySet", "https://a.example", "https://b.example/info", "https://c.example/dl",
                  "https://d.example/videos", "https://a.example", "a.example",
                  "https://b.example/info", "https://c.example/dl", "https://d.example/videos"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
