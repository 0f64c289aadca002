// The page journal: its file format cut anywhere in its last record, a newer version's
// file, and the journal of a live list read back after every kind of change.

#include "PageStateSupport.h"

#include "common/ClientRoutines.h"
#include "common/TestEnvironment.h"
#include "pages/Page.h"
#include "pages/PageCommands.h"
#include "pages/PageJournal.h"
#include "pages/PageList.h"
#include "pages/PageMemory.h"
#include "pages/PageRecovery.h"
#include "pages/PageRotation.h"
#include "pages/internal/JournalFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

using namespace pages;
using namespace pages::internal;
using page_state::newPage;
using page_state::stateOf;

namespace {

JournaledPage described(quint64 id, const QString& file, int dpi, const QString& label) {
    JournaledPage page;
    page.id = id;
    page.pixels = {file, QSize(8, 4), QImage::Format_Grayscale8, 8, {}, 0, 0};
    page.record.label = label;
    page.record.params.DpiX = dpi;
    page.record.params.PDF_Title = QStringLiteral("Titel äöü");
    page.record.params.JPEG_MarkerList = {{0xE1, QByteArray("Exif\0\0", 6)}};
    return page;
}

/// What a replayed list shows, to compare states: per page its label, file and dpi.
QStringList summary(const JournalState& state) {
    QStringList out;
    for (const JournaledPage& p : state.pages) {
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(p.id)
                   .arg(p.record.label, QFileInfo(p.pixels.path).fileName())
                   .arg(p.record.params.DpiX);
    }
    return out;
}

struct CutCase {
    const char* name;
    RecordType type;
    std::function<QByteArray()> payload;
};

/// Four pages described, the first three listed; then the record under test.
QByteArray journalBefore() {
    QByteArray bytes = encodeHeader();
    for (quint64 id = 1; id <= 4; ++id) {
        bytes += encodeRecord(RecordType::Page,
                              pagePayload(described(id, QStringLiteral("page-%1.zst").arg(id), 300,
                                                    QStringLiteral("No 00%1").arg(id))));
    }
    return bytes + encodeRecord(RecordType::Insert, insertPayload(0, {1, 2, 3}));
}

class JournalCutTest : public ::testing::TestWithParam<CutCase> {};

// A crash while the last record was being written leaves it cut at any byte: the list
// comes back as of the record before, whatever the kind of the last one. The table of
// cuts is every length from nothing of the record to all but its last byte.
TEST_P(JournalCutTest, CutLastRecordReadsAsTheRecordBefore) {
    const QByteArray before = journalBefore();
    const QByteArray last = encodeRecord(GetParam().type, GetParam().payload());
    const JournalState full = replayJournal(before + last, QStringLiteral("/f"));
    const JournalState previous = replayJournal(before, QStringLiteral("/f"));
    ASSERT_EQ(full.status, JournalState::Status::Ok);
    ASSERT_EQ(full.records, previous.records + 1) << "the whole record replays";
    ASSERT_NE(summary(full), summary(previous)) << "the last record changes the list";
    for (qsizetype cut = 0; cut < last.size(); ++cut) {
        const JournalState state = replayJournal(before + last.left(cut), QStringLiteral("/f"));
        EXPECT_EQ(state.records, previous.records) << "cut after " << cut << " bytes";
        EXPECT_EQ(summary(state), summary(previous)) << "cut after " << cut << " bytes";
        EXPECT_EQ(state.replayedBytes, before.size());
    }
    for (qsizetype at = 4; at < last.size(); ++at) { // a damaged byte fails the CRC
        QByteArray damaged = last;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_EQ(summary(replayJournal(before + damaged, QStringLiteral("/f"))), summary(previous))
            << "byte " << at << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    LastRecords, JournalCutTest,
    ::testing::Values(CutCase{"Page", RecordType::Page,
                              [] {
                                  // page 2 turned: new pixels file, resolution swapped
                                  return pagePayload(described(2, QStringLiteral("page-2b.zst"),
                                                               200, QStringLiteral("No 002")));
                              }},
                      CutCase{"Record", RecordType::Record,
                              [] {
                                  return recordPayload(
                                      3, described(3, {}, 300, QStringLiteral("No 777")).record);
                              }},
                      CutCase{"Insert", RecordType::Insert, [] { return insertPayload(1, {4}); }},
                      CutCase{"Remove", RecordType::Remove, [] { return idsPayload({2}); }},
                      CutCase{"Clear", RecordType::Clear, [] { return clearPayload(); }},
                      CutCase{"Order", RecordType::Order,
                              [] {
                                  return idsPayload({3, 1, 2});
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

/// A Page record naming `name` as its file, written as no journal of ours would.
QByteArray pageRecordNaming(const QString& name) {
    const QString placeholder(name.size(), u'x');
    QByteArray payload = pagePayload(described(5, placeholder, 1, {}));
    const auto utf16 = [](const QString& s) {
        QByteArray bytes;
        for (QChar c : s) {
            bytes.append(static_cast<char>(c.unicode() >> 8))
                .append(static_cast<char>(c.unicode()));
        }
        return bytes;
    };
    payload.replace(utf16(placeholder), utf16(name));
    return encodeRecord(RecordType::Page, payload);
}

TEST(JournalFormatTest, RecordsThatDoNotFitEndTheReplay) {
    const QByteArray before = journalBefore();
    const JournalState previous = replayJournal(before, {});
    // A colour table claiming 4 billion entries in a record of a few hundred bytes: its
    // count follows id (8), name (4 + 2 per character), size (8), format (4) and row
    // length (8).
    QByteArray hugeTable = pagePayload(described(5, QStringLiteral("p.zst"), 1, {}));
    constexpr qsizetype kTableAt = 8 + 4 + 10 + 8 + 4 + 8;
    ASSERT_EQ(hugeTable.mid(kTableAt, 4), QByteArray(4, '\0'));
    hugeTable.replace(kTableAt, 4, QByteArray(4, '\xff'));
    // Listing a page twice, listing an unknown page, naming a file outside the folder, a
    // colour table no page has.
    const QByteArray misfits[] = {encodeRecord(RecordType::Insert, insertPayload(0, {2})),
                                  encodeRecord(RecordType::Order, idsPayload({1, 2, 9})),
                                  pageRecordNaming(QStringLiteral("../../etc/passwd")),
                                  pageRecordNaming(QStringLiteral("..")),
                                  encodeRecord(static_cast<RecordType>(42), QByteArray("x")),
                                  encodeRecord(RecordType::Page, hugeTable)};
    for (const QByteArray& record : misfits) {
        const JournalState state =
            replayJournal(before + record + encodeRecord(RecordType::Clear, clearPayload()), {});
        EXPECT_EQ(summary(state), summary(previous));
        EXPECT_EQ(state.records, previous.records);
    }
}

struct ShapeCase {
    const char* name;
    QSize size;
    qint32 format;
    qint64 bytesPerLine;
};
class JournalShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// A damaged record may describe pixels that no page has: recovery must neither allocate
// nor look up what it says. The page comes back without pixels, as when its file is
// gone, and the records after it still replay.
TEST_P(JournalShapeTest, ImpossibleShapeComesBackWithoutPixels) {
    JournaledPage page = described(5, QStringLiteral("page-5.zst"), 300, QStringLiteral("No 005"));
    page.pixels.size = GetParam().size;
    page.pixels.format = static_cast<QImage::Format>(GetParam().format);
    page.pixels.bytesPerLine = GetParam().bytesPerLine;
    const QByteArray bytes = journalBefore() + encodeRecord(RecordType::Page, pagePayload(page)) +
                             encodeRecord(RecordType::Insert, insertPayload(0, {5}));
    const JournalState state = replayJournal(bytes, QStringLiteral("/f"));
    ASSERT_EQ(state.records, 7);
    ASSERT_EQ(state.pages.size(), 4u);
    const JournaledPage& back = state.pages.front();
    EXPECT_EQ(back.record.label, QStringLiteral("No 005"));
    EXPECT_TRUE(back.pixels.path.isEmpty());
    EXPECT_EQ(back.pixels.format, QImage::Format_Invalid);
    EXPECT_TRUE(back.pixels.size.isEmpty());
    EXPECT_EQ(state.pages[1].pixels.format, QImage::Format_Grayscale8) << "the others keep theirs";
    EXPECT_TRUE(Page(back.pixels, false).image().isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, JournalShapeTest,
    ::testing::Values(ShapeCase{"FormatOutOfRange", QSize(8, 4), 0x7FFFFFF0, 8},
                      ShapeCase{"NotAPageForm", QSize(8, 4), QImage::Format_ARGB32, 32},
                      ShapeCase{"NoPixels", QSize(0, 4), QImage::Format_Grayscale8, 0},
                      ShapeCase{"NegativeHeight", QSize(8, -4), QImage::Format_Grayscale8, 8},
                      ShapeCase{"RowsOfAnotherWidth", QSize(8, 4), QImage::Format_RGB888, 8},
                      ShapeCase{"BeyondThePageLimit", QSize(0x7FFFFFFF, 0x7FFFFFFF),
                                QImage::Format_RGBA8888, qint64(0x7FFFFFFF) * 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalFormatTest, ParameterRecordComesBackWhole) {
    JournaledPage page = described(7, QStringLiteral("p.zst"), 150, QStringLiteral("No 007"));
    TIOParams& p = page.record.params;
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    p.DpiY = 75;
    p.PDF_Compression = ioPDF_JPEG;
    p.PDF_PaperWidth = 612;
    p.PDF_Keywords = QStringLiteral("a,b");
    p.JPEG_Quality = 55;
    p.JPEG_Progressive = true;
    p.InputICCProfile = QByteArray(300, 'x');
    p.TIFF_Compression = ioTIFF_G4FAX;
    p.TIFF_PageName = QStringLiteral("Seite");
    page.record.sourcePath = QStringLiteral("/daten/brief.tif");
    page.record.saved = true;
    page.pixels.colourTable = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    page.pixels.format = QImage::Format_Indexed8;
    const JournalState state =
        replayJournal(encodeHeader() + encodeRecord(RecordType::Page, pagePayload(page)) +
                          encodeRecord(RecordType::Insert, insertPayload(0, {7})),
                      QStringLiteral("/x"));
    ASSERT_EQ(state.pages.size(), 1u);
    const JournaledPage& back = state.pages.front();
    EXPECT_EQ(back.pixels.path, QStringLiteral("/x/p.zst"));
    EXPECT_EQ(back.pixels.colourTable, page.pixels.colourTable);
    EXPECT_EQ(back.pixels.format, QImage::Format_Indexed8);
    EXPECT_EQ(back.record.sourcePath, page.record.sourcePath);
    EXPECT_TRUE(back.record.saved);
    const TIOParams& q = back.record.params;
    EXPECT_EQ(q.BitsPerSample, 1);
    EXPECT_EQ(q.DpiX, 150);
    EXPECT_EQ(q.DpiY, 75);
    EXPECT_EQ(q.PDF_Compression, ioPDF_JPEG);
    EXPECT_EQ(q.PDF_PaperWidth, 612);
    EXPECT_EQ(q.PDF_Title, QStringLiteral("Titel äöü"));
    EXPECT_EQ(q.PDF_Keywords, QStringLiteral("a,b"));
    EXPECT_EQ(q.JPEG_Quality, 55);
    EXPECT_TRUE(q.JPEG_Progressive);
    ASSERT_EQ(q.JPEG_MarkerList.size(), 1u);
    EXPECT_EQ(q.JPEG_MarkerList[0].type, 0xE1);
    EXPECT_EQ(q.JPEG_MarkerList[0].data, QByteArray("Exif\0\0", 6));
    EXPECT_EQ(q.InputICCProfile, QByteArray(300, 'x'));
    EXPECT_EQ(q.TIFF_Compression, ioTIFF_G4FAX);
    EXPECT_EQ(q.TIFF_PageName, QStringLiteral("Seite"));
}

// A journal written by a newer program is not read, and its folder stays for it.
TEST(JournalFormatTest, NewerVersionIsRefusedAndKept) {
    const QString folder = common::CacheFolder() + QStringLiteral("/instance-999998-NEWER");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile journal(folder + u'/' + common::PageJournalFileName());
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(encodeHeader(kJournalVersion + 1) +
                  encodeRecord(static_cast<RecordType>(42), QByteArray("future")));
    journal.close();

    EXPECT_EQ(readJournal(journal.fileName()).status, JournalState::Status::NewerVersion);
    const std::vector<RecoverableFolder> found = findRecoverableFolders();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().newerVersion);
    EXPECT_TRUE(recoverPages(found.front()).empty());
    common::ClearCacheFolder(); // the clean-up at exit spares it
    EXPECT_TRUE(QFile::exists(journal.fileName()));
    common::RemoveFolderTree(folder);
}

/// A list journaled into this process's instance folder.
class PageJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal = std::make_unique<PageJournal>(list);
        ASSERT_TRUE(journal->isActive());
    }
    void TearDown() override {
        journal.reset();
        setPageMemoryBudget(kDefaultPageMemoryBudget);
    }

    QString journalPath() const { return journal->folder() + u'/' + common::PageJournalFileName(); }

    /// The list as the journal on disk shows it now.
    std::vector<page_state::PageState> journaled() {
        EXPECT_TRUE(journal->waitWritten(20000));
        RecoverableFolder self{journal->folder(), 0, {}, false, nullptr};
        return stateOf(recoverPages(self));
    }

    PageList list;
    std::unique_ptr<PageJournal> journal;
};

/// One change of the list, as the window's commands make it.
struct Change {
    const char* name;
    std::function<void(PageList&)> apply;
};

void insertForms(PageList& list, int seed) {
    list.appendLabelledPages(
        {newPage(QImage::Format_Mono, seed, 150, 40), newPage(QImage::Format_Grayscale8, seed + 1),
         newPage(QImage::Format_Indexed8, seed + 2), newPage(QImage::Format_RGB888, seed + 3)});
}

const Change kChanges[] = {
    {"Insert", [](PageList& l) { insertForms(l, 10); }},
    {"InsertFront", [](PageList& l) { l.insertPages(0, {newPage(QImage::Format_RGB888, 20)}); }},
    {"Rotate",
     [](PageList& l) {
         l.selectRows({0, 2});
         rotateSelectedPages(l, 90);
     }},
    {"Move",
     [](PageList& l) {
         l.movePages({3, 1}, 0);
     }},
    {"Label", [](PageList& l) { l.labelPage(0); }},
    {"Saved",
     [](PageList& l) {
         l.markSaved({l.page(1), l.page(2)});
     }},
    {"Edit",
     [](PageList& l) {
         l.page(1)->setImage(page_state::patterned(QImage::Format_Grayscale8, 30, 30, 77));
         l.page(1)->params().PDF_Title = QStringLiteral("bearbeitet");
         l.imageChanged(1);
     }},
    {"Remove",
     [](PageList& l) {
         l.removePages({0, 2});
     }},
    {"Rotate180",
     [](PageList& l) {
         l.selectRows({0});
         rotateSelectedPages(l, 180);
     }},
    {"Clear", [](PageList& l) { l.clear(); }},
    {"InsertAgain", [](PageList& l) { insertForms(l, 30); }},
};

// After every kind of change the journal on disk reads back as exactly the list:
// pixels, labels, order, records and saved marks.
TEST_F(PageJournalTest, JournalReadsBackAsTheListAfterEveryChange) {
    for (const Change& change : kChanges) {
        change.apply(list);
        EXPECT_EQ(journaled(), stateOf(list)) << "after " << change.name;
    }
}

// Pages spilled by the page store are the journal's files too: no page is compressed
// twice, and the folder holds one file per page besides the journal.
TEST_F(PageJournalTest, SpilledPageIsNotWrittenTwice) {
    setPageMemoryBudget(1);
    for (int i = 0; i < 6; ++i) {
        list.appendPages({newPage(QImage::Format_RGB888, i, 120, 90)});
    }
    ASSERT_EQ(journaled(), stateOf(list));
    const QStringList files =
        QDir(journal->folder()).entryList({QStringLiteral("page-*")}, QDir::Files);
    EXPECT_EQ(files.size(), 6) << files.join(u' ').toStdString();
}

// When the list is empty there is nothing to recover: the journal goes, and with the
// pages gone no file of theirs stays.
TEST_F(PageJournalTest, EmptyListLeavesNoJournalAndNoFile) {
    insertForms(list, 1);
    list.selectRows({1});
    rotateSelectedPages(list, -90);
    ASSERT_TRUE(journal->waitWritten(20000));
    EXPECT_TRUE(QFile::exists(journalPath()));
    list.clear();
    ASSERT_TRUE(journal->waitWritten(20000));
    EXPECT_FALSE(QFile::exists(journalPath()));
    EXPECT_TRUE(testing_env::waitFor([&] {
        return QDir(journal->folder()).entryList(QDir::Files).isEmpty();
    })) << QDir(journal->folder()).entryList(QDir::Files).join(u' ').toStdString();
}

// Pages rotated right after they arrived, before the writer took them: the journal
// still holds each page as it arrived and then turned, never a mix.
TEST_F(PageJournalTest, ChangesFasterThanTheWriterAreAllJournaled) {
    for (int round = 0; round < 3; ++round) {
        const PageList::Batch batch(list);
        for (int i = 0; i < 8; ++i) {
            list.appendLabelledPages({newPage(QImage::Format_RGB888, round * 10 + i, 700, 500)});
        }
        list.selectRows({0, 1, 2, 3, 4, 5, 6, 7});
        rotateSelectedPages(list, 90);
        rotateSelectedPages(list, 180);
    }
    EXPECT_EQ(journaled(), stateOf(list));
}

// A journal that grew is rewritten as a description of the list and still reads back
// as it.
TEST_F(PageJournalTest, GrownJournalIsRewritten) {
    for (int i = 0; i < 40; ++i) {
        insertForms(list, i * 4);
    }
    {
        const PageList::Batch batch(list);
        for (int i = 0; i < 900; ++i) { // Order records of 160 pages: about 1.2 MB
            list.movePages({i % 160}, (i * 7) % 160);
        }
    }
    EXPECT_EQ(journaled(), stateOf(list));
    EXPECT_LT(QFileInfo(journalPath()).size(), qint64(512) << 10);
}

/// Lets files of the process grow only to `bytes` for the time it lives; a write beyond
/// fails as on a full disk (EFBIG), without the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// A full disk ends journaling with one notice; the list works on as before.
TEST_F(PageJournalTest, FullDiskEndsJournalingOnce) {
    int failures = 0;
    QObject::connect(journal.get(), &PageJournal::failed, [&] { ++failures; });
    insertForms(list, 1);
    ASSERT_TRUE(journal->waitWritten(20000));
    {
        const FileSizeLimit full(2000); // a page file of noise is larger
        list.appendPages({newPage(QImage::Format_RGB888, 5, 400, 300)});
        EXPECT_FALSE(journal->waitWritten(20000));
    }
    EXPECT_TRUE(testing_env::waitFor([&] { return failures == 1; }));
    EXPECT_FALSE(journal->isActive());
    EXPECT_FALSE(QFile::exists(journalPath())) << "no stale journal to recover from";
    list.removePages({0});
    insertForms(list, 9);
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(list.count(), 8);
    EXPECT_FALSE(list.page(7)->image().isNull());
}

} // namespace
