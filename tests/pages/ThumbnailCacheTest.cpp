/*
 * Checks the thumbnail cache's contract. A lookup of a page that has no thumbnail returns a null
 * image and queues one background job. When the job finishes, the ready signal names the page, and
 * later lookups return the scaled image. The tests also cover a size change, where the previous
 * thumbnail is offered as `older`, a replaced page image, a page without pixels, and a maker
 * function that throws. Each test spins the event loop through waitFor until the background result
 * arrives.
 */
#include "pages/ThumbnailCache.h"
#include "common/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace pages;

namespace {

using testing_env::waitFor;

// Fills the whole page with one known colour, so any pixel of its thumbnail can be checked against
// it.
PageRef colourPage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    return std::make_shared<Page>(image);
}

} // namespace

TEST(ThumbnailCacheTest, MakesThumbnailsInTheBackgroundAndKeepsThem) {
    ThumbnailCache cache;
    cache.setSize(100);
    const PageRef page = colourPage(800, 400);
    const PageRef holder = page; // as the page list would hold it
    std::vector<const Page*> ready;
    QObject::connect(&cache, &ThumbnailCache::ready, [&](const Page* p) { ready.push_back(p); });

    EXPECT_TRUE(cache.thumbnail(page).image.isNull());
    EXPECT_TRUE(cache.thumbnail(page).image.isNull()); // asked twice, made once
    // The two lookups above leave exactly one job queued for the page.
    EXPECT_EQ(cache.pending(), 1);
    ASSERT_TRUE(waitFor([&] { return !ready.empty(); }));
    EXPECT_EQ(ready, std::vector<const Page*>{page.get()});
    const QImage thumb = cache.thumbnail(page).image;
    // An 800 x 400 page fitted into a 100-pixel box keeps its 2:1 shape, giving 100 x 50.
    ASSERT_EQ(thumb.size(), QSize(100, 50));
    EXPECT_EQ(thumb.pixel(50, 25), qRgb(10, 200, 30));
    EXPECT_EQ(cache.pending(), 0);

    // A new size shows the old thumbnail until the new one is made.
    cache.setSize(200);
    const ThumbnailCache::Lookup resized = cache.thumbnail(page);
    EXPECT_TRUE(resized.image.isNull());
    EXPECT_EQ(resized.older.size(), QSize(100, 50));
    // The same 800 x 400 page at size 200 becomes 200 x 100.
    ASSERT_TRUE(waitFor([&] { return cache.thumbnail(page).image.size() == QSize(200, 100); }));

    // A new image of the page gets a new thumbnail.
    QImage grey(300, 600, QImage::Format_Grayscale8);
    grey.fill(90);
    page->setImage(grey);
    // The size is still 200, so the 300 x 600 grey image fits as 100 wide by 200 tall.
    ASSERT_TRUE(waitFor([&] { return cache.thumbnail(page).image.size() == QSize(100, 200); }));
    EXPECT_EQ(qGray(cache.thumbnail(page).image.pixel(10, 10)), 90);
}

TEST(ThumbnailCacheTest, APageWithoutPixelsIsReportedAsFailed) {
    ThumbnailCache cache;
    // A null QImage gives the cache nothing to scale, and the lookup ends as failed rather than
    // staying pending.
    const PageRef page = std::make_shared<Page>(QImage());
    const PageRef holder = page;
    cache.thumbnail(page);
    ASSERT_TRUE(waitFor([&] { return cache.pending() == 0; }));
    EXPECT_TRUE(cache.thumbnail(page).failed);
}

TEST(ThumbnailCacheTest, AFailureWhileMakingAThumbnailReachesTheOwnerAndTheCacheGoesOn) {
    // The maker throws only for 13-pixel-wide images and otherwise scales with the aspect ratio
    // kept.
    ThumbnailCache cache(nullptr, [](const QImage& page, int size) {
        if (page.width() == 13) {
            throw std::runtime_error("no memory for the thumbnail");
        }
        return page.scaled(size, size, Qt::KeepAspectRatio);
    });
    const PageRef bad = colourPage(13, 10);
    const PageRef good = colourPage(40, 20);
    // held keeps both pages owned for the whole test while the cache works on them.
    const PageSequence held{bad, good};
    std::vector<const Page*> ready;
    QObject::connect(&cache, &ThumbnailCache::ready, [&](const Page* p) { ready.push_back(p); });
    cache.thumbnail(bad);
    cache.thumbnail(good);
    // The failed page is reported through ready just like the good one, so waiting for two reports
    // covers both.
    ASSERT_TRUE(waitFor([&] { return ready.size() == 2; }));
    const ThumbnailCache::Lookup failed = cache.thumbnail(bad);
    EXPECT_TRUE(failed.failed);
    // The exception's message text is kept as the lookup's error string.
    EXPECT_EQ(failed.error, QStringLiteral("no memory for the thumbnail"));
    EXPECT_FALSE(cache.thumbnail(good).image.isNull());
    EXPECT_EQ(bad->size(), QSize(13, 10)) << "the page itself stays";
}
