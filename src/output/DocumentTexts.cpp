#include "output/DocumentTexts.h"

#include "shell/VendorLinks.h"

namespace output {

namespace {

const QLatin1String kProductName("Tarnholts Folionix light");

} // namespace

QString vendorHomePage() {
    return shell::VendorLinks::homePage();
}

QString vendorHost() {
    return shell::VendorLinks::hostName();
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
