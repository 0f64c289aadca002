// The image-acquisition layer against SANE's virtual "test" scanners: properties,
// the banded transfer's messages, and the backend's less common data layouts.

#include "platform/sane/internal/SaneDeviceManager.h"
#include "scan/MemoryBitmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Records the messages of a transfer and decodes its pages.
class Recorder : public wia::DataCallback {
public:
    // Consecutive Data messages are merged into one entry, so each page shows up as a single Data
    // in this list however many bands it arrived in.
    QList<wia::CallbackMessage> messages;
    // Decoded from the DataHeader message; its format later decides how each buffered page is
    // decoded.
    wia::DataHeader header;
    QList<QImage> pages;
    // -1 never cancels, because the band count starts at 0 and only ever grows.
    int cancelAfterBands = -1;

    // Returns false, which cancels the transfer, only on the Data message that brings the band
    // count to cancelAfterBands; every other message returns true.
    bool BandedDataCallback(wia::CallbackMessage message, int, std::int64_t offset,
                            const char* data, std::int64_t length) override {
        if (messages.isEmpty() || messages.last() != message ||
            message != wia::CallbackMessage::Data) {
            messages << message;
        }
        switch (message) {
        case wia::CallbackMessage::DataHeader:
            header = wia::DataHeader::fromBytes(QByteArray(data, qsizetype(length)));
            break;
        case wia::CallbackMessage::Data:
            // Offsets count from the start of the current page, because m_page is cleared at each
            // NewPage; each band must therefore continue exactly where the previous one ended.
            EXPECT_EQ(offset, m_page.size());
            m_page.append(data, qsizetype(length));
            ++m_bands;
            return m_bands != cancelAfterBands;
        case wia::CallbackMessage::NewPage:
        case wia::CallbackMessage::Termination:
            // NewPage and Termination both close the buffered page. When Termination follows a
            // NewPage, the buffer is already empty, so no extra page is added.
            if (!m_page.isEmpty()) {
                pages << scan::decodeMemoryBitmap(m_page, header.format == wia::format::kBmp).image;
                m_page.clear();
            }
            break;
        case wia::CallbackMessage::Status:
            break;
        }
        return true;
    }

private:
    QByteArray m_page;
    // Counts bands across all pages of a transfer and is never reset between pages.
    int m_bands = 0;
};

class WiaSaneLayerTest : public ::testing::Test {
protected:
    // Opens "test:0" and uses the first child of its root as the image item. The options are set
    // explicitly here so that each test starts from a known state despite settings surviving the
    // close.
    void SetUp() override {
        device = manager.createDevice(QStringLiteral("test:0"));
        ASSERT_TRUE(device);
        image = device->root()->children.at(0);
        // Options survive closing the device within one process: set what is relied on.
        setString("mode", "Color"); // some options below are active in colour only
        setNumber("depth", 8);
        setString("test-picture", "Color pattern");
        setString("read-return-value", "Default");
        for (const char* name : {"three-pass", "hand-scanner", "read-delay", "read-limit"}) {
            setBool(name, false);
        }
        setNumber("ppl-loss", 0);
        // The resolution starts at 50 dpi, which the frame sizes in the resize test assume.
        write(wia::kPropXResolution, 50);
        write(wia::kPropYResolution, 50);
    }

    wia::internal::SaneDeviceManager manager;
    std::unique_ptr<wia::Device> device;
    wia::ItemRef image;

    wia::DeviceOptions& options() { return device->options(); }
    void setString(const char* name, const QByteArray& value) {
        ASSERT_TRUE(options().setString(options().find(name), value)) << name;
    }
    void setBool(const char* name, bool value) {
        ASSERT_TRUE(options().setBoolean(options().find(name), value)) << name;
    }
    void setNumber(const char* name, double value) {
        ASSERT_TRUE(options().setNumber(options().find(name), value)) << name;
    }
    // Source, pages and bed properties are written on the root item with onRoot set; frame,
    // resolution, format and media properties go to the image item.
    bool write(wia::PropId id, const QVariant& value, bool onRoot = false) {
        return device->writeProperty(onRoot ? *device->root() : *image, id, value);
    }
    int read(wia::PropId id, bool onRoot = false) {
        // A property the device cannot read comes back as -1.
        return device->readProperty(onRoot ? *device->root() : *image, id).value_or(-1).toInt();
    }
    // Checks that the transfer's status matches the expected one and that its page count equals
    // the number of pages the recorder decoded.
    QList<QImage> transfer(Recorder& recorder, scan::ScanStatus expected = scan::ScanStatus::Good) {
        const wia::TransferResult result = device->bandedTransfer(*image, {}, recorder);
        EXPECT_EQ(result.status, expected);
        EXPECT_EQ(result.pages, recorder.pages.size());
        return recorder.pages;
    }
    /// A frame of `width` x `height` pixels at the top left.
    void frame(int width, int height) {
        write(wia::kPropXPosition, 0);
        write(wia::kPropYPosition, 0);
        write(wia::kPropXExtent, width);
        write(wia::kPropYExtent, height);
    }
};

TEST_F(WiaSaneLayerTest, DeviceListShowsVendorModelAndSaneName) {
    const std::vector<wia::DeviceInfo> devices = manager.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].ID, QStringLiteral("test:0"));
    EXPECT_EQ(devices[0].Name, QStringLiteral("Noname frontend-tester (test:0)"));
    EXPECT_EQ(devices[1].Name, QStringLiteral("Noname frontend-tester (test:1)"));
    EXPECT_EQ(devices[0].DeviceType >> 16, 1); // a scanner
    EXPECT_EQ(devices[0].Vendor, QStringLiteral("Noname"));
    EXPECT_EQ(devices[0].PortName, QStringLiteral("test"));
}

TEST_F(WiaSaneLayerTest, DevicePropertiesComeFromTheOptions) {
    // The bed is 356 mm, and 356 / 25.4 is 14.0157 inches, which truncates to 14015 thousandths.
    EXPECT_EQ(read(wia::kPropBedWidth, true), 14015); // 356 mm in thousandths of an inch
    EXPECT_EQ(read(wia::kPropBedHeight, true), 14015);
    EXPECT_EQ(read(wia::kPropDocumentHandlingCapabilities, true), wia::kFeeder | wia::kFlatbed);
    // Feeder plus auto-advance maps to the "Automatic Document Feeder" source, and reading the
    // property back gives the same bits.
    EXPECT_TRUE(write(wia::kPropDocumentHandlingSelect, wia::kFeeder | wia::kAutoAdvance, true));
    EXPECT_EQ(*options().string(options().find("source")), QByteArray("Automatic Document Feeder"));
    EXPECT_EQ(read(wia::kPropDocumentHandlingSelect, true), wia::kFeeder | wia::kAutoAdvance);
    // There is no duplex source: the device keeps its value.
    EXPECT_FALSE(write(wia::kPropDocumentHandlingSelect, wia::kFeeder | wia::kDuplex, true));
    EXPECT_EQ(read(wia::kPropDocumentHandlingSelect, true), wia::kFeeder | wia::kAutoAdvance);
    EXPECT_TRUE(write(wia::kPropDocumentHandlingSelect, wia::kFlatbed, true));
    EXPECT_EQ(*options().string(options().find("source")), QByteArray("Flatbed"));
    // The device name cannot be written.
    EXPECT_FALSE(write(wia::kPropDeviceName, QStringLiteral("renamed"), true));
}

TEST_F(WiaSaneLayerTest, FrameKeepsItsSizeWhenTheResolutionChanges) {
    // The frame is 100 x 50 pixels at 50 dpi, which doubles to 200 x 100 at 100 dpi.
    frame(100, 50); // at 50 dpi: 2 x 1 inches
    write(wia::kPropXResolution, 100);
    write(wia::kPropYResolution, 100);
    EXPECT_EQ(read(wia::kPropXExtent), 200);
    EXPECT_EQ(read(wia::kPropYExtent), 100);
    // Extents beyond the bed are clipped, negative ones become one pixel.
    EXPECT_TRUE(write(wia::kPropXExtent, 100000));
    // The 14.0157-inch bed at 100 dpi is 1401.57 pixels, which gives 1401.
    EXPECT_EQ(read(wia::kPropXExtent), 1401);
    EXPECT_TRUE(write(wia::kPropYExtent, -20));
    EXPECT_EQ(read(wia::kPropYExtent), 1);
}

// Three pages from the feeder in multi-page callback mode. The message list shows one header, then
// a Data and a NewPage for each page, then Termination. Colour mode at depth 8 gives RGB888 pages.
TEST_F(WiaSaneLayerTest, FeederTransferSendsHeaderPagesAndTermination) {
    frame(60, 40);
    write(wia::kPropDocumentHandlingSelect, wia::kFeeder, true);
    write(wia::kPropPages, 3, true);
    ASSERT_TRUE(write(wia::kPropMediaType, wia::kMediaMultiPageCallback));
    Recorder recorder;
    const QList<QImage> pages = transfer(recorder);
    using M = wia::CallbackMessage;
    EXPECT_EQ(recorder.messages, (QList<M>{M::DataHeader, M::Data, M::NewPage, M::Data, M::NewPage,
                                           M::Data, M::NewPage, M::Termination}));
    EXPECT_EQ(recorder.header.format, wia::format::kMemoryBmp);
    EXPECT_EQ(recorder.header.pageCount, 3);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[2].size(), QSize(60, 40));
    EXPECT_EQ(pages[2].format(), QImage::Format_RGB888);
}

// With the single-page media type, one page comes from the feeder even though the page count is
// set to 0.
TEST_F(WiaSaneLayerTest, SinglePageMediaTypeTakesOneSheetFromTheFeeder) {
    frame(60, 40);
    write(wia::kPropDocumentHandlingSelect, wia::kFeeder, true);
    write(wia::kPropPages, 0, true);
    write(wia::kPropMediaType, wia::kMediaCallback);
    Recorder recorder;
    EXPECT_EQ(transfer(recorder).size(), 1);
}

// Cancels on the second band of a 400 x 400 frame. No page is completed, so the result counts
// none, yet Termination is still sent last.
TEST_F(WiaSaneLayerTest, CancelInsideAPageStopsTheTransfer) {
    write(wia::kPropDocumentHandlingSelect, wia::kFlatbed, true);
    frame(400, 400); // several bands
    Recorder recorder;
    recorder.cancelAfterBands = 2;
    const wia::TransferResult result = device->bandedTransfer(*image, {}, recorder);
    EXPECT_EQ(result.status, scan::ScanStatus::Cancelled);
    EXPECT_EQ(result.pages, 0);
    EXPECT_EQ(recorder.messages.last(), wia::CallbackMessage::Termination);
}

// BMP is accepted as a format and JPEG is refused. The BMP header format makes the recorder decode
// each page with a file header.
TEST_F(WiaSaneLayerTest, BitmapFormatCarriesAFileHeader) {
    frame(30, 20);
    ASSERT_TRUE(write(wia::kPropFormat, wia::format::kBmp.toString(QUuid::WithBraces)));
    EXPECT_FALSE(write(wia::kPropFormat, wia::format::kJpeg.toString(QUuid::WithBraces)));
    Recorder recorder;
    const QList<QImage> pages = transfer(recorder);
    EXPECT_EQ(recorder.header.format, wia::format::kBmp);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].size(), QSize(30, 20));
}

/// Backend settings that change how the data arrives, and the page they must give:
/// the same picture as a plain 8-bit scan.
struct LayoutCase {
    const char* name;
    const char* mode;
    // For a number option, value is written to it; for a boolean option, value is ignored.
    const char* option; ///< a boolean option switched on, or a number option with value
    double value;
    // The QImage format the page must decode to.
    QImage::Format format;
};
class WiaDataLayoutTest : public WiaSaneLayerTest,
                          public ::testing::WithParamInterface<LayoutCase> {};

// First scans a 77 x 33 reference frame, then switches on the case's option and scans the same
// frame again.
TEST_P(WiaDataLayoutTest, GivesTheSamePageAsAPlainScan) {
    const LayoutCase& c = GetParam();
    setString("mode", c.mode);
    setNumber("depth", 8);
    frame(77, 33);
    Recorder plain;
    const QList<QImage> reference = transfer(plain);
    ASSERT_EQ(reference.size(), 1);

    const int option = options().find(c.option);
    const wia::DeviceOption* d = options().option(option);
    ASSERT_TRUE(d) << c.option;
    if (d->type == wia::OptionType::Bool) {
        setBool(c.option, true);
    } else {
        setNumber(c.option, c.value);
    }
    Recorder odd;
    const QList<QImage> pages = transfer(odd);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].format(), c.format);
    // The page must have the case's format. Pixels are compared only when neither the height nor
    // the depth differs from the plain scan; at depth 16 only the size is compared.
    if (std::string(c.option) == "hand-scanner") {
        // Height unknown until the end; the width is fixed by the backend.
        EXPECT_GT(pages[0].height(), 0);
    } else if (std::string(c.option) == "depth") {
        EXPECT_EQ(pages[0].size(), reference[0].size());
    } else {
        EXPECT_EQ(pages[0], reference[0]);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Layouts, WiaDataLayoutTest,
    ::testing::Values(LayoutCase{"ThreePass", "Color", "three-pass", 0, QImage::Format_RGB888},
                      LayoutCase{"ShortReads", "Color", "read-limit", 0, QImage::Format_RGB888},
                      LayoutCase{"HandScanner", "Gray", "hand-scanner", 0,
                                 QImage::Format_Grayscale8},
                      LayoutCase{"SixteenBitGrey", "Gray", "depth", 16, QImage::Format_Grayscale8},
                      LayoutCase{"SixteenBitColour", "Color", "depth", 16, QImage::Format_RGB888}),
    [](const auto& info) { return info.param.name; });

// With ppl-loss set to 7, each line carries 7 pixels that are not part of the picture, so a
// 77-wide frame yields pages 70 pixels wide.
TEST_F(WiaSaneLayerTest, StrideWiderThanThePixelsIsDropped) {
    setString("mode", "Gray");
    setNumber("depth", 8);
    setNumber("ppl-loss", 7);
    frame(77, 33);
    Recorder recorder;
    const QList<QImage> pages = transfer(recorder);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].width(), 77 - 7);
    EXPECT_EQ(pages[0].height(), 33);
}

} // namespace
