/*
 * Tests the page store, which writes page pixels out to "page-*" files in the instance cache
 * folder whenever resident pages exceed a process-wide byte budget. Each pixel form must come back
 * byte for byte. Memory must stay under the budget for any number of pages. Replacing a spilled
 * page's pixels must drop its old file, and concurrent readers and a writer must never see a torn
 * image. The fixture restores the default budget after each test, because the budget outlives the
 * test that set it.
 */
#include "pages/Page.h"
#include "pages/PageMemory.h"

#include "common/ClientRoutines.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace pages;

namespace {

/// Sets a budget for one test and restores the default afterwards.
class PageStoreTest : public ::testing::Test {
protected:
    // Without this, later tests would inherit a budget as small as 1 byte.
    void TearDown() override { setPageMemoryBudget(kDefaultPageMemoryBudget); }

    static QStringList spillFiles() {
        return QDir(common::InstanceCacheFolder())
            .entryList({QStringLiteral("page-*")}, QDir::Files);
    }
};

/// An image whose every byte depends on its position and on `seed`.
QImage patterned(QImage::Format format, int width, int height, int seed) {
    QImage image(width, height, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) {
            table << qRgb(i, 255 - i, (i * 7) % 256);
        }
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            row[i] = static_cast<uchar>((i * 31 + y * 17 + seed * 101) % 251);
        }
    }
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(7874);
    return image;
}

struct FormCase {
    const char* name;
    QImage::Format format;
    int width = 333; ///< large enough for a mapped page buffer when 1500
    int height = 97;
};
class SpillFormTest : public PageStoreTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(SpillFormTest, SpilledPageComesBackExactly) {
    setPageMemoryBudget(1); // only the page used last stays in memory
    const QImage original = patterned(GetParam().format, GetParam().width, GetParam().height, 1);
    Page page(original);
    // Creating this second page is what pushes `page` out, since the budget holds at most one.
    Page other(patterned(GetParam().format, 50, 50, 2));
    ASSERT_FALSE(page.isResident());
    EXPECT_EQ(spillFiles().size(), 1);
    EXPECT_EQ(page.size(), original.size()); // known without reading the pixels back
    EXPECT_EQ(page.form(), pixelForm(original));

    // Reading the pixels brings the page back and, under this budget, pushes `other` out in turn.
    const QImage back = page.image();
    EXPECT_TRUE(page.isResident());
    EXPECT_FALSE(other.isResident());
    ASSERT_EQ(back.format(), original.format());
    EXPECT_EQ(back, original); // pixels and colour table
    EXPECT_EQ(back.dotsPerMeterX(), 11811);
    EXPECT_EQ(back.dotsPerMeterY(), 7874);
    // Compares the whole buffer including row padding, which patterned fills, so the spill file
    // must hold every byte, not just the visible pixels.
    EXPECT_EQ(std::memcmp(back.constBits(), original.constBits(), size_t(original.sizeInBytes())),
              0);
}

INSTANTIATE_TEST_SUITE_P(Forms, SpillFormTest,
                         ::testing::Values(FormCase{"Bilevel", QImage::Format_Mono},
                                           FormCase{"Grey8", QImage::Format_Grayscale8},
                                           FormCase{"Palette8", QImage::Format_Indexed8},
                                           FormCase{"Rgb24", QImage::Format_RGB888},
                                           FormCase{"Rgba32", QImage::Format_RGBA8888},
                                           FormCase{"LargeRgb24", QImage::Format_RGB888, 1500,
                                                    1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageStoreTest, MemoryStaysWithinTheBudgetWhateverThePageCount) {
    const QImage sample = patterned(QImage::Format_RGB888, 400, 300, 0);
    const qint64 pageBytes = sample.sizeInBytes();
    // One 400 x 300 RGB888 page is 360000 bytes, so three fit and the other 17 of 20 must live in
    // spill files.
    setPageMemoryBudget(3 * pageBytes);
    std::vector<std::unique_ptr<Page>> pages;
    for (int k = 0; k < 20; ++k) {
        pages.push_back(std::make_unique<Page>(patterned(QImage::Format_RGB888, 400, 300, k)));
        EXPECT_LE(residentPageBytes(), 3 * pageBytes);
    }
    EXPECT_EQ(spillFiles().size(), 17);
    // Going backwards makes each read bring in a spilled page and push out another, yet the budget
    // must hold after every step.
    for (int k = 19; k >= 0; --k) { // scroll back through every page
        EXPECT_EQ(pages[size_t(k)]->image(), patterned(QImage::Format_RGB888, 400, 300, k)) << k;
        EXPECT_LE(residentPageBytes(), 3 * pageBytes);
    }
    // Destroying the pages must delete every spill file and bring both byte counters to zero.
    pages.clear();
    EXPECT_EQ(residentPageBytes(), 0);
    EXPECT_EQ(spilledPageBytes(), 0);
    EXPECT_TRUE(spillFiles().isEmpty());
}

TEST_F(PageStoreTest, NewPixelsReplaceTheSpilledOnes) {
    setPageMemoryBudget(1);
    Page page(patterned(QImage::Format_Grayscale8, 100, 100, 1));
    Page other(patterned(QImage::Format_Grayscale8, 100, 100, 2));
    ASSERT_FALSE(page.isResident());
    const QImage rotated = patterned(QImage::Format_Mono, 100, 80, 3);
    // The serial marks which pixels a page holds; setImage must change it and must not reuse the
    // other page's serial.
    const quint64 serial = page.imageSerial();
    page.setImage(rotated);
    EXPECT_NE(page.imageSerial(), serial);
    EXPECT_NE(page.imageSerial(), other.imageSerial());
    EXPECT_EQ(page.form(), PixelForm::Bilevel);
    EXPECT_EQ(page.size(), QSize(100, 80));
    other.image(); // pushes the edited page out again
    ASSERT_FALSE(page.isResident());
    EXPECT_EQ(page.image(), rotated);
    // `other` has a spill file and `page` a new one; had the pre-setImage file been kept, the
    // count would be three.
    EXPECT_EQ(spillFiles().size(), 2); // the old pixels' file is gone
}

TEST_F(PageStoreTest, ReadersAndWritersOnManyThreadsSeeConsistentPages) {
    constexpr int kPages = 8;
    // Room for two 64 x 64 RGB888 pages of 12288 bytes each, so eight pages keep spilling and
    // reloading across threads.
    setPageMemoryBudget(2 * 64 * 64 * 3);
    std::vector<std::unique_ptr<Page>> pages;
    for (int k = 0; k < kPages; ++k) {
        pages.push_back(std::make_unique<Page>(patterned(QImage::Format_RGB888, 64, 64, k)));
    }
    // Page k always holds the pattern of seed k or k + 100; both are 64 x 64.
    std::atomic<int> wrong{0};
    // Lets the writer run for as long as any reader is still checking.
    std::atomic<bool> stop{false};
    auto reader = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 400; ++i) {
            const int k = static_cast<int>(random() % kPages);
            const QImage image = pages[size_t(k)]->image();
            if (image != patterned(QImage::Format_RGB888, 64, 64, k) &&
                image != patterned(QImage::Format_RGB888, 64, 64, k + 100)) {
                ++wrong;
            }
        }
    };
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            const int k = i % kPages;
            pages[size_t(k)]->setImage(patterned(QImage::Format_RGB888, 64, 64, k + 100 * (i % 2)));
        }
    });
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 4; ++t) {
        readers.emplace_back(reader, t);
    }
    for (std::thread& t : readers) {
        t.join();
    }
    // Set only after all readers have joined, so writes continue throughout every read.
    stop = true;
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(residentPageBytes(), 2 * 64 * 64 * 3);
}

} // namespace
