// folionix ocr: the same hand-off from the command line.

#include "OcrTestSupport.h"
#include "common/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ocrtest;

TEST(OcrCommandTest, WritesSearchablePdfWithDocumentInfo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TextPage> pages = mixedPages();
    const QString first = dir.filePath(QStringLiteral("seite eins.png"));
    const QString second = dir.filePath(QStringLiteral("seite2.tif"));
    ASSERT_TRUE(renderTextPage(pages[0]).save(first));
    writeTiff(second, {renderTextPage(pages[1])});
    const QString out = dir.filePath(QStringLiteral("Ergebnis mit Text.pdf"));

    const ToolResult result =
        runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                {QStringLiteral("ocr"), QStringLiteral("-o"), out, QStringLiteral("--title"),
                 QStringLiteral("Akte"), QStringLiteral("--author"), QStringLiteral("Anna"),
                 QStringLiteral("--subject"), QStringLiteral("Post"), QStringLiteral("--keywords"),
                 QStringLiteral("Rechnung,2024"), first, second});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(qpdfCheckPasses(out));
    EXPECT_EQ(pdfPageSizes(out).size(), 2);
    EXPECT_TRUE(normalizedText(pdfText(out, 1)).contains(QStringLiteral("rechnung nummer 4711")));
    EXPECT_TRUE(normalizedText(pdfText(out, 2)).contains(QStringLiteral("quick brown fox")));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Title")),
              QStringLiteral("Tarnholts Folionix Light - Akte"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Author")), QStringLiteral("Anna"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Subject")), QStringLiteral("Post"));
    EXPECT_EQ(pdfInfoValue(out, QStringLiteral("Keywords")), QStringLiteral("Rechnung,2024"));
}

TEST(OcrCommandTest, WithoutOutputFileIsAUsageError) {
    const ToolResult result = runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                                      {QStringLiteral("ocr"), QStringLiteral("seite.png")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("folionix ocr -o OUT.pdf")));
}
