// The byte layout of written documents, read back by offsets and checked with qpdf
// and poppler's tools.

#include "PdfTestTools.h"

#include "output/PdfWriter.h"
#include "output/TIEPDFBuilder.h"
#include "pages/PageImage.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace pdftest;
using pages::TIOParams;

namespace {

// Starts from default-constructed TIOParams and changes only the compression, so every other
// setting stays at its default.
TIOParams withCompression(pages::TIOPDFCompression compression) {
    TIOParams p;
    p.PDF_Compression = compression;
    return p;
}

// The seed goes through to bilevelPattern, so two pages of the same size can carry different
// pixels; no compression keeps the image stream raw.
pages::PageRef rawBilevel(int w, int h, unsigned seed = 1) {
    return makePage(bilevelPattern(w, h, seed), withCompression(pages::ioPDF_UNCOMPRESSED));
}

class PdfLayoutTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("out.pdf")) const {
        return m_dir.filePath(name);
    }
    // Uses EXPECT rather than ASSERT, so a wrong page count or a failed qpdf check is reported and
    // the layout is still read for the later checks.
    Layout write(const pages::PageSequence& pages) {
        EXPECT_EQ(output::SaveToFilePDF(path(), pages), int(pages.size()));
        QString report;
        EXPECT_TRUE(qpdfCheck(path(), &report)) << report.toStdString();
        return readLayout(path());
    }
    // QTemporaryDir removes itself with the fixture, so each test writes into a fresh directory.
    QTemporaryDir m_dir;
};

} // namespace

// Numbering traced for two pages: 1 catalog, 2 shared resources, 3 info, then content, page and
// image for each page (4 to 6, 7 to 9), and the page tree as 10; /Size 11 also counts the free
// object 0.
TEST_F(PdfLayoutTest, TwoGroup4PagesGiveTenObjectsWithThePageTreeLast) {
    const Layout doc =
        write({makePage(bilevelPattern(64, 40)), makePage(bilevelPattern(64, 40, 2))});
    EXPECT_EQ(doc.size, 11);
    ASSERT_EQ(doc.xrefOffsets.size(), 10u);
    EXPECT_EQ(doc.body(1), "<< /Type /Catalog\n/Pages 10 0 R\n>>");
    // One resource dictionary names the images of all pages, and every page points at it.
    EXPECT_EQ(doc.body(2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm0 6 0 R\n/lm1 9 0 R\n>>\n"
                           "/Font << >>\n/ExtGState << /GSF255 << /ca 1\n>>\n>>\n>>");
    for (const int page : {0, 1}) {
        // Page 0 gives content 4, page 5 and image 6; page 1 gives 7, 8 and 9.
        const int content = 4 + 3 * page;
        EXPECT_TRUE(doc.dict(content).startsWith("<< /Length ")) << content;
        EXPECT_EQ(doc.body(content + 1),
                  "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents " +
                      QByteArray::number(content) + " 0 R\n/Parent 10 0 R\n>>");
        EXPECT_TRUE(
            doc.dict(content + 2).startsWith("<< /Type /XObject\n/Subtype /Image\n/Length "));
        EXPECT_TRUE(
            doc.dict(content + 2).contains("/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n"));
    }
    // The kids are the two page objects, 5 and 8, in page order.
    EXPECT_EQ(doc.body(10), "<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>");
    EXPECT_TRUE(doc.trailer.startsWith("trailer\n<< /Size 11\n/Root 1 0 R\n/Info 3 0 R\n/ID [<"));
}

TEST_F(PdfLayoutTest, CrossReferenceEntriesPointAtTheObjectLines) {
    // Three fixed objects, three per page and the page tree make ten objects, hence the xref
    // header 0 11 below.
    const Layout doc = write({makePage(colourPattern(30, 20), TIOParams{}), rawBilevel(33, 9)});
    EXPECT_TRUE(doc.bytes.startsWith("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n"));
    ASSERT_EQ(int(doc.xrefOffsets.size()), doc.size - 1);
    for (int k = 1; k <= int(doc.xrefOffsets.size()); ++k) {
        const qint64 at = doc.xrefOffsets[std::size_t(k - 1)];
        const QByteArray head = QByteArray::number(k) + " 0 obj\n";
        // Each offset must sit at the start of a line and land on its own object header.
        EXPECT_EQ(doc.bytes.at(at - 1), '\n') << "object " << k;
        EXPECT_EQ(doc.bytes.mid(at, head.size()), head) << "object " << k;
        EXPECT_FALSE(doc.body(k).isEmpty()) << "object " << k;
        // Only line feeds separate the layout lines; no carriage return appears in any dictionary.
        EXPECT_FALSE(doc.dict(k).contains('\r')) << "object " << k;
    }
    // startxref must hold the same offset at which the xref table was found.
    EXPECT_EQ(doc.startxref, doc.xrefPosition);
    EXPECT_EQ(doc.bytes.mid(doc.startxref, 5), "xref\n");
    EXPECT_TRUE(doc.bytes.mid(doc.startxref).startsWith("xref\n0 11\n0000000000 65535 f \n"));
    EXPECT_TRUE(
        doc.bytes.endsWith(">>\nstartxref\n" + QByteArray::number(doc.startxref) + "\n%%EOF\n"));
}

// A whole small document, byte for byte, as the layout rules make it.
TEST(PdfGoldenTest, OnePageDocumentMatchesTheLayoutExactly) {
    // Eight 1-bit pixels fill one byte per row, so the raw image stream is two bytes long.
    QImage bits = pages::newBilevelImage(8, 2);
    bits.scanLine(0)[0] = 0xAA;
    bits.scanLine(1)[0] = 0x0F;
    TIOParams params = withCompression(pages::ioPDF_UNCOMPRESSED);
    // A 16 × 4 paper with no margin: the 8 × 2 image is scaled by 2 on both sides, so the content
    // moves to the centre 8, 2, scales a unit square to 16 × 4 and shifts it back by half.
    params.PDF_PaperWidth = 16;
    params.PDF_PaperHeight = 4;
    output::TIEPDFBuilder builder;
    // A fixed ID makes the output repeatable byte for byte; both trailer ID entries carry it.
    builder.setStaticId(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    builder.AddPageWithImage(bits, params);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The zone is one hour ahead of UTC at this time, which the Info dates write as +01'00'.
    const QDateTime when(QDate(2024, 3, 15), QTime(14, 30, 5),
                         QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    // The title's parentheses come back escaped; the empty arguments add no Info entries, leaving
    // only Title, Creator, Producer and the two dates.
    builder.SaveToStream(buffer, "T(1)", "", "", "", "C", "P", when);

    const QByteArray content = "\nq\n1. 0. 0. 1. 8.00 2.00 cm\n16.00 0. 0. 4.00 0. 0. cm\n"
                               "1. 0. 0. 1. -0.50 -0.50 cm\n/GSF255 gs\n/lm0 Do\nQ";
    const QByteArray bodies[] = {
        "<< /Type /Catalog\n/Pages 7 0 R\n>>",
        "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm0 6 0 R\n>>\n/Font << >>\n"
        "/ExtGState << /GSF255 << /ca 1\n>>\n>>\n>>",
        "<< /Title (T\\(1\\))\n/Creator (C)\n/Producer (P)\n"
        "/CreationDate (D:20240315143005+01'00')\n/ModDate (D:20240315143005+01'00')\n>>",
        "<< /Length " + QByteArray::number(content.size()) + "\n>>\nstream\n" + content +
            "\nendstream",
        "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 16 4 ]\n/Contents 4 0 R\n"
        "/Parent 7 0 R\n>>",
        "<< /Type /XObject\n/Subtype /Image\n/Length 2\n/ColorSpace /DeviceGray\n"
        "/BitsPerComponent 1\n/Width 8\n/Height 2\n>>\nstream\n\xAA\x0F\nendstream",
        "<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>"};
    QByteArray expected("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    QByteArray xref("xref\n0 8\n0000000000 65535 f \n");
    // Each xref entry records the ten-digit, zero-padded size of the output before its object is
    // appended, which is that object's offset.
    for (int k = 0; k < 7; ++k) {
        xref += QByteArray::number(expected.size()).rightJustified(10, '0') + " 00000 n \n";
        expected += QByteArray::number(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
    }
    const QByteArray id = "<000102030405060708090a0b0c0d0e0f>";
    // Taken before the table is appended, this is the offset that startxref must name.
    const qsizetype xrefAt = expected.size();
    expected += xref + "trailer\n<< /Size 8\n/Root 1 0 R\n/Info 3 0 R\n/ID [" + id + " " + id +
                "]>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    EXPECT_EQ(buffer.data(), expected);
}
