// Saving to files: abort, failures, the temporary image data and the 2 GiB limit.

#include "PdfTestTools.h"

#include "common/ClientRoutines.h"
#include "common/Error.h"
#include "output/PdfOutput.h"
#include "output/PdfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pdftest;

namespace {

// Builds count 1-bit pages 200, 201, … pixels wide, with pattern seeds 1, 2, …, so a test can tell
// the pages and their order apart by image width.
pages::PageSequence bilevelPages(int count) {
    pages::PageSequence out;
    for (int k = 0; k < count; ++k) {
        pages::TIOParams p;
        p.PDF_Compression = pages::ioPDF_UNCOMPRESSED;
        out.push_back(makePage(bilevelPattern(200 + k, 100, unsigned(k + 1)), p));
    }
    return out;
}

// ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on and fails
// at its later checks.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

/// A random-access device that swallows everything, starting at any position.
class SinkDevice : public QIODevice {
public:
    // Reports the current position as the size, so after a seek the device looks as large as that
    // offset. Written bytes are accepted and dropped, and every read fails.
    qint64 size() const override { return pos(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};

// Lists the named files in the instance cache folder; a file that is open but has no name does not
// show here.
QStringList cacheFiles() {
    return QDir(common::InstanceCacheFolder()).entryList(QDir::Files);
}

/// The /proc/self/fd links of this process's open files in the instance cache folder.
QStringList openCacheFiles() {
    // Walks this process's descriptor links in /proc and keeps those whose target lies in the
    // cache folder. This also finds an open file that has no directory entry.
    QStringList out;
    const QString cache = common::InstanceCacheFolder();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString link = fds.filePath(fd);
        // The added '/' stops a sibling folder whose name starts with the cache folder's name from
        // matching.
        if (QFile::symLinkTarget(link).startsWith(cache + '/')) {
            out << link;
        }
    }
    return out;
}

} // namespace

// The callback receives page index × 100 / 5, so 0 and then 20. Its false at the second report
// ends the save with two pages written, and the file is still completed as a valid two-page PDF.
TEST(PdfFileTest, AbortAfterTwoOfFivePagesGivesAValidTwoPageFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("abort.pdf"));
    QList<int> reports;
    const int written = output::SaveToFilePDF(path, bilevelPages(5), [&](int percent) {
        reports << percent;
        return reports.size() < 2;
    });
    EXPECT_EQ(written, 2);
    EXPECT_EQ(reports, (QList<int>{0, 20}));
    EXPECT_TRUE(qpdfCheck(path));
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_EQ(readLayout(path).size, 11);
}

// The percentage is page index × 100 / 3 with integer division, giving 0, 33 and 66; no report of
// 100 follows the last page.
TEST(PdfFileTest, ProgressReportsEveryPage) {
    QTemporaryDir dir;
    QList<int> reports;
    output::SaveToFilePDF(dir.filePath(QStringLiteral("p.pdf")), bilevelPages(3), [&](int percent) {
        reports << percent;
        return true;
    });
    EXPECT_EQ(reports, (QList<int>{0, 33, 66}));
}

TEST(PdfFileTest, FailedSaveLeavesTheExistingFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.pdf"));
    writeText(path, "the user's earlier document");
    pages::PageSequence pages = bilevelPages(2);
    // A null QImage makes the third page, at index 2, fail to encode after two pages have already
    // been written.
    pages.push_back(makePage(QImage())); // a page that cannot be encoded
    try {
        output::SaveToFilePDF(path, pages);
        // Reached only when the save returns instead of throwing.
        FAIL() << "no error";
    } catch (const common::Error& e) {
        // The error carries the zero-based index of the failing page and the destination path.
        EXPECT_EQ(e.page(), 2);
        EXPECT_EQ(e.path(), path);
    }
    // The earlier content survives, no temporary file remains in the destination folder, and the
    // cache folder holds no named file either.
    EXPECT_EQ(readFile(path), "the user's earlier document");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.pdf"});
    EXPECT_EQ(cacheFiles(), QStringList{});
}

TEST(PdfFileTest, NoPagesTouchNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.pdf"));
    writeText(path, "old");
    // An empty page list returns 0 and does not replace the existing file.
    EXPECT_EQ(output::SaveToFilePDF(path, {}), 0);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(output::SaveToFilePDF(dir.filePath(QStringLiteral("new.pdf")), {}), 0);
    // Nor does it create a new file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.pdf"))));
}

TEST(PdfFileTest, FolderThatCannotBeWrittenIsAnError) {
    // Files cannot be created under /proc, so opening the output fails and the save throws.
    EXPECT_THROW(
        output::SaveToFilePDF(QStringLiteral("/proc/no-such-folder/x.pdf"), bilevelPages(1)),
        common::Error);
}

// The encoded images wait in one temporary file of this instance's private cache
// folder, which nobody else can read and which is gone after the save (on Linux the
// file never gets a name at all).
TEST(PdfFileTest, ImageDataWaitsInOnePrivateTemporaryFile) {
    QTemporaryDir dir;
    QStringList during;
    bool privateMode = false;
    output::SaveToFilePDF(dir.filePath(QStringLiteral("t.pdf")), bilevelPages(3), [&](int) {
        // Runs at each progress report, while the image data is held open; during keeps the list
        // from the last report.
        during = openCacheFiles();
        // stat on the /proc descriptor link follows it to the open file. A mode with no group or
        // other bits (& 077 == 0) means only the owner can reach the file.
        struct stat info {};
        privateMode = !during.isEmpty() && ::stat(during.first().toLocal8Bit(), &info) == 0 &&
                      (info.st_mode & 077) == 0;
        return true;
    });
    // Exactly one open cache file holds the data of all three pages.
    EXPECT_EQ(during.size(), 1);
    EXPECT_TRUE(privateMode);
    // After the save, no descriptor into the cache folder stays open and no file there has a name.
    EXPECT_EQ(openCacheFiles(), QStringList{});
    EXPECT_EQ(QDir(common::InstanceCacheFolder()).entryList(QDir::Files), QStringList{});
}

TEST(PdfFileTest, DocumentPastTwoGibibytesIsRefused) {
    // Starts the sink 3000 bytes below kMaxDocumentOffset. One page with its objects and closing
    // table does not fit in that space, so the save throws instead of writing past the limit.
    SinkDevice nearLimit;
    ASSERT_TRUE(nearLimit.open(QIODevice::WriteOnly));
    ASSERT_TRUE(nearLimit.seek(output::PdfOutput::kMaxDocumentOffset - 3000));
    EXPECT_THROW(output::SaveToStreamPDF(nearLimit, bilevelPages(1)), common::Error);

    // At 20000 bytes below the limit one page fits, and the save returns its page count.
    SinkDevice belowLimit;
    ASSERT_TRUE(belowLimit.open(QIODevice::WriteOnly));
    ASSERT_TRUE(belowLimit.seek(output::PdfOutput::kMaxDocumentOffset - 20000));
    EXPECT_EQ(output::SaveToStreamPDF(belowLimit, bilevelPages(1)), 1);
}

// The destination keeps its old content while pages are added. It changes only when commit() is
// called, and then holds the pages in the order they were added.
TEST(PdfFileWriterTest, ReplacesTheDestinationOnlyOnCommitWithPagesInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.pdf"));
    writeText(path, "old");
    {
        // Goes out of scope without commit(), so nothing reaches the destination.
        output::PdfFileWriter abandoned(path);
        abandoned.addPage(bilevelPages(1).front());
    }
    EXPECT_EQ(readFile(path), "old");

    output::PdfFileWriter writer(path);
    for (const pages::PageRef& page : bilevelPages(5)) {
        writer.addPage(page);
    }
    EXPECT_EQ(writer.pageCount(), 5);
    EXPECT_EQ(readFile(path), "old");
    // commit() replaces the file and returns the number of pages written.
    EXPECT_EQ(writer.commit(), 5);
    EXPECT_TRUE(qpdfCheck(path));
    const auto images = listImages(path);
    ASSERT_EQ(images.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        // Widths 200 to 204 show that the images appear in the order they were added.
        EXPECT_EQ(images[std::size_t(k)].width, 200 + k);
    }
    // Only the destination remains, with no hidden temporary file left in its folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"w.pdf"});
}

// Saving the selected pages takes the document information from page 0 of the list,
// whether or not that page is written.
TEST(PdfFileTest, DocumentInformationComesFromTheRecordGivenForIt) {
    QTemporaryDir dir;
    const pages::PageSequence pages = bilevelPages(2);
    // PageSequence holds page references, so a const sequence still lets each page's params be
    // changed.
    pages[0]->params().PDF_Title = QStringLiteral("Seite null");
    pages[1]->params().PDF_Title = QStringLiteral("Seite eins");
    const QString path = dir.filePath(QStringLiteral("info.pdf"));
    // The fourth argument supplies the information record. Page 0's title is used even though only
    // page 1 is written; {} means no progress callback.
    ASSERT_EQ(output::SaveToFilePDF(path, {pages[1]}, {}, &pages[0]->params()), 1);
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Title")), QStringLiteral("Seite null"));
    // Without that argument, the record comes from the first page written, here page 1.
    ASSERT_EQ(output::SaveToFilePDF(path, {pages[1]}), 1);
    EXPECT_EQ(pdfInfo(path, QStringLiteral("Title")), QStringLiteral("Seite eins"));
}

// Saving over a symbolic link updates the file it points to; the link stays a link.
TEST(PdfFileTest, SavingOverALinkWritesItsTarget) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.pdf"));
    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    writeText(target, "earlier");
    ASSERT_TRUE(QFile::link(target, link));
    // The call is given the link's path, not the target's.
    ASSERT_EQ(output::SaveToFilePDF(link, bilevelPages(1)), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The target now starts with a PDF header. The save therefore wrote into the linked file
    // rather than putting a new file in place of the link.
    EXPECT_TRUE(readFile(target).startsWith("%PDF-1.4"));
}
