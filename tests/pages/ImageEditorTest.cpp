/*
 * Tests ImageEditor. Opening a page, or an EditorEntry with image and EditDepth, gives an RGB888
 * working image while the depth records the form to return to. turn, crop, rotateFreely and curves
 * each add an undo step, up to kMaxSteps. writeBack overwrites the page it came from, or appends
 * when saving as new or when that page has left the list, giving back the pixel form, swapped dpi
 * and matching params. Other tests set the page memory budget so that steps and pages spill to the
 * cache folder, and check the EditError failures for too large, unreadable and out-of-memory
 * cases. The helpers build repeatable random pages of each form and compute expected conversions
 * independently.
 */
#include "pages/ImageEditor.h"

#include "common/ClientRoutines.h"

#include "pages/ImageFileLoader.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"
#include "pages/PageRotation.h"
#include "pages/internal/PageBuffer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/resource.h>

using namespace pages;

namespace {

// Every byte of each row is filled, padding included, from a fixed seed per form, so each helper
// returns the same page on every call.
void fillRandom(QImage& image, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            row[i] = uchar(random());
        }
    }
}

QImage bilevelPage(int w, int h) {
    QImage image = newBilevelImage(w, h);
    fillRandom(image, 1);
    return image;
}

QImage greyPage(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    fillRandom(image, 2);
    return image;
}

// Index i maps to (i, 7i mod 256, 255 - i), so the grey conversion must go through the colour
// table rather than use the index.
QImage palettePage(int w, int h) {
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i) {
        table << qRgb(i, (i * 7) % 256, 255 - i);
    }
    image.setColorTable(table);
    fillRandom(image, 3);
    return image;
}

QImage rgbPage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    fillRandom(image, 4);
    return image;
}

QImage rgbaPage(int w, int h) {
    QImage image(w, h, QImage::Format_RGBA8888);
    fillRandom(image, 5);
    return image;
}

/// Grey by luminance, rounded, computed independently of the editor.
QImage expectedGrey(const QImage& page) {
    // Weights 0.299, 0.587 and 0.114, rounded: for (100, 200, 50), 29.9 + 117.4 + 5.7 = 153.0
    // gives 153.
    QImage out(page.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = page.pixel(x, y);
            out.scanLine(y)[x] =
                uchar(std::lround(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)));
        }
    }
    return out;
}

QImage expectedOverWhite(const QImage& page) {
    QImage out(page.size(), QImage::Format_RGB888);
    for (int y = 0; y < page.height(); ++y) {
        const uchar* s = page.constScanLine(y);
        uchar* t = out.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x) {
            // The source is RGBA8888: output byte x belongs to pixel x / 3 and channel x % 3, and
            // alpha is the pixel's fourth byte. Blending over white, c = 100 with a = 128 gives
            // (12800 + 255 · 127) / 255 ≈ 177.2, so 177.
            const int a = s[x / 3 * 4 + 3];
            t[x] = uchar(std::lround((s[x / 3 * 4 + x % 3] * a + 255.0 * (255 - a)) / 255.0));
        }
    }
    return out;
}

/// Pixels compared by value (bilevel padding bits and density aside).
bool samePixels(const QImage& a, const QImage& b) {
    // A mismatched format fails at once, so a page that did not get its form back cannot pass on
    // pixel values alone.
    if (a.size() != b.size() || a.format() != b.format()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// Different dpi on the two axes lets a quarter turn's swap show. The bit depth and samples are
// taken from the image's form, and the fixed source path can be checked after writing back.
PageRef pageOf(const QImage& image, int dpiX = 200, int dpiY = 300) {
    TIOParams params;
    params.DpiX = dpiX;
    params.DpiY = dpiY;
    params.BitsPerSample = bitsPerSample(pixelForm(image));
    params.SamplesPerPixel = samplesPerPixel(pixelForm(image));
    return std::make_shared<Page>(image, params, QStringLiteral("/scans/page.tif"));
}

/// A list of `n` labelled bilevel pages.
void fill(PageList& list, int n) {
    for (int k = 0; k < n; ++k) {
        // Widths 10, 11, … keep the pages apart. Later tests expect the third labelled page to
        // carry "No 003".
        list.labelPage(list.appendPages({pageOf(newBilevelImage(10 + k, 10))}));
    }
}

/// An RGB image whose pixel (x, y) holds (x, y, x ^ y).
QImage coordinateImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each pixel encodes its own coordinates, so any crop can be compared with source.copy
            // of the expected rectangle.
            image.setPixel(x, y, qRgb(x, y, (x ^ y) & 0xFF));
        }
    }
    return image;
}

// One form: its name, a page maker, the quarter turn to apply (0 for none), the depth the editor
// should report and the expected result of overwriting.
struct FormCase {
    const char* name;
    std::function<QImage()> page;
    int turn;
    EditDepth depth;
    /// The page image expected after "Original überschreiben".
    std::function<QImage(const QImage&)> expected;
};

class EditorFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(EditorFormTest, OverwriteGivesThePageItsFormBack) {
    const FormCase& c = GetParam();
    const QImage original = c.page();
    PageList list;
    fill(list, 2);
    const PageRef page = pageOf(original);
    page->setLabel(QStringLiteral("No 003"));
    const int row = list.appendPages({page});
    ImageEditor editor;
    editor.open(page);
    EXPECT_EQ(editor.depth(), c.depth);
    // Every form is edited as RGB888; depth alone remembers what to convert back to.
    EXPECT_EQ(editor.image().format(), QImage::Format_RGB888);
    if (c.turn != 0) {
        editor.turn(c.turn);
    }
    // Mode 1 overwrites and mode 2 saves as new, as the tests named for each use them.
    const WriteBackResult result = editor.writeBack(list, 1, editor.resultImage());
    EXPECT_EQ(result.row, row);
    EXPECT_FALSE(result.appendedInstead);
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.page(row), page);
    EXPECT_TRUE(samePixels(page->image(), c.expected(original))) << c.name;
    EXPECT_EQ(page->label(), QStringLiteral("No 003"));
    EXPECT_EQ(page->sourcePath(), QStringLiteral("/scans/page.tif"));
    // Only 90 and -90 are quarter turns here; they must swap the 200 x 300 dpi to 300 x 200.
    const bool quarter = c.turn % 180 != 0;
    EXPECT_EQ(page->params().DpiX, quarter ? 300 : 200);
    EXPECT_EQ(page->params().DpiY, quarter ? 200 : 300);
    EXPECT_EQ(page->params().BitsPerSample, bitsPerSample(page->form()));
    EXPECT_EQ(page->params().SamplesPerPixel, samplesPerPixel(page->form()));
}

// Palette pages come back as grey by luminance and RGBA pages as RGB blended over white; the other
// forms keep their form.
INSTANTIATE_TEST_SUITE_P(
    Forms, EditorFormTest,
    ::testing::Values(
        FormCase{"BilevelTurned", [] { return bilevelPage(37, 21); }, 90, EditDepth::Bilevel1,
                 [](const QImage& p) { return rotatePageImage(p, 90); }},
        FormCase{"BilevelUntouched", [] { return bilevelPage(37, 21); }, 0, EditDepth::Bilevel1,
                 [](const QImage& p) { return p; }},
        FormCase{"GreyUntouched", [] { return greyPage(33, 17); }, 0, EditDepth::Grey8,
                 [](const QImage& p) { return p; }},
        FormCase{"GreyHalfTurn", [] { return greyPage(33, 17); }, 180, EditDepth::Grey8,
                 [](const QImage& p) { return rotatePageImage(p, 180); }},
        FormCase{"PaletteToGrey", [] { return palettePage(29, 13); }, 0, EditDepth::Grey8,
                 expectedGrey},
        FormCase{"RgbByteForByte", [] { return rgbPage(31, 11); }, -90, EditDepth::Colour24,
                 [](const QImage& p) { return rotatePageImage(p, -90); }},
        FormCase{"RgbaOverWhite", [] { return rgbaPage(19, 7); }, 0, EditDepth::Colour24,
                 expectedOverWhite}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageEditorTest, SaveAsNewAppendsAnUnlabelledPageAndLeavesTheEditedOne) {
    PageList list;
    fill(list, 2);
    const PageRef page = pageOf(bilevelPage(40, 24), 200, 300);
    // The quality set on the original does not reach the new page, which gets the default
    // TIOParams value.
    page->params().JPEG_Quality = 33;
    list.labelPage(list.appendPages({page}));
    const quint64 serial = page->imageSerial();
    ImageEditor editor;
    editor.open(page);
    editor.turn(-90);
    // The result goes to row 3, becomes the current and only selected row, and the original keeps
    // its serial and label.
    const WriteBackResult result = editor.writeBack(list, 2, editor.resultImage());
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(result.row, 3);
    EXPECT_EQ(list.currentRow(), 3);
    EXPECT_EQ(list.selectedRows(), QList<int>{3});
    const PageRef added = list.page(3);
    EXPECT_TRUE(added->label().isEmpty());
    EXPECT_EQ(added->form(), PixelForm::Bilevel);
    EXPECT_EQ(added->params().BitsPerSample, 1);
    EXPECT_EQ(added->params().SamplesPerPixel, 1);
    EXPECT_EQ(added->params().DpiX, 300);
    EXPECT_EQ(added->params().DpiY, 200);
    EXPECT_EQ(added->params().JPEG_Quality, TIOParams().JPEG_Quality);
    EXPECT_EQ(page->imageSerial(), serial);
    EXPECT_EQ(page->label(), QStringLiteral("No 003"));
}

TEST(ImageEditorTest, LeavingWithoutResultAfterEditsLeavesThePageUntouched) {
    const PageRef page = pageOf(rgbPage(50, 40));
    const QImage before = page->image();
    const quint64 serial = page->imageSerial();
    ImageEditor editor;
    editor.open(page);
    editor.turn(90);
    editor.crop({1, 1, 20, 20});
    ASSERT_TRUE(editor.rotateFreely(3.5, true));
    editor.beginCurves();
    ToneCurves curves;
    curves.addPoint(ToneCurves::Rgb, {100, 200});
    editor.previewCurves(curves.channelTables());
    editor.commitCurves();
    // Closing without writeBack drops every step, so the page's serial and pixels stay as before.
    editor.close();
    EXPECT_EQ(page->imageSerial(), serial);
    EXPECT_EQ(page->image(), before);
}

TEST(ImageEditorTest, OverwriteFindsItsPageAfterTheListChanged) {
    PageList list;
    fill(list, 3);
    const PageRef page = list.page(1);
    list.setCurrentRow(1);
    ImageEditor editor;
    editor.open(page);
    editor.turn(90);
    // A load or scan meanwhile adds pages in front and at the end and moves the
    // current page to the last new one.
    list.insertPages(0, {pageOf(newBilevelImage(5, 5))});
    list.appendPages({pageOf(newBilevelImage(6, 6))});
    list.selectRows({4});
    const quint64 lastSerial = list.page(4)->imageSerial();
    // The edited page moved from row 1 to row 2 and is still found there. The 11 x 10 page turned
    // by 90 is 10 x 11, and the page current at row 4 is left unchanged.
    const WriteBackResult result = editor.writeBack(list, 1, editor.resultImage());
    EXPECT_EQ(result.row, 2);
    EXPECT_FALSE(result.appendedInstead);
    EXPECT_EQ(list.page(2)->size(), QSize(10, 11));
    EXPECT_EQ(list.page(4)->imageSerial(), lastSerial);
    EXPECT_EQ(list.count(), 5);
}

TEST(ImageEditorTest, OverwriteOfAPageThatLeftTheListAppendsIt) {
    PageList list;
    fill(list, 3);
    const PageRef page = list.page(1);
    ImageEditor editor;
    editor.open(page);
    editor.turn(180);
    // With its page gone, an overwrite appends an unlabelled page at row 2 of the three left and
    // makes it current.
    list.removePages({1});
    const WriteBackResult result = editor.writeBack(list, 1, editor.resultImage());
    EXPECT_TRUE(result.appendedInstead);
    EXPECT_EQ(result.row, 2);
    ASSERT_EQ(list.count(), 3);
    EXPECT_TRUE(list.page(2)->label().isEmpty());
    EXPECT_EQ(list.currentRow(), 2);
    // Save as new appends also into a list that has become empty.
    editor.open(list.page(0));
    // The page opened from row 0 is no longer in the list; saving as new still appends it as row
    // 0.
    list.clear();
    EXPECT_EQ(editor.writeBack(list, 2, editor.resultImage()).row, 0);
    EXPECT_EQ(list.count(), 1);
}

struct CropCase {
    const char* name;
    QRect selection;
    QRect expected; ///< empty: no crop, no step
};

class EditorCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(EditorCropTest, TakesExactlyTheSelectedPixels) {
    const QImage source = coordinateImage(120, 90);
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    const bool cropped = editor.crop(GetParam().selection);
    EXPECT_EQ(cropped, !GetParam().expected.isEmpty());
    EXPECT_EQ(editor.stepCount(), cropped ? 1 : 0);
    EXPECT_EQ(editor.image(), cropped ? source.copy(GetParam().expected) : source);
}

// The selection is clipped to 120 x 90: {100, -5, 50, 30} keeps x 100..119 and y 0..24, so 20 x
// 25. A selection wholly outside or zero wide crops nothing.
INSTANTIATE_TEST_SUITE_P(
    Selections, EditorCropTest,
    ::testing::Values(CropCase{"Inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
                      CropCase{"PartlyOutside", {100, -5, 50, 30}, {100, 0, 20, 25}},
                      CropCase{"WhollyOutside", {130, 10, 20, 20}, {}},
                      CropCase{"Empty", {10, 10, 0, 5}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageEditorTest, ThreeTurnsAndThreeUndosGiveTheEntryImage) {
    const QImage source = rgbPage(45, 27);
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    editor.turn(90);
    editor.turn(90);
    editor.turn(-90);
    // 90 + 90 - 90 leaves a net of one quarter turn.
    EXPECT_EQ(editor.netQuarterTurns(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(editor.undo());
    }
    EXPECT_EQ(editor.image(), source);
    EXPECT_EQ(editor.netQuarterTurns(), 0);
    EXPECT_FALSE(editor.canUndo());
    EXPECT_FALSE(editor.undo());
}

TEST(ImageEditorTest, OnlyTheLastTwentyStepsCanBeUndone) {
    const QImage source = coordinateImage(60, 50);
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    QImage afterFirst;
    for (int i = 0; i < 21; ++i) {
        const QImage& image = editor.image();
        // Each crop drops one column, so every state differs. After 21 crops only kMaxSteps are
        // kept, and undoing 20 reaches the image after the first crop, not the entry image.
        ASSERT_TRUE(editor.crop({0, 0, image.width() - 1, image.height()}));
        if (i == 0) {
            afterFirst = editor.image();
        }
    }
    EXPECT_EQ(editor.stepCount(), ImageEditor::kMaxSteps);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(editor.undo()) << i;
    }
    EXPECT_EQ(editor.image(), afterFirst);
    EXPECT_FALSE(editor.undo());
}

TEST(ImageEditorTest, CurvesPreviewFromTheEntryImageAndCancelRestoresIt) {
    const QImage source = rgbPage(64, 48);
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    editor.beginCurves();
    // beginCurves adds its step at once. Previews are computed from the image at begin and not
    // from the last preview, so moving the point away and back gives the first preview exactly.
    EXPECT_EQ(editor.stepCount(), 1);
    ToneCurves curves;
    const int point = curves.addPoint(ToneCurves::Rgb, {100, 180});
    editor.previewCurves(curves.channelTables());
    const QImage first = editor.image().copy();
    EXPECT_NE(first, source);
    curves.movePoint(ToneCurves::Rgb, point, {100, 20});
    editor.previewCurves(curves.channelTables());
    curves.movePoint(ToneCurves::Rgb, point, {100, 180});
    editor.previewCurves(curves.channelTables());
    EXPECT_EQ(editor.image(), first);
    // Cancelling restores the image and removes the step that begin added.
    editor.cancelCurves();
    EXPECT_EQ(editor.image(), source);
    EXPECT_EQ(editor.stepCount(), 0);

    editor.beginCurves();
    editor.previewCurves(curves.channelTables());
    editor.commitCurves();
    EXPECT_EQ(editor.image(), first);
    EXPECT_EQ(editor.stepCount(), 1);
    EXPECT_TRUE(editor.undo());
    EXPECT_EQ(editor.image(), source);
}

TEST(ImageEditorTest, StepsLiveInThePageStoreAndComeBackExactlyWhenSpilled) {
    const qint64 budget = pageMemoryBudget();
    // One MiB is below one 700 x 500 RGB image (1.05 MB), so the steps spill and must come back
    // byte for byte. The budget is restored at the end for later tests.
    setPageMemoryBudget(qint64(1) << 20);
    const QImage source = rgbPage(700, 500); // about 1 MiB per image
    ImageEditor editor;
    editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
    std::vector<QImage> states{source};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(editor.crop({i, 0, 690 - i, 500}));
        states.push_back(editor.image());
    }
    EXPECT_GT(spilledPageBytes(), 0);
    for (int i = 3; i >= 0; --i) {
        ASSERT_TRUE(editor.undo());
        EXPECT_EQ(editor.image(), states[std::size_t(i)]) << i;
    }
    editor.close();
    setPageMemoryBudget(budget);
}

TEST(ImageEditorTest, APageWhoseColourCopyWouldPassTheLimitIsRefused) {
    // 1-bit: 45 MB; its 24-bit copy: 1.08 GB.
    const PageRef page = pageOf(newBilevelImage(20000, 18000));
    const quint64 serial = page->imageSerial();
    ImageEditor editor;
    try {
        editor.open(page);
        // open must throw before touching the page; the unchanged serial checks that the page was
        // not altered.
        FAIL() << "accepted";
    } catch (const EditError& error) {
        EXPECT_EQ(error.failure(), EditFailure::TooLarge);
    }
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(page->imageSerial(), serial);
}

TEST(ImageEditorTest, AStepResultOverTheLimitIsRefusedBeforeAllocating) {
    // 20000 x 17000 colour is under 1 GiB; turned by 45 degrees it would not be. The
    // source is mapped but never touched, so it takes no memory.
    const QImage source = internal::newPageImage(20000, 17000, QImage::Format_RGB888);
    ASSERT_FALSE(source.isNull());
    try {
        // Turned by 45°, the grown canvas is about 26163 square, near 2 GB at three bytes per
        // pixel; the size is refused before any allocation.
        ImageEditor::freeRotationResult(source, 45.0, true);
        FAIL() << "accepted";
    } catch (const EditError& error) {
        EXPECT_EQ(error.failure(), EditFailure::TooLarge);
    }
}

TEST(ImageEditorDeathTest, AFailedAllocationLeavesImageAndStackAsTheyWere) {
    // In a child with a small address-space limit, a free rotation's result cannot be
    // mapped: the editor must keep its image and steps.
    EXPECT_EXIT(
        {
            ImageEditor editor;
            const QImage source = rgbPage(3000, 3000);
            editor.open(EditorEntry{nullptr, source, EditDepth::Colour24});
            editor.crop({0, 0, 2999, 2999});
            const QImage before = editor.image();
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            // Leave room for small allocations only.
            rlimit small{};
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            long pages = 0;
            if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
                // The first field of statm is the process size in pages. Exit code 2 marks that it
                // could not be read, which also fails the expected code 0.
                std::exit(2);
            }
            std::fclose(statm);
            small.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
            small.rlim_max = limit.rlim_max;
            setrlimit(RLIMIT_AS, &small);
            bool refused = false;
            try {
                // The grown 10° turn of a 2999 square is about 3475 square, near 36 MB, more than
                // the 16 MiB left.
                editor.rotateFreely(10.0, true);
            } catch (const EditError& error) {
                // Only OutOfMemory counts; a TooLarge refusal would not show the allocation
                // failing.
                refused = error.failure() == EditFailure::OutOfMemory;
            }
            const bool kept = editor.image() == before && editor.stepCount() == 1;
            std::exit(refused && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ImageEditorTest, TheWorkingImageCountsAgainstThePageBudget) {
    const qint64 budget = pageMemoryBudget();
    // Three MiB holds the 1.44 MB page but not also the editor's 2.4 MB working image, so opening
    // the editor spills the page.
    setPageMemoryBudget(qint64(3) << 20);
    const PageRef page = pageOf(rgbPage(800, 600)); // about 1.4 MiB
    ASSERT_TRUE(page->isResident());
    {
        ImageEditor editor;
        editor.open(EditorEntry{nullptr, rgbPage(1000, 800), EditDepth::Colour24}); // 2.3 MiB
        EXPECT_FALSE(page->isResident());
    }
    // Closed: the reservation is given back, and the page can stay in memory again.
    EXPECT_FALSE(page->image().isNull());
    EXPECT_TRUE(page->isResident());
    setPageMemoryBudget(budget);
}

TEST(ImageEditorTest, APageWhosePixelsCannotBeReadIsRefused) {
    const qint64 budget = pageMemoryBudget();
    setPageMemoryBudget(1); // every page but the newest goes to the cache folder
    const PageRef page = pageOf(rgbPage(300, 200));
    const PageRef newer = pageOf(rgbPage(300, 200));
    ASSERT_FALSE(page->isResident());
    // Deleting the spilled .zst files leaves the older page with no readable pixels, so open must
    // fail with Unreadable.
    const QStringList spilled =
        QDir(common::InstanceCacheFolder()).entryList({QStringLiteral("*.zst")}, QDir::Files);
    ASSERT_FALSE(spilled.isEmpty());
    for (const QString& name : spilled) {
        QFile::remove(common::InstanceCacheFolder() + QLatin1Char('/') + name);
    }
    ImageEditor editor;
    try {
        editor.open(page);
        FAIL() << "accepted";
    } catch (const EditError& error) {
        EXPECT_EQ(error.failure(), EditFailure::Unreadable);
    }
    EXPECT_FALSE(editor.isOpen());
    setPageMemoryBudget(budget);
}

} // namespace
