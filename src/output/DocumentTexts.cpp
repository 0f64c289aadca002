/*
 * Builds the fixed PDF metadata strings from one product-name constant and the vendor links.
 */
#include "output/DocumentTexts.h"

#include "update/VendorLinks.h"

namespace output {

namespace {

const QLatin1String kProductName("Tarnholts Folionix light");

} // namespace

QString vendorHomePage() {
    return update::VendorLinks::homePage();
}

QString vendorHost() {
    return update::VendorLinks::hostName();
}

// Creator ends with the full home-page address, while the default title uses only the host name.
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
