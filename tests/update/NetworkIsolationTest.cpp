// Every test process keeps the update check local: its address is a closed port of this
// machine unless a test sets one, and no proxy of the caller's environment is used.
#include "common/Settings.h"
#include "common/TestEnvironment.h"
#include "update/VendorLinks.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(NetworkIsolationTest, UpdateAddressIsAClosedLocalPortEvenWithoutTheUserStore) {
    const QString userStore =
        testing_env::isolatedRoot() + QStringLiteral("/config/Tarnholt/HKEY_CURRENT_USER.ini");
    QFile::remove(userStore);
    EXPECT_EQ(update::VendorLinks::updateInfo(),
              QString::fromLatin1(testing_env::kClosedUpdateAddress));

    common::settings::UpdateInfo.write(QStringLiteral("https://127.0.0.1:4443/info"));
    EXPECT_EQ(update::VendorLinks::updateInfo(), QStringLiteral("https://127.0.0.1:4443/info"));
    QFile::remove(userStore);
    EXPECT_EQ(update::VendorLinks::updateInfo(),
              QString::fromLatin1(testing_env::kClosedUpdateAddress));
}

TEST(NetworkIsolationTest, ProxyVariablesAreCleared) {
    for (const char* variable :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        EXPECT_EQ(std::getenv(variable), nullptr) << variable;
    }
}

} // namespace
