/*
 * Checks the text form of an acquisition source, "name||location||API||type", in both directions.
 * StrToAcquireSource reads a numeric location and the API and type codes, accepting TWN, WIA, DCM
 * or --- and SCN, CAM, DRV or DEV in upper or lower case. An unknown type becomes ieadUnknown, an
 * unknown API gives an empty value, and a badly shaped string raises SourceStringError.
 * IsAcquireSourceStr only judges the shape, AcquireSourceToStr writes the form back, and
 * twainDeviceType derives a device type from a name.
 */
#include "scan/TIEAcquireSource.h"

#include <gtest/gtest.h>

using namespace scan;

namespace {

struct DecodeCase {
    const char* name;
    const char* text;
    // The value decoding must produce; {} is the default-constructed source.
    TIEAcquireSource expected;
};
class SourceStringDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SourceStringDecodeTest, DecodesFromTheEnd) {
    EXPECT_EQ(StrToAcquireSource(QString::fromUtf8(GetParam().text)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Valid, SourceStringDecodeTest,
    ::testing::Values(
        DecodeCase{"Twain", "Flatbed 1||0||TWN||SCN", {ieaTwain, 0, "Flatbed 1", ieadScanner}},
        DecodeCase{"LowerCaseCodes", "Cam||12||wia||cam", {ieaWIA, 12, "Cam", ieadCamera}},
        DecodeCase{"Drive", "Stick||3||DCM||DRV", {ieaDCIM, 3, "Stick", ieadDrive}},
        DecodeCase{"NoneCodes", "Nothing||-1||---||---", {ieaNone, -1, "Nothing", ieadUnknown}},
        DecodeCase{"UnknownType", "Box||2||WIA||XYZ", {ieaWIA, 2, "Box", ieadUnknown}},
        DecodeCase{"UnknownApiGivesEmpty", "Box||2||ABC||SCN", {}},
        DecodeCase{
            "Umlaut", "Gerät (test:0)||1||WIA||DEV", {ieaWIA, 1, "Gerät (test:0)", ieadDevice}}),
    [](const auto& info) { return info.param.name; });

struct ErrorCase {
    const char* name;
    const char* text;
};
class SourceStringErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SourceStringErrorTest, RaisesInvalidRawDeviceString) {
    try {
        // Reaching the next line means no exception, which counts as failure. An exception of
        // another type is not caught here and fails the test through gtest.
        StrToAcquireSource(QString::fromUtf8(GetParam().text));
        FAIL() << "no exception for " << GetParam().text;
    } catch (const SourceStringError& e) {
        EXPECT_STREQ(e.what(), "Invalid Raw Device String");
    }
}
// Each text either lacks a numeric location between the name and the codes or is too short to hold
// them.
INSTANTIATE_TEST_SUITE_P(Invalid, SourceStringErrorTest,
                         ::testing::Values(ErrorCase{"NameWithoutLocation",
                                                     "NoSeparator||TWN||SCN"},
                                           ErrorCase{"LocationNotANumber", "Name||x||TWN||SCN"},
                                           // a name holding "||" leaves text in the location
                                           ErrorCase{"SeparatorInName", "A||B||7||TWN||SCN"},
                                           ErrorCase{"TooShort", "||TWN"}, ErrorCase{"Empty", ""}),
                         [](const auto& info) { return info.param.name; });

struct ShapeCase {
    const char* name;
    const char* text;
    bool isSource;
};
class SourceStringShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SourceStringShapeTest, NeedsTwelveCharactersAndBothSeparators) {
    // The 13-character "||0||WIA||SCN" is accepted, but the 12-character "A||0||WIA||S" and the
    // 11-character "0||WIA||SCN" are not. A separator missing one bar also fails.
    EXPECT_EQ(IsAcquireSourceStr(QString::fromUtf8(GetParam().text)), GetParam().isSource);
}
INSTANTIATE_TEST_SUITE_P(
    Shapes, SourceStringShapeTest,
    ::testing::Values(ShapeCase{"Full", "Flatbed 1||0||TWN||SCN", true},
                      ShapeCase{"TwelveCharacters", "A||0||WIA||S", false},
                      ShapeCase{"Shortest", "||0||WIA||SCN", true},
                      ShapeCase{"ElevenCharacters", "0||WIA||SCN", false},
                      ShapeCase{"PlainName", "Noname frontend-tester (test:0)", false},
                      ShapeCase{"OneBarMissing", "Flatbed 1||0|TWN||SCN", false}),
    [](const auto& info) { return info.param.name; });

TEST(SourceStringTest, EncodesNameLocationApiAndType) {
    EXPECT_EQ(AcquireSourceToStr({ieaTwain, 0, "Flatbed 1", ieadScanner}),
              QStringLiteral("Flatbed 1||0||TWN||SCN"));
    // A default source writes an empty name, location -1 and "---" for both codes.
    EXPECT_EQ(AcquireSourceToStr({}), QStringLiteral("||-1||---||---"));
    const TIEAcquireSource camera{ieaWIA, 7, "Cam (v4l:/dev/video0)", ieadCamera};
    // Slashes and a colon in the name survive a round trip.
    EXPECT_EQ(StrToAcquireSource(AcquireSourceToStr(camera)), camera);
}

struct TwainTypeCase {
    const char* name;
    TIEAcquireDeviceType type;
};
class TwainDeviceTypeTest : public ::testing::TestWithParam<TwainTypeCase> {};

TEST_P(TwainDeviceTypeTest, ComesFromTheUpperCasedName) {
    // "Camera Scanner" gives a scanner although it also holds "camera", so scanner wins; a name
    // with neither word gives ieadUnknown. Instances are named by index because these names
    // contain spaces.
    EXPECT_EQ(twainDeviceType(GetParam().name), GetParam().type);
}
INSTANTIATE_TEST_SUITE_P(Names, TwainDeviceTypeTest,
                         ::testing::Values(TwainTypeCase{"HP Scanjet", ieadScanner},
                                           TwainTypeCase{"WebCam 2", ieadCamera},
                                           TwainTypeCase{"Camera Scanner", ieadScanner},
                                           TwainTypeCase{"Fax Box", ieadUnknown}),
                         [](const auto& info) { return std::to_string(info.index); });

} // namespace
