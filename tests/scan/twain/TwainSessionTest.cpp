// The TWAIN session against the simulated DSM, loaded as a DSM (FOLIONIX_TWAIN_DSM
// names it): every case is a script and what the session must make of it. After each
// case the journal shows no sequence error, no outstanding allocation and the DSM
// closed.

#include "TwainTestSupport.h"

#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "scan/TIETwainParams.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <future>
#include <thread>

using namespace twain;
using namespace twaintest;
using twainsim::Picture;

namespace {

// These three constants must match the width_mm, height_mm and resolution that script() writes,
// because expected() rebuilds the reference page from them and not from the script; cases at
// another resolution build their own geometry or use pixelsFor instead.
constexpr double kWidthMm = 40;
constexpr double kHeightMm = 30;
constexpr double kDpi = 100;

/// A small flatbed or feeder source; `extra` lines are added to its section.
std::string script(const std::string& name, const std::string& extra) {
    // The section header in brackets names the source, and `extra` goes after the fixed keys.
    // Concatenating two script() results therefore yields two sources, and a case that passes
    // user_delay_ms again in `extra` relies on the later line winning in the simulator.
    return "[" + name + "]\nwidth_mm = 40\nheight_mm = 30\nresolution = 100\n" +
           "resolutions = 75,100,150,200,300\nmessage_delay_ms = 5\nuser_delay_ms = 20\n" + extra +
           "\n";
}

/// The scan panel's values as the session receives them.
struct Panel {
    // Cases brace-initialise Panel by position, so {TWPT_BW, kDpi, true, false, true} means pixel
    // type, dpi, feeder, duplex, dialog. Reordering these fields would silently change every case,
    // and omitted trailing fields keep these defaults.
    TW_UINT16 pixelType = TWPT_RGB;
    double dpi = kDpi;
    bool feeder = false;
    bool duplex = false;
    bool dialog = false;
};

// Copies a Panel into the capabilities the session negotiates, the way the scan panel would, so
// each case states only what differs from a plain single-page scan.
void applyPanel(scan::TIETwainParams& params, const Panel& panel) {
    scan::TIETWSourceCaps& caps = params.Capabilities();
    caps.PixelType.setCurrentValue(panel.pixelType);
    // The bit depth follows the pixel type: BW gives 1, GRAY gives 8, and any other type, RGB
    // included, gives 24. This keeps the pair consistent without each case setting both.
    caps.BitDepth.setCurrentValue(panel.pixelType == TWPT_BW     ? 1
                                  : panel.pixelType == TWPT_GRAY ? 8
                                                                 : 24);
    caps.XResolution.setCurrentValue(panel.dpi);
    caps.YResolution.setCurrentValue(panel.dpi);
    // Both the feeder and automatic feeding follow the single panel switch, so a feeder case
    // always asks for both.
    caps.FeederEnabled = panel.feeder;
    caps.AutoFeed = panel.feeder;
    caps.DuplexEnabled = panel.duplex;
    params.VisibleDialog = panel.dialog;
    params.AcceptedImages = -2;
}

// Holds one page as it came through onPage, with the resolution the session reported beside the
// image; cases compare dpiX and dpiY with what the source was told or configured.
struct Page {
    QImage image;
    int dpiX = 0;
    int dpiY = 0;
};

// The journal is parsed from the simulator's text after the acquisition and covers only that
// acquisition, because acquire() clears it first.
struct Outcome {
    bool result = false;
    std::vector<Page> pages;
    QByteArray error;
    std::vector<JournalLine> journal;
};

class TwainSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator is a process-wide singleton (see sim below), so the journal is cleared per
        // case to keep one case's calls out of the next case's checks.
        sim.clearJournal();
        scan::twainGlobals().TwainLoopTimeOut = 0;
    }

    void TearDown() override {
        // The journal read here is the one since the last acquire(), which clears it. Calls made
        // while use() filled the source list only reach this check in a case that never acquires
        // through acquire().
        const std::string journal = sim.journal();
        EXPECT_EQ(journal.find("SEQERROR"), std::string::npos) << journal;
        EXPECT_EQ(sim.outstandingAllocations(), 0) << journal;
        EXPECT_EQ(sim.dsmState(), 2) << "the DSM is closed";
        // A session that left its inside-TWAIN flag set would make every later acquisition look
        // re-entrant, so each case checks that the flag is back to false.
        EXPECT_FALSE(scan::twainGlobals().IsInsideTwain);
    }

    /// Loads `text` and selects the source named `name`.
    void use(scan::TIETwainParams& params, const std::string& text, const char* name) {
        // ASSERT_* in a void helper returns only from use(), not from the test, so a failed load
        // or selection is followed by further failures in the calling case.
        ASSERT_TRUE(sim.loadScript(text));
        params.FillSourceList();
        // A negative index means the name is not in the list just filled from the loaded script.
        const int index = params.SourceNameToIndex(name);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(params.setSelectedSource(index));
    }

    // Runs one acquisition and gathers what it produced. afterPage gets the running page count
    // after the page is stored, so it receives 1 for the first page; this lets a case act between
    // sheets, such as requesting a stop.
    Outcome acquire(scan::TIETwainParams& params,
                    const std::function<void(int pages)>& afterPage = {}) {
        Outcome out;
        scan::TwainAcquireIo io;
        // The session reads the fixture's atomic flag through this pointer. A callback or another
        // thread can set it during IETW_Acquire, and gtest builds a fresh fixture per case, so it
        // starts false each time.
        io.aborting = &aborting;
        io.onPage = [&](const QImage& image, int dpiX, int dpiY) {
            out.pages.push_back({image, dpiX, dpiY});
            if (afterPage) {
                afterPage(int(out.pages.size()));
            }
        };
        sim.clearJournal();
        out.result = scan::IETW_Acquire(params, io);
        // LastErrorStr is read after the call returns, so it holds the error of this acquisition;
        // the cancel cases expect it to stay empty.
        out.error = params.LastErrorStr;
        out.journal = parseJournal(sim.journal());
        return out;
    }

    Simulator& sim = Simulator::get();
    std::atomic<bool> aborting{false};
};

// Reports whether the parsed journal holds at least one call with this argument and message.
bool hasCall(const std::vector<JournalLine>& journal, const std::string& argument,
             const std::string& message) {
    return !calls(journal, argument, message).empty();
}

// Builds the reference page for a sheet at the fixed 40 x 30 mm and 100 dpi. sheet counts from 1
// and back selects the reverse side; a duplex case passes i / 2 + 1 and i % 2 == 1 to walk front,
// back, front.
QImage expected(Picture picture, TW_UINT16 pixelType, int sheet = 1, bool back = false) {
    return expectedPage(sheetGeometry(picture, kWidthMm, kHeightMm, kDpi, sheet, back), pixelType);
}

// ---- Enabling --------------------------------------------------------------------

TEST_F(TwainSessionTest, ASourceThatCannotHideItsInterfaceShowsIt) {
    scan::TIETwainParams params;
    // ui_controllable = no describes a source that cannot scan with its interface hidden, while
    // the panel asks for no dialog (last field false).
    use(params, script("Sim", "ui_controllable = no\npicture = grid"), "Sim");
    applyPanel(params, {TWPT_GRAY, kDpi, false, false, false});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    // Exactly one enable is expected, and its showui must be 1 even though the panel asked for
    // none, so the session must enable with the interface shown instead of failing or retrying.
    const auto enables = calls(out.journal, "DAT_USERINTERFACE", "MSG_ENABLEDS");
    ASSERT_EQ(enables.size(), 1u);
    EXPECT_EQ(enables[0].value("showui"), "1");
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_TRUE(samePixels(out.pages[0].image, expected(Picture::Grid, TWPT_GRAY)));
    EXPECT_EQ(out.pages[0].dpiX, 100);
}

// messages is appended as the value of the script's messages key; each value is one way the source
// signals the session.
struct MessageCase {
    const char* name;
    const char* messages;
};

class TwainMessageTest : public TwainSessionTest,
                         public ::testing::WithParamInterface<MessageCase> {};

// Two sheets from the feeder check that the session goes on after the first transfer under each
// signalling style. The case compares the second page so that a session stalling after one page
// fails too.
TEST_P(TwainMessageTest, PagesArriveWithoutDeadlock) {
    scan::TIETwainParams params;
    use(params,
        script("Sim",
               std::string("sheets = 2\npicture = numbered\nmessages = ") + GetParam().messages),
        "Sim");
    applyPanel(params, {TWPT_RGB, kDpi, true, false, false});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 2u);
    EXPECT_TRUE(samePixels(out.pages[1].image, expected(Picture::Numbered, TWPT_RGB, 2)));
}

// The last argument gives each instance a readable name from the case's name field instead of its
// index.
INSTANTIATE_TEST_SUITE_P(Callback, TwainMessageTest,
                         ::testing::Values(MessageCase{"InsideEnableDs", "inline"},
                                           MessageCase{"FromAnotherThread", "thread"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Negotiation -----------------------------------------------------------------

struct ResolutionCase {
    // sent says whether the session must issue MSG_SET for both resolutions; it is derived from
    // whether dpi differs from the script's current resolution of 100.
    const char* name;
    double dpi;
    bool sent;
};

class TwainResolutionTest : public TwainSessionTest,
                            public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(TwainResolutionTest, OnlyAChangedResolutionIsSentAsOneValue) {
    scan::TIETwainParams params;
    use(params, script("Sim", "picture = white"), "Sim");
    applyPanel(params, {TWPT_GRAY, GetParam().dpi});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    // Counts resolution sets across X and Y. With dpi 150 the case needs two, each a single FIX32
    // value of 150; with dpi 100, equal to the current value, it needs none, so the inner checks
    // run only for the changed case.
    int sets = 0;
    for (const JournalLine& line : calls(out.journal, "DAT_CAPABILITY", "MSG_SET")) {
        if (line.value("cap") == "ICAP_XRESOLUTION" || line.value("cap") == "ICAP_YRESOLUTION") {
            ++sets;
            EXPECT_EQ(line.value("con"), "TWON_ONEVALUE");
            EXPECT_EQ(line.value("type"), "TWTY_FIX32");
            EXPECT_EQ(line.value("values"), "150");
        }
    }
    EXPECT_EQ(sets, GetParam().sent ? 2 : 0);
    ASSERT_EQ(out.pages.size(), 1u);
    // Whether or not anything was sent, the page must report the panel's resolution, 100 or 150.
    EXPECT_EQ(out.pages[0].dpiX, int(GetParam().dpi));
}

INSTANTIATE_TEST_SUITE_P(Values, TwainResolutionTest,
                         ::testing::Values(ResolutionCase{"EqualToCurrent", 100, false},
                                           ResolutionCase{"Different", 150, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// items, current and rangeMax are what the session must read back for the source's resolution when
// it offers it in that container; a range leaves items empty and fills RangeMax, and an array
// leaves current at 0.
struct ResolutionContainerCase {
    const char* name;
    const char* container;
    std::vector<double> items;
    double current;
    double rangeMax;
};

class TwainResolutionContainerTest : public TwainSessionTest,
                                     public ::testing::WithParamInterface<ResolutionContainerCase> {
};

TEST_P(TwainResolutionContainerTest, IsReadInTheSourcesContainerAndAChangeIsAccepted) {
    const ResolutionContainerCase& c = GetParam();
    scan::TIETwainParams params;
    use(params,
        script("Sim", std::string("picture = white\nresolution_container = ") + c.container),
        "Sim");
    // The cache is filled by the time use() has selected the source, before any acquisition, so
    // this checks negotiation of the read alone.
    const scan::TIEDoubleList& read = params.CapabilitiesCache().XResolution;
    EXPECT_EQ(std::vector<double>(read.Items.begin(), read.Items.end()), c.items);
    // The doubles are compared exactly: 100 and 1200 must survive the FIX32 read without rounding.
    EXPECT_EQ(read.CurrentValue, c.current);
    EXPECT_EQ(read.RangeMax, c.rangeMax);
    // Whatever the container, asking for 150 must be accepted: the page width is pixelsFor(40 mm,
    // 150) and the reported dpi is 150.
    applyPanel(params, {TWPT_GRAY, 150});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_EQ(out.pages[0].image.width(), twainsim::pixelsFor(kWidthMm, 150));
    EXPECT_EQ(out.pages[0].dpiX, 150);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, TwainResolutionContainerTest,
    ::testing::Values(ResolutionContainerCase{"OneValue", "onevalue", {100}, 100, 0},
                      ResolutionContainerCase{
                          "Enumeration", "enumeration", {75, 100, 150, 200, 300}, 100, 0},
                      ResolutionContainerCase{"Range", "range", {}, 100, 1200},
                      ResolutionContainerCase{"Array", "array", {75, 100, 150, 200, 300}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwainSessionTest, UnequalResolutionsReachThePage) {
    scan::TIETwainParams params;
    // x_resolution and y_resolution make the source deliver 100 by 200 dpi.
    use(params, script("Sim", "picture = grid\nx_resolution = 100\ny_resolution = 200"), "Sim");
    // The pixel type and depth are set by hand instead of through applyPanel so that no resolution
    // is requested and the source's unequal pair stays in force.
    params.Capabilities().PixelType.setCurrentValue(TWPT_GRAY);
    params.Capabilities().BitDepth.setCurrentValue(8);
    params.VisibleDialog = false;
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_EQ(out.pages[0].dpiX, 100);
    EXPECT_EQ(out.pages[0].dpiY, 200);
    // The reference starts from the 100 dpi sheet and then takes the vertical resolution and
    // height at 200 dpi, since expected() only knows the equal 100 dpi case.
    twainsim::PageGeometry geometry = sheetGeometry(Picture::Grid, kWidthMm, kHeightMm, 100);
    geometry.yResolution = 200;
    geometry.height = twainsim::pixelsFor(kHeightMm, 200);
    EXPECT_TRUE(samePixels(out.pages[0].image, expectedPage(geometry, TWPT_GRAY)));
}

class TwainOrderTest : public TwainSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwainOrderTest, CapabilitiesAreSentInTheSessionsOrder) {
    // The parameter decides whether the acquisition frame is enabled; the frame values are set
    // either way, so only the flag decides whether a layout is sent.
    const bool frame = GetParam();
    scan::TIETwainParams params;
    use(params, script("Sim", "sheets = 1\nduplex = yes\npicture = white"), "Sim");
    applyPanel(params, {TWPT_BW, 150, true, true, false});
    scan::TIETWSourceCaps& caps = params.Capabilities();
    // Contrast, AutoScan, the standard size and duplex are set here so that every capability in
    // the expected list has a changed value to send.
    caps.Contrast.setCurrentValue(200);
    caps.AcquireFrameEnabled = frame;
    caps.AcquireFrame = {0.1, 0.1, 1.0, 1.0};
    params.AutoScan = true;
    params.StandardSize.setCurrentValue(TWSS_A4);
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    const std::vector<std::string> expectedOrder{
        "ICAP_PIXELTYPE",   "ICAP_BITDEPTH",     "ICAP_CONTRAST",       "ICAP_FILTER",
        "ICAP_PIXELFLAVOR", "ICAP_COMPRESSION",  "ICAP_XRESOLUTION",    "ICAP_YRESOLUTION",
        "ICAP_XFERMECH",    "CAP_FEEDERENABLED", "CAP_AUTOFEED",        "ICAP_HIGHLIGHT",
        "ICAP_SHADOW",      "CAP_AUTOSCAN",      "ICAP_SUPPORTEDSIZES", "CAP_INDICATORS",
        "CAP_DUPLEXENABLED"};
    // The sets must come in exactly this sequence; a new or reordered capability in the session
    // changes this list.
    EXPECT_EQ(capabilitiesSet(out.journal), expectedOrder);
    // Every set follows a get of the same capability.
    std::string lastCapability;
    // lastCapability holds the most recent get, so a set without a preceding get of the same
    // capability, or after a get of another one, fails here.
    for (const JournalLine& line : out.journal) {
        if (line.isCall("DAT_CAPABILITY", "MSG_SET")) {
            EXPECT_EQ(line.value("cap"), lastCapability);
        } else if (line.isCall("DAT_CAPABILITY", "MSG_GET")) {
            lastCapability = line.value("cap");
        }
    }
    const auto layouts = calls(out.journal, "DAT_IMAGELAYOUT", "MSG_SET");
    // The layout is set only when the frame is checked, and then exactly once.
    ASSERT_EQ(layouts.size(), frame ? 1u : 0u);
    if (frame) {
        // 0.1 travels as the FIX32 6554 / 65536 = 0.1000061035, and the journal prints that value;
        // the frame's right and bottom of 1 are exact.
        EXPECT_EQ(layouts[0].value("frame"), "0.1000061035,0.1000061035,1,1");
        // One sheet with the source's duplex on gives two pages, front and back.
        ASSERT_EQ(out.pages.size(), 2u) << "one sheet, both sides";
        // 150 dpi over the 0.9 inches between the edges (0.1 as FIX32 is 6554 / 65536).
        EXPECT_EQ(out.pages[0].image.size(), QSize(134, 134));
    }
}

INSTANTIATE_TEST_SUITE_P(Frame, TwainOrderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Checked" : "Unchecked"; });

class TwainDuplexTest : public TwainSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwainDuplexTest, DuplexIsNeverSentToASourceWithout) {
    scan::TIETwainParams params;
    // The source has no duplex, and the parameter turns the panel's duplex box on or off.
    use(params, script("Sim", "sheets = 2\nduplex = no\npicture = white"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi, true, GetParam()});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    // In neither case may CAP_DUPLEXENABLED appear among the sets; two sheets give two pages, so
    // no back sides are produced either.
    for (const std::string& cap : capabilitiesSet(out.journal)) {
        EXPECT_NE(cap, "CAP_DUPLEXENABLED");
    }
    EXPECT_EQ(out.pages.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Box, TwainDuplexTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// ---- Transfers -------------------------------------------------------------------

struct NativeCase {
    const char* name;
    const char* extra;
    // asked is the pixel type the panel requests and delivered the type the page must have; they
    // differ only where the source refuses to change its pixel type.
    TW_UINT16 asked;
    TW_UINT16 delivered;
};

class TwainNativeTest : public TwainSessionTest,
                        public ::testing::WithParamInterface<NativeCase> {};

TEST_P(TwainNativeTest, IsServedByNativeTransfers) {
    scan::TIETwainParams params;
    use(params, script("Sim", std::string("picture = grid\n") + GetParam().extra), "Sim");
    applyPanel(params, {GetParam().asked, kDpi});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    // With no memory transfer offered, the session must use native transfers and never ask for
    // memory strips.
    EXPECT_TRUE(hasCall(out.journal, "DAT_IMAGENATIVEXFER", "MSG_GET"));
    EXPECT_FALSE(hasCall(out.journal, "DAT_IMAGEMEMXFER", "MSG_GET"));
    ASSERT_EQ(out.pages.size(), 1u);
    // In the refused case the grid comes back as RGB, the source's own type, and the reference is
    // built in that type.
    EXPECT_TRUE(samePixels(out.pages[0].image, expected(Picture::Grid, GetParam().delivered)));
    EXPECT_EQ(out.pages[0].dpiY, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TwainNativeTest,
    ::testing::Values(
        NativeCase{"NoMemoryTransfer", "mechanisms = native,file", TWPT_GRAY, TWPT_GRAY},
        NativeCase{"NoMemoryTransferDib", "mechanisms = native\nnative = dib", TWPT_BW, TWPT_BW},
        NativeCase{"PixelTypeRefused", "refuse_pixel_type = yes", TWPT_GRAY, TWPT_RGB}),
    [](const auto& info) { return std::string(info.param.name); });

struct VanillaCase {
    const char* name;
    const char* mechanisms;
    const char* transfer;
};

class TwainVanillaTest : public TwainSessionTest,
                         public ::testing::WithParamInterface<VanillaCase> {};

TEST_P(TwainVanillaTest, TheGridsBlackSquaresAreBlack) {
    scan::TIETwainParams params;
    use(params,
        script("Sim", std::string("flavor = vanilla\npicture = grid\nmechanisms = ") +
                          GetParam().mechanisms),
        "Sim");
    applyPanel(params, {TWPT_BW, kDpi});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    // The transfer field names the triplet the journal must show for this mechanism: memory strips
    // in one case, a native image in the other.
    EXPECT_TRUE(hasCall(out.journal, GetParam().transfer, "MSG_GET"));
    ASSERT_EQ(out.pages.size(), 1u);
    const QImage& page = out.pages[0].image;
    // The format is asserted before the sample pixels are read, since the pixel checks and the
    // comparison assume one bit per pixel.
    ASSERT_EQ(page.format(), QImage::Format_Mono);
    // 5 mm in: the top-left square, black; 15 mm in: the white one beside it.
    EXPECT_EQ(page.pixel(20, 20), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(59, 20), qRgb(255, 255, 255));
    EXPECT_TRUE(samePixels(page, expected(Picture::Grid, TWPT_BW)));
}

INSTANTIATE_TEST_SUITE_P(Transfers, TwainVanillaTest,
                         ::testing::Values(VanillaCase{"Memory", "native,memory",
                                                       "DAT_IMAGEMEMXFER"},
                                           VanillaCase{"Native", "native", "DAT_IMAGENATIVEXFER"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwainSessionTest, AFeederWithDuplexDeliversFrontAndBackInOrder) {
    scan::TIETwainParams params;
    // Three sheets with duplex give six pages.
    use(params, script("Sim", "sheets = 3\nduplex = yes\npicture = numbered"), "Sim");
    applyPanel(params, {TWPT_RGB, kDpi, true, true});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 6u);
    // Page i comes from sheet i / 2 + 1 and is a back side when i is odd; for example i = 3 is the
    // back of sheet 2 and i = 4 the front of sheet 3.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(samePixels(out.pages[size_t(i)].image,
                               expected(Picture::Numbered, TWPT_RGB, i / 2 + 1, i % 2 == 1)))
            << "page " << i + 1;
    }
}

struct SizeCase {
    const char* name;
    const char* extra;
    // rows is the height the page must end with; the full sheet is pixelsFor(30 mm, 100) = 118
    // rows.
    int rows;
};

class TwainStripSizeTest : public TwainSessionTest,
                           public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TwainStripSizeTest, PageTakesTheSizeTheStripsGive) {
    scan::TIETwainParams params;
    // strip_rows = 7 gives strips that do not divide 118 evenly, so the last strip is short.
    use(params, script("Sim", std::string("picture = grid\nstrip_rows = 7\n") + GetParam().extra),
        "Sim");
    applyPanel(params, {TWPT_GRAY, kDpi});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 1u);
    const QImage whole = expected(Picture::Grid, TWPT_GRAY);
    // The page must equal the top `rows` rows of the full grid: 59 when the source stops halfway
    // with partial strips, and all 118 when the size is unknown until the last strip.
    EXPECT_TRUE(samePixels(out.pages[0].image, whole.copy(0, 0, whole.width(), GetParam().rows)));
}

INSTANTIATE_TEST_SUITE_P(
    Strips, TwainStripSizeTest,
    ::testing::Values(SizeCase{"PartialStripsAreCropped", "strips = partial", 118 / 2},
                      SizeCase{"SizeUnknownUntilTheEnd", "size = unknown", 118}),
    [](const auto& info) { return std::string(info.param.name); });

struct BufferCase {
    const char* name;
    // badBuffer is how often the source refuses the session's buffer: only the first time, or
    // every time.
    const char* badBuffer;
    bool result;
    std::size_t pages;
};

class TwainBufferTest : public TwainSessionTest,
                        public ::testing::WithParamInterface<BufferCase> {};

TEST_P(TwainBufferTest, ARefusedBufferIsReplacedOnce) {
    scan::TIETwainParams params;
    use(params,
        script("Sim", std::string("picture = grid\npreferred_buffer = 4096\nbad_buffer = ") +
                          GetParam().badBuffer),
        "Sim");
    applyPanel(params, {TWPT_GRAY, kDpi});
    const Outcome out = acquire(params);
    EXPECT_EQ(out.result, GetParam().result);
    ASSERT_EQ(out.pages.size(), GetParam().pages);
    const auto strips = calls(out.journal, "DAT_IMAGEMEMXFER", "MSG_GET");
    // The first strip request uses 1048576 bytes and the second the source's preferred 4096, so at
    // least two requests must appear in both cases.
    ASSERT_GE(strips.size(), 2u);
    EXPECT_EQ(strips[0].value("length"), "1048576");
    EXPECT_EQ(strips[1].value("length"), "4096");
    if (GetParam().result) {
        EXPECT_TRUE(samePixels(out.pages[0].image, expected(Picture::Grid, TWPT_GRAY)));
    } else {
        // When the source also refuses the replacement, the session must stop after those two
        // requests and report the range error instead of trying again.
        EXPECT_EQ(strips.size(), 2u) << "replaced once, not again";
        EXPECT_EQ(out.error, QByteArray("Data parameter out of supported range."));
    }
}

INSTANTIATE_TEST_SUITE_P(BadValue, TwainBufferTest,
                         ::testing::Values(BufferCase{"FirstBuffer", "first", true, 1},
                                           BufferCase{"EveryBuffer", "every", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    const char* extra;
};

class TwainFaultTest : public TwainSessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TwainFaultTest, AFeederFaultKeepsThePagesAndFails) {
    scan::TIETwainParams params;
    use(params,
        script("Sim", std::string("sheets = 10\npicture = numbered\nfault_after = 4\n") +
                          GetParam().extra),
        "Sim");
    applyPanel(params, {TWPT_BW, kDpi, true});
    const Outcome out = acquire(params);
    // The four pages already delivered are kept, the fourth compared against sheet 4, while the
    // result is false with the feeder error text; pending transfers are reset so the source does
    // not hold the rest of the batch.
    EXPECT_FALSE(out.result);
    ASSERT_EQ(out.pages.size(), 4u);
    EXPECT_TRUE(samePixels(out.pages[3].image, expected(Picture::Numbered, TWPT_BW, 4)));
    EXPECT_EQ(out.error, QByteArray("Transfer failed because of a feeder error"));
    EXPECT_TRUE(hasCall(out.journal, "DAT_PENDINGXFERS", "MSG_RESET"));
}

INSTANTIATE_TEST_SUITE_P(
    Feeder, TwainFaultTest,
    ::testing::Values(FaultCase{"JamMemory", "fault = jam\nmechanisms = native,memory"},
                      FaultCase{"JamNative", "fault = jam\nmechanisms = native"},
                      FaultCase{"DoubleFeedMemory", "fault = double_feed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwainSessionTest, AFeederRunningEmptyAfterPagesEndsTheBatchLikeACancel) {
    scan::TIETwainParams params;
    // fault = no_paper after two sheets models an empty feeder; unlike a jam, this must end the
    // batch as a success with the two pages.
    use(params, script("Sim", "sheets = 10\npicture = white\nfault = no_paper\nfault_after = 2"),
        "Sim");
    applyPanel(params, {TWPT_BW, kDpi, true});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.pages.size(), 2u);
}

struct RefusedSizeCase {
    const char* name;
    const char* size;
    QByteArray error;
};

class TwainRefusedSizeTest : public TwainSessionTest,
                             public ::testing::WithParamInterface<RefusedSizeCase> {};

TEST_P(TwainRefusedSizeTest, EndsTheBatchWithNothingAllocated) {
    scan::TIETwainParams params;
    // size sets what the source announces for the image; zero and huge both make the session
    // refuse the page before asking for any strip.
    use(params, script("Sim", std::string("sheets = 3\nsize = ") + GetParam().size), "Sim");
    applyPanel(params, {TWPT_RGB, kDpi, true});
    const Outcome out = acquire(params);
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.pages.empty());
    EXPECT_FALSE(hasCall(out.journal, "DAT_IMAGEMEMXFER", "MSG_GET"));
    EXPECT_TRUE(hasCall(out.journal, "DAT_PENDINGXFERS", "MSG_RESET"));
    // A zero size gives the range error and a size above the limit the memory error, and in both
    // cases no page and a reset of pending transfers.
    EXPECT_EQ(out.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TwainRefusedSizeTest,
    ::testing::Values(RefusedSizeCase{"Zero", "zero", "Data parameter out of supported range."},
                      RefusedSizeCase{"AboveTheLimit", "huge",
                                      "Not enough memory to complete operation."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The user and the stop request -----------------------------------------------

struct CancelCase {
    const char* name;
    // user is the script's scripted user action in the source's dialog; cancel_after = 3 sets
    // after how many sheets the user cancels.
    const char* user;
    bool result;
    std::size_t pages;
};

class TwainCancelTest : public TwainSessionTest,
                        public ::testing::WithParamInterface<CancelCase> {};

TEST_P(TwainCancelTest, CancelInTheSourcesDialog) {
    scan::TIETwainParams params;
    use(params,
        script("Sim", std::string("sheets = 10\npicture = white\ncancel_after = 3\nuser = ") +
                          GetParam().user),
        "Sim");
    // The dialog is visible here (last field true), because these cancels happen in the source's
    // own interface.
    applyPanel(params, {TWPT_BW, kDpi, true, false, true});
    const Outcome out = acquire(params);
    EXPECT_EQ(out.result, GetParam().result);
    EXPECT_EQ(out.pages.size(), GetParam().pages);
    // A cancel by the user is no error: the text stays empty whether the result is false with no
    // page or true with three pages.
    EXPECT_TRUE(out.error.isEmpty()) << out.error.constData();
}

INSTANTIATE_TEST_SUITE_P(Dialog, TwainCancelTest,
                         ::testing::Values(CancelCase{"BeforeAnySheet", "cancel", false, 0},
                                           CancelCase{"AfterThree", "cancel_after", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwainSessionTest, AbortingEndsTheBatchAfterTheSheetInProgress) {
    scan::TIETwainParams params;
    use(params, script("Sim", "sheets = 10\npicture = white"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi, true});
    // The callback raises the stop flag once the second page is stored; the session must finish
    // that sheet and stop, giving exactly two pages, a true result and a reset of pending
    // transfers.
    const Outcome out = acquire(params, [this](int pages) {
        if (pages == 2) {
            aborting = true;
        }
    });
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.pages.size(), 2u);
    EXPECT_TRUE(hasCall(out.journal, "DAT_PENDINGXFERS", "MSG_RESET"));
}

TEST_F(TwainSessionTest, AbortWhileTheSourceWaitsForItsFirstSheetClosesIt) {
    scan::TIETwainParams params;
    // With messages = never the source never signals a transfer, so the session waits with no
    // message of its own to wake it.
    use(params, script("Sim", "messages = never"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi});
    // The acquisition runs on another thread so that this thread can stop it; the wait on the
    // journal is for MSG_ENABLEDS, which shows the source is enabled and the session is waiting.
    auto run = std::async(std::launch::async, [&] { return acquire(params); });
    ASSERT_TRUE(testing_env::waitFor(
        [&] { return sim.journal().find("MSG_ENABLEDS") != std::string::npos; }, 10000));
    aborting = true;
    // Setting the flag alone would not end the wait while no message arrives, so the session is
    // woken explicitly.
    scan::IETW_WakeAcquisition();
    // The ten-second bound turns a session that never returns into a failure instead of a hung
    // test.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Outcome out = run.get();
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.pages.empty());
    // An abort before any sheet must still disable and close the source, in that order of states,
    // with no page and a false result.
    EXPECT_TRUE(hasCall(out.journal, "DAT_USERINTERFACE", "MSG_DISABLEDS"));
    EXPECT_TRUE(hasCall(out.journal, "DAT_IDENTITY", "MSG_CLOSEDS"));
}

TEST_F(TwainSessionTest, WaitingForTheUserIsReportedAsWaiting) {
    scan::TIETwainParams params;
    // A dialog open for 2300 ms spans at least two whole seconds.
    use(params, script("Sim", "picture = white\nuser_delay_ms = 2300"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi, false, false, true});
    std::atomic<int> signs{0};
    // IETW_Acquire is called directly, without acquire(), so the io carries an onWaiting callback,
    // which acquire() does not set.
    scan::TwainAcquireIo io;
    io.onPage = [](const QImage&, int, int) {};
    io.onWaiting = [&signs] { ++signs; };
    EXPECT_TRUE(scan::IETW_Acquire(params, io));
    EXPECT_GE(signs.load(), 2) << "once a second while the dialog is open";
}

TEST_F(TwainSessionTest, ASecondAcquisitionWhileTheDialogIsOpenReturnsAtOnce) {
    scan::TIETwainParams params;
    // The 400 ms user delay keeps the first dialog open while the second call is made.
    use(params, script("Sim", "picture = grid\nuser_delay_ms = 400"), "Sim");
    applyPanel(params, {TWPT_GRAY, kDpi, false, false, true});
    auto first = std::async(std::launch::async, [&] { return acquire(params); });
    ASSERT_TRUE(testing_env::waitFor(
        [&] { return sim.journal().find("MSG_ENABLEDS") != std::string::npos; }, 10000));
    scan::TwainAcquireIo io;
    // The second call shares the same params and must fail at once instead of waiting or
    // disturbing the first.
    EXPECT_FALSE(scan::IETW_Acquire(params, io));
    // A zero wait must find the first acquisition still running, proving the failed second call
    // did not end it.
    EXPECT_NE(first.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the first goes on";
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Outcome out = first.get();
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.pages.size(), 1u);
}

// ---- Sources, modes, settings ----------------------------------------------------

TEST_F(TwainSessionTest, ASourceNoLongerListedIsNotReplacedByAnother) {
    scan::TIETwainParams params;
    // Both sources are listed when Sim B is selected.
    use(params, script("Sim A", "picture = grid") + script("Sim B", "picture = white"), "Sim B");
    // The reload lists only Sim A, and the session must report the selected source as not found
    // instead of opening whatever now sits at the selected index; no MSG_OPENDS is allowed.
    ASSERT_TRUE(sim.loadScript(script("Sim A", "picture = grid")));
    const Outcome out = acquire(params);
    EXPECT_FALSE(out.result);
    EXPECT_EQ(out.error, QByteArray("Source Manager unable to find the specified Source."));
    EXPECT_FALSE(hasCall(out.journal, "DAT_IDENTITY", "MSG_OPENDS"));
    EXPECT_TRUE(out.pages.empty());
}

TEST_F(TwainSessionTest, CompatibilityModeTransfersAFileOfItsOwn) {
    scan::TIETwainParams params;
    use(params, script("Sim", "picture = grid\nfile_format = bmp"), "Sim");
    applyPanel(params, {TWPT_RGB, kDpi});
    // In compatibility mode the session must have the source write a file instead of handing over
    // memory.
    params.CompatibilityMode = true;
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    bool fileMechanism = false;
    // An ICAP_XFERMECH set to 1, which is TWSX_FILE in the TWAIN standard, must appear among the
    // sets.
    for (const JournalLine& line : calls(out.journal, "DAT_CAPABILITY", "MSG_SET")) {
        fileMechanism =
            fileMechanism || (line.value("cap") == "ICAP_XFERMECH" && line.value("values") == "1");
    }
    EXPECT_TRUE(fileMechanism);
    const auto setups = calls(out.journal, "DAT_SETUPFILEXFER", "MSG_SET");
    ASSERT_EQ(setups.size(), 1u);
    // The journal encodes spaces as %20, so the name is decoded before it is compared with the
    // cache folder path.
    const QString file =
        QString::fromStdString(setups[0].value("file")).replace(QStringLiteral("%20"), " ");
    EXPECT_TRUE(file.startsWith(common::InstanceCacheFolder() + '/')) << file.toStdString();
    // The file lies in the instance's cache folder and is removed once the page has been read from
    // it.
    EXPECT_FALSE(QFile::exists(file)) << "gone afterwards";
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_TRUE(samePixels(out.pages[0].image, expected(Picture::Grid, TWPT_RGB)));
}

TEST_F(TwainSessionTest, SettingsOnlyKeepsTheSourcesDataForTheNextOpen) {
    scan::TIETwainParams params;
    use(params, script("Sim", "picture = white"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi, false, false, true});
    // Settings-only opens the source's interface without scanning; the data the source returns
    // must end up in SourceSettings.
    params.ShowSettingsOnly = true;
    const Outcome settings = acquire(params);
    EXPECT_TRUE(settings.result);
    EXPECT_TRUE(hasCall(settings.journal, "DAT_USERINTERFACE", "MSG_ENABLEDSUIONLY"));
    EXPECT_TRUE(settings.pages.empty());
    EXPECT_EQ(params.SourceSettings, QByteArray("twainsim-settings:Sim"));

    // The same params then scan without a dialog, and the kept data must be sent to the source
    // exactly once before the scan.
    params.ShowSettingsOnly = false;
    params.VisibleDialog = false;
    const Outcome scan = acquire(params);
    EXPECT_TRUE(scan.result);
    const auto sent = calls(scan.journal, "DAT_CUSTOMDSDATA", "MSG_SET");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("data"), "twainsim-settings:Sim");
}

TEST_F(TwainSessionTest, ADriverThatChangesTheFloatingPointEnvironmentChangesNothingOfOurs) {
    // Round-to-nearest is set first so that a rounding mode left behind by the driver would be
    // detectable.
    std::fesetround(FE_TONEAREST);
    scan::TIETwainParams params;
    use(params, script("Sim", "picture = white\nfloating_point = clobber"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi});
    const Outcome out = acquire(params);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // fegetexcept, a GNU extension, returns the enabled floating-point traps; none may remain
    // after the driver has changed them.
    EXPECT_EQ(fegetexcept(), 0);
    // volatile keeps 1.0 / zero from being folded at compile time, so the division runs under the
    // current environment and must give infinity.
    volatile double zero = 0;
    EXPECT_TRUE(std::isinf(1.0 / zero)) << "no trap";
}

TEST_F(TwainSessionTest, TheStateCrossesToACopyThatScansAsTheOriginalWould) {
    scan::TIETwainParams original;
    use(original, script("Sim A", "picture = white") + script("Sim B", "picture = grid"), "Sim B");
    applyPanel(original, {TWPT_GRAY, 150});
    // The settings and the A4 size are set so that both must cross with the state.
    original.SourceSettings = "settings";
    original.StandardSize.setCurrentValue(TWSS_A4);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The stream is scoped so that it is done with the bytes before they are read back.
        original.writeState(out);
    }
    // The copy is never given use(): it must find Sim B, still loaded by the simulator, from the
    // state alone.
    scan::TIETwainParams copy;
    QDataStream in(bytes);
    ASSERT_TRUE(copy.readState(in));
    EXPECT_EQ(copy.SourceCount(), 2);
    EXPECT_EQ(copy.SelectedSource(), 1);
    EXPECT_TRUE(copy.SourceListValid());
    EXPECT_TRUE(copy.CapabilitiesValid());
    EXPECT_EQ(copy.SourceSettings, QByteArray("settings"));
    EXPECT_EQ(copy.StandardSize.Changed, original.StandardSize.Changed);
    const scan::TIETWSourceCaps& caps = copy.CapabilitiesCache();
    EXPECT_EQ(caps.XResolution.CurrentValue, 150);
    // The copy must keep both the value and the change mark, so that the 150 dpi is sent as a
    // change at the next scan.
    EXPECT_EQ(caps.XResolution.Changed, scan::TIEDoubleList::kCurrentChanged);
    EXPECT_EQ(caps.XResolution.Items, original.CapabilitiesCache().XResolution.Items);
    EXPECT_EQ(caps.PixelType.CurrentValue, TWPT_GRAY);
    EXPECT_EQ(caps.Gamma, original.CapabilitiesCache().Gamma);
    EXPECT_EQ(caps.DuplexSupported, original.CapabilitiesCache().DuplexSupported);
    // The placeholder settings are cleared before scanning, because kept settings are sent to the
    // source as its data.
    copy.SourceSettings.clear();
    const Outcome out = acquire(copy);
    EXPECT_TRUE(out.result);
    ASSERT_EQ(out.pages.size(), 1u);
    EXPECT_EQ(out.pages[0].dpiX, 150);
    EXPECT_TRUE(hasCall(out.journal, "DAT_IDENTITY", "MSG_OPENDS"));
    // Source names are journaled with %20 for spaces, so Sim B appears as Sim%20B.
    EXPECT_EQ(calls(out.journal, "DAT_IDENTITY", "MSG_OPENDS")[0].value("name"), "Sim%20B");

    QByteArray broken = bytes;
    // A broken first byte must make readState fail and leave the copy as it was, still at 150 dpi.
    broken[0] = 'X';
    QDataStream bad(broken);
    EXPECT_FALSE(copy.readState(bad));
    EXPECT_EQ(copy.CapabilitiesCache().XResolution.CurrentValue, 150) << "nothing changed";
}

TEST_F(TwainSessionTest, EveryStepGoesToTheLogFile) {
    QTemporaryDir folder;
    scan::TIETwainParams params;
    // The log file lives in a temporary folder that is removed with the test.
    params.LogFile = folder.filePath(QStringLiteral("twain.log"));
    use(params, script("Sim", "picture = white"), "Sim");
    applyPanel(params, {TWPT_BW, kDpi});
    EXPECT_TRUE(acquire(params).result);
    QFile log(params.LogFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Each entry begins with a date and time, then " : " and the step, so the opening of Sim must
    // appear on a line of its own in that form.
    const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : IETW_OpenSource: Sim"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    // Every step of the session, from loading the source manager to closing it, must be named
    // somewhere in the log.
    for (const char* step :
         {"IETW_LoadSourceManager", "IETW_OpenSourceManager", "IETW_EnableSource",
          "IETW_XferReadyMulti", "IETW_CloseSource", "IETW_CloseSourceManager"}) {
        EXPECT_TRUE(text.contains(QLatin1String(step))) << step;
    }
}

} // namespace
