// The rasterizer library through its exported C interface, as the plug-in calls it.

#include "PdfFixtures.h"
#include "PdfHelperApi.h"
#include "PdfTestTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Every chunk a sink receives, appended in the order of the calls.
struct Output {
    QByteArray bytes;
};

// Returning 0 lets the rasterizer go on; refuse below returns nonzero, which
// ARefusedOutputEndsTheCallAsAFailure shows ends the call with kReasonOutput.
extern "C" std::int32_t collect(void* context, const void* data, std::int64_t size) {
    static_cast<Output*>(context)->bytes.append(static_cast<const char*>(data), qsizetype(size));
    return 0;
}

extern "C" std::int32_t refuse(void*, const void*, std::int64_t) {
    return 1;
}

// True only if the file opens and every byte is written.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each test works on one source; TearDown releases it so a document the library keeps open between
// page calls is closed after every test.
class PdfHelperTest : public ::testing::Test {
protected:
    void TearDown() override { release(); }

    /// Uses `path` as the source of the following calls.
    void use(const QString& path) {
        // The source points into m_name, so m_name must outlive every call made with it; the null
        // and zero fields leave the stream members unused, making this a file source.
        m_name = QFile::encodeName(path);
        m_source = PdfHelperSource{m_name.constData(), nullptr, nullptr, nullptr, 0};
    }
    // Counting asks for page 1 to 1 only and writes the number of pages to m_count; `size` is the
    // resolution, as the test below shows with a 72 pt wide page giving 300 pixels at 300.
    std::int32_t count(std::int32_t size = 300) {
        return pdfMakeImageExt(&m_source, "", pdfhelper::kOutputCount, 1, 1, size, 0, &m_count,
                               nullptr, &m_status);
    }
    std::int32_t render(int page, Output& out, std::int32_t size = 300) {
        const PdfHelperSink sink{&out, collect};
        return pdfMakeImageExt(&m_source, "", pdfhelper::kOutputRender, page, page, size, 0,
                               &m_count, &sink, &m_status);
    }
    void release() { pdfReleaseDocument(&m_source); }

    QTemporaryDir m_dir;
    QByteArray m_name;
    PdfHelperSource m_source{};
    std::int32_t m_count = -1;
    PdfHelperStatus m_status{};
};

// Reads a little-endian 32-bit value; the top byte is shifted as unsigned to avoid overflowing
// int, and the cast back keeps negative values, such as a height of -150.
std::int32_t le32(const QByteArray& b, int at) {
    return std::int32_t(quint8(b[at]) | quint8(b[at + 1]) << 8 | quint8(b[at + 2]) << 16 |
                        quint32(quint8(b[at + 3])) << 24);
}

// A 72 × 36 pt page is 1 × 0.5 inch, so at 300 dpi it is 300 × 150 pixels; offset 28 is the bit
// count and offset 38 the horizontal pixels per metre, 300 / 0.0254 ≈ 11811.
TEST_F(PdfHelperTest, CountsAndRendersATopDownBmpWithTheResolution) {
    const QString pdf = m_dir.filePath("two.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 36, 2)));
    use(pdf);
    ASSERT_EQ(count(), 0) << m_status.text;
    EXPECT_EQ(m_count, 2);
    Output out;
    ASSERT_EQ(render(2, out), 0) << m_status.text;
    ASSERT_GE(out.bytes.size(), 62);
    EXPECT_TRUE(out.bytes.startsWith("BM"));
    EXPECT_EQ(le32(out.bytes, 18), 300);        // width
    EXPECT_EQ(le32(out.bytes, 22), -150);       // height, rows top-down
    EXPECT_EQ(le32(out.bytes, 28) & 0xFFFF, 1); // an empty page is black and white only
    EXPECT_EQ(le32(out.bytes, 38), 11811);      // 300 dpi in pixels per metre
}

struct ParameterCase {
    const char* name;
    const char* output;
    int first;
    int last;
    int reserved;
    bool sink;
};

class PdfHelperParameterTest : public PdfHelperTest,
                               public ::testing::WithParamInterface<ParameterCase> {};

// Each case must fail with kResultBadParameters and the parameters reason before anything reaches
// the sink.
TEST_P(PdfHelperParameterTest, UnexpectedParametersGiveMinusTwo) {
    const ParameterCase& c = GetParam();
    const QString pdf = m_dir.filePath("two.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72, 2)));
    use(pdf);
    Output out;
    const PdfHelperSink sink{&out, collect};
    EXPECT_EQ(pdfMakeImageExt(&m_source, "", c.output, c.first, c.last, 300, c.reserved, &m_count,
                              c.sink ? &sink : nullptr, &m_status),
              pdfhelper::kResultBadParameters);
    EXPECT_EQ(m_status.reason, pdfhelper::kReasonParameters);
    EXPECT_TRUE(out.bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PdfHelperParameterTest,
    ::testing::Values(ParameterCase{"UnknownOutputName", "page.png", 1, 1, 0, true},
                      ParameterCase{"FirstAndLastDiffer", "page.bmp", 1, 2, 0, true},
                      ParameterCase{"PageZero", "page.bmp", 0, 0, 0, true},
                      ParameterCase{"PageAfterTheLast", "page.bmp", 3, 3, 0, true},
                      ParameterCase{"ReservedNotZero", "page.XXX", 1, 1, 7, true},
                      ParameterCase{"RenderWithoutSink", "page.bmp", 1, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call leaves out one required pointer in turn: the source, the page count, the status, the
// output name, and in the extract call the sink.
TEST_F(PdfHelperTest, MissingPointersGiveMinusTwo) {
    const QString pdf = m_dir.filePath("one.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72)));
    use(pdf);
    EXPECT_EQ(pdfMakeImageExt(nullptr, "", "page.XXX", 1, 1, 300, 0, &m_count, nullptr, &m_status),
              pdfhelper::kResultBadParameters);
    EXPECT_EQ(pdfMakeImageExt(&m_source, "", "page.XXX", 1, 1, 300, 0, nullptr, nullptr, &m_status),
              pdfhelper::kResultBadParameters);
    EXPECT_EQ(pdfMakeImageExt(&m_source, "", "page.XXX", 1, 1, 300, 0, &m_count, nullptr, nullptr),
              pdfhelper::kResultBadParameters);
    EXPECT_EQ(pdfMakeImageExt(&m_source, "", nullptr, 1, 1, 300, 0, &m_count, nullptr, &m_status),
              pdfhelper::kResultBadParameters);
    EXPECT_EQ(pdfExtractImageExt(&m_source, "", 1, 300, 0, &m_count, nullptr, &m_status),
              pdfhelper::kResultBadParameters);
}

// 14400 pt is 200 inches, which at 300 dpi gives 60000 pixels a side; counting already refuses it
// and names page 1.
TEST_F(PdfHelperTest, APageTooLargeIsRefusedWhileCountingWithItsNumberAndSize) {
    const QString pdf = m_dir.filePath("large.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(14400, 14400, 3)));
    use(pdf);
    EXPECT_EQ(count(), pdfhelper::kResultFailure);
    EXPECT_EQ(m_status.reason, pdfhelper::kReasonPageTooLarge);
    EXPECT_EQ(m_status.page, 1);
    EXPECT_EQ(m_status.width, 60000);
    EXPECT_EQ(m_status.height, 60000);
    // In a pixel box the same pages fit.
    EXPECT_EQ(count(1000 + 1000 * 65536), 0) << m_status.text;
    Output out;
    EXPECT_EQ(render(3, out, 1000 + 1000 * 65536), 0) << m_status.text;
    EXPECT_EQ(le32(out.bytes, 18), 1000);
}

TEST_F(PdfHelperTest, ARefusedOutputEndsTheCallAsAFailure) {
    const QString pdf = m_dir.filePath("one.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72)));
    use(pdf);
    // The context stays null because refuse never reads it.
    const PdfHelperSink sink{nullptr, refuse};
    EXPECT_EQ(pdfMakeImageExt(&m_source, "", "page.bmp", 1, 1, 300, 0, &m_count, &sink, &m_status),
              pdfhelper::kResultFailure);
    EXPECT_EQ(m_status.reason, pdfhelper::kReasonOutput);
}

TEST_F(PdfHelperTest, TwoCallsRenderTwoPagesAtOnceAsOneAfterTheOther) {
    const QString pdf = m_dir.filePath("drawn.pdf");
    std::vector<pdffix::Sheet> sheets;
    // Six pages of different widths and colours make each page's bytes differ, so a mix-up between
    // threads would show.
    for (int i = 0; i < 6; ++i) {
        sheets.push_back({QSizeF(200 + 10 * i, 200), [i](QPainter& p, const QRectF& r) {
                              p.setPen(QPen(QColor(40 * i, 0, 200), 3));
                              for (int k = 0; k < 40; ++k) {
                                  p.drawLine(QPointF(0, 5 * k), QPointF(r.width(), 200 - 3 * k));
                              }
                          }});
    }
    ASSERT_TRUE(pdffix::writeQtPdf(pdf, sheets));
    use(pdf);
    std::vector<Output> alone(6);
    for (int page = 1; page <= 6; ++page) {
        ASSERT_EQ(render(page, alone[std::size_t(page - 1)]), 0) << m_status.text;
    }
    // Released so the threaded calls start from a fresh document and share the one source.
    release();
    std::vector<Output> together(6);
    // -9 is not a result the calls are expected to give, so a call that never ran fails the check.
    std::vector<std::int32_t> results(6, -9);
    // Each thread has its own status and page count and writes only the slots of its own pages, so
    // the test itself needs no lock.
    const auto renderEvery = [&](int first) {
        PdfHelperStatus status{};
        std::int32_t pages = 0;
        for (int page = first; page <= 6; page += 2) {
            const PdfHelperSink sink{&together[std::size_t(page - 1)], collect};
            results[std::size_t(page - 1)] = pdfMakeImageExt(&m_source, "", "page.bmp", page, page,
                                                             300, 0, &pages, &sink, &status);
        }
    };
    std::thread odd(renderEvery, 1);
    std::thread even(renderEvery, 2);
    odd.join();
    even.join();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(together[i].bytes, alone[i].bytes) << i;
    }
}

// One handle stays open after counting; after the file is rewritten with four pages, counting
// again reports 4, and release closes the handle.
TEST_F(PdfHelperTest, AChangedFileIsParsedAnewAndReleaseClosesIt) {
    const QString pdf = m_dir.filePath("changing.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72, 1)));
    use(pdf);
    ASSERT_EQ(count(), 0);
    EXPECT_EQ(m_count, 1);
    EXPECT_EQ(pdffix::openHandlesTo(pdf), 1); // kept for the page calls
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(72, 72, 4)));
    ASSERT_EQ(count(), 0);
    EXPECT_EQ(m_count, 4);
    release();
    EXPECT_EQ(pdffix::openHandlesTo(pdf), 0);
}

struct StreamState {
    QByteArray bytes;
    qint64 position = 0;
};

// Copies no more than the bytes left and returns how many, 0 at the end, advancing the position.
extern "C" std::int64_t readState(void* context, void* buffer, std::int64_t size) {
    auto* s = static_cast<StreamState*>(context);
    const qint64 n = std::min<qint64>(size, s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.constData() + s->position, std::size_t(n));
    s->position += n;
    return n;
}

extern "C" std::int64_t seekState(void* context, std::int64_t offset, std::int32_t whence) {
    auto* s = static_cast<StreamState*>(context);
    const qint64 base = whence == 0 ? 0 : whence == 1 ? s->position : s->bytes.size();
    if (base + offset < 0 || base + offset > s->bytes.size()) {
        return -1;
    }
    s->position = base + offset;
    return s->position;
}

TEST_F(PdfHelperTest, AStreamSourceGivesWhatTheFileGives) {
    const QString pdf = m_dir.filePath("two.pdf");
    ASSERT_TRUE(writeBytes(pdf, pdffix::minimalPdf(100, 50, 2)));
    use(pdf);
    Output fromFile;
    ASSERT_EQ(render(2, fromFile), 0);
    // Two values of the last source field must both give the same bytes as the file; each pass
    // releases its own stream source.
    for (const std::uint64_t key : {0ull, 77ull}) {
        StreamState state{pdftest::readFile(pdf)};
        const PdfHelperSource stream{nullptr, &state, readState, seekState, key};
        Output fromStream;
        const PdfHelperSink sink{&fromStream, collect};
        std::int32_t pages = 0;
        PdfHelperStatus status{};
        EXPECT_EQ(pdfMakeImageExt(&stream, "", "page.bmp", 2, 2, 300, 0, &pages, &sink, &status), 0)
            << status.text;
        EXPECT_EQ(pages, 2);
        EXPECT_EQ(fromStream.bytes, fromFile.bytes);
        pdfReleaseDocument(&stream);
    }
}

TEST_F(PdfHelperTest, ARepairedDocumentIsReportedAndItsWarningsStayOffStderr) {
    QByteArray bytes = pdffix::minimalPdf(72, 72, 1);
    // Putting a 9 in front of the offset after startxref makes it point at the wrong place, so the
    // library must repair the document.
    bytes.replace("startxref\n", "startxref\n9"); // a cross-reference offset that misses
    const QString pdf = m_dir.filePath("broken.pdf");
    ASSERT_TRUE(writeBytes(pdf, bytes));
    use(pdf);

    // Flushing before and after the switch keeps buffered text on the stream it was written for;
    // stderr is restored before any EXPECT so test output stays visible.
    std::fflush(stderr);
    const QString captured = m_dir.filePath("stderr.txt");
    const int saved = dup(STDERR_FILENO);
    std::FILE* sink = std::fopen(QFile::encodeName(captured).constData(), "w");
    ASSERT_NE(sink, nullptr);
    dup2(fileno(sink), STDERR_FILENO);
    const std::int32_t result = count();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(sink);

    EXPECT_EQ(result, 0) << m_status.text;
    EXPECT_EQ(m_count, 1);
    EXPECT_NE(m_status.flags & pdfhelper::kFlagRepaired, 0);
    EXPECT_NE(std::string(m_status.text).find("repair"), std::string::npos) << m_status.text;
    EXPECT_TRUE(pdftest::readFile(captured).isEmpty());
}

} // namespace
