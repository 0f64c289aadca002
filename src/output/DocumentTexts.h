#pragma once

#include <QString>

namespace output {

/// The vendor's home-page address, the same the window's links open
/// (`update::VendorLinks`: a setting with a built-in default).
QString vendorHomePage();
/// The host name of `vendorHomePage()` ("www.tarnholt.de" for the default).
QString vendorHost();

/// The fixed document texts every saved PDF carries.
/// Creator: "Tarnholts Folionix light", a blank and the vendor's home page.
QString pdfCreator();
/// Producer: "Tarnholts Folionix light".
QString pdfProducer();
/// Title when the user gave none: "Tarnholts Folionix light", a blank, the vendor's
/// host name and ")" (the closing bracket has always been part of this text).
QString defaultPdfTitle();

} // namespace output
