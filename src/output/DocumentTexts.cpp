#include "output/DocumentTexts.h"

#include "shell/ClientRoutines.h"

#include <QUrl>

namespace output {

namespace {

const QLatin1String kProductName("Tarnholts Folionix light");

} // namespace

const char* const kDefaultVendorHomePage = "https://www.tarnholt.de";

QString vendorHomePage() {
    const QString stored =
        shell::RegReadString(shell::RegRoot::CurrentUser,
                             QStringLiteral("Software\\Tarnholt\\Folionix\\Vendor"),
                             QStringLiteral("HomePage"))
            .trimmed();
    return stored.isEmpty() ? QString::fromLatin1(kDefaultVendorHomePage) : stored;
}

QString vendorHost() {
    const QString home = vendorHomePage();
    const QString host = QUrl(home).host();
    return host.isEmpty() ? home : host;
}

QString pdfCreator() {
    return kProductName + QLatin1Char(' ') + vendorHomePage();
}

QString pdfProducer() {
    return kProductName;
}

QString defaultPdfTitle() {
    return kProductName + QLatin1Char(' ') + vendorHost() + QLatin1Char(')');
}

} // namespace output
