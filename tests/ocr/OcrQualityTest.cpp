// Recognition quality of `folionix ocr` against Tesseract's own command line on
// generated office letters: 300 dpi, thresholded to 1 bit, with dust specks.

#include "OcrTestSupport.h"
#include "common/TestEnvironment.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ocrtest;

namespace {

// Letters are rendered at 300 dpi.
constexpr int kDpi = 300;
constexpr int kWidth = 2480; // A4 width at 300 dpi
constexpr int kMargin = 200;
// At 300 dpi, 11 pt is 11 / 72 × 300 ≈ 45.8 pixels, rounded up to 46.
constexpr int kFontPixels = 46; // 11 pt
// The spacing from one baseline to the next, in pixels.
constexpr int kLineHeight = 80;
// The number of dust specks drawn on each page.
constexpr int kSpecks = 70;
/// Our text may have at most this many percentage points more errors than Tesseract's.
constexpr double kCerTolerance = 0.1;

// The name is used for file names and traces. The lines are both what gets drawn and the reference
// text.
struct Letter {
    const char* name;
    QStringList lines;
};

const Letter kLetters[] = {
    {"German",
     {QStringLiteral("Sehr geehrte Damen und Herren,"),
      QStringLiteral("vielen Dank für Ihre Anfrage vom 12. März 2024. Gerne senden wir Ihnen"),
      QStringLiteral("unser Angebot für die Wartung der Büroanlagen in Ihrer Geschäftsstelle."),
      QStringLiteral("Die Prüfung der Geräte erfolgt zweimal jährlich durch unseren Kundendienst."),
      QStringLiteral("Der Preis beträgt 1.250,00 Euro zuzüglich Mehrwertsteuer je Quartal."),
      QStringLiteral("Bitte beachten Sie, dass die Kündigung drei Monate zum Monatsende gilt."),
      QStringLiteral("Für Rückfragen stehen wir Ihnen gerne zur Verfügung."),
      QStringLiteral("Mit freundlichen Grüßen")}},
    {"English",
     {QStringLiteral("Dear Sir or Madam,"),
      QStringLiteral("thank you for your order of 4 June 2024. Please find enclosed our invoice"),
      QStringLiteral("number 2024-0815 for the delivery of office furniture to your address."),
      QStringLiteral("The total amount of 3,480.50 EUR is due within thirty days of receipt."),
      QStringLiteral("Please quote the invoice number with your payment to our account."),
      QStringLiteral("If you have any questions about this invoice, do not hesitate to call us."),
      QStringLiteral("Yours faithfully,"), QStringLiteral("Customer Service")}},
};

/// The letter as a scanner delivers it in black and white: anti-aliased text
/// thresholded to 1 bit, with round specks of dust scattered over the page.
QImage renderLetter(const Letter& letter, quint32 seed) {
    // The top and bottom margins plus one line height per line: 8 lines give 2 × 200 + 8 × 80 =
    // 1040 pixels.
    const int height = 2 * kMargin + kLineHeight * int(letter.lines.size());
    QImage canvas(kWidth, height, QImage::Format_RGB888);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(kFontPixels);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText puts the baseline at y, so the first baseline is at 246 pixels and the top of
        // the text sits near the margin.
        int y = kMargin + kFontPixels;
        for (const QString& line : letter.lines) {
            painter.drawText(kMargin, y, line);
            y += kLineHeight;
        }
        // A fixed seed gives the same specks on every run, so error rates can be compared between
        // runs.
        QRandomGenerator random(seed);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int i = 0; i < kSpecks; ++i) {
            // Each speck's radius lies between 1.5 and 5 pixels, and its centre may be anywhere on
            // the page, including at an edge.
            const double radius = 1.5 + random.bounded(3.5);
            painter.drawEllipse(QPointF(random.bounded(kWidth), random.bounded(height)), radius,
                                radius);
        }
    }
    // Thresholding rather than dithering turns the anti-aliased grey edges into solid black or
    // white.
    QImage page = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // 300 / 0.0254 = 11811.02 dots per metre, rounded to 11811, so the saved image states 300 dpi.
    const int dpm = qRound(kDpi / 0.0254);
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    return page;
}

/// Symbols (neither letter, digit nor blank) of `text` that `truth` does not have.
QSet<QChar> straySymbols(const QString& text, const QString& truth) {
    QSet<QChar> symbols;
    for (const QChar c : text) {
        // Letters, digits and whitespace are ignored. A symbol counts only if it appears nowhere
        // in the reference text.
        if (!c.isLetterOrNumber() && !c.isSpace() && !truth.contains(c)) {
            symbols.insert(c);
        }
    }
    return symbols;
}

QString describe(const QSet<QChar>& symbols) {
    // QSet has no defined order, so the symbols come out in an arbitrary order; the string is only
    // used in the failure message.
    QString text;
    for (const QChar c : symbols) {
        text += c;
    }
    return text;
}

} // namespace

TEST(OcrQualityTest, TextLayerReadsAsWellAsTesseractsCommandLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList images;
    // Each letter gets the next seed, so the two pages get different speck patterns.
    quint32 seed = 17;
    for (const Letter& letter : kLetters) {
        images << dir.filePath(QString::fromLatin1(letter.name) + QStringLiteral(".png"));
        ASSERT_TRUE(renderLetter(letter, seed++).save(images.back()));
    }
    const QString ours = dir.filePath(QStringLiteral("folionix.pdf"));
    // A single run of the program takes all the images and writes one PDF, with page i+1 holding
    // letter i.
    const ToolResult run =
        runTool(testing_env::builtProgram(QStringLiteral("folionix")),
                QStringList{QStringLiteral("ocr"), QStringLiteral("-o"), ours} + images, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    for (int i = 0; i < int(std::size(kLetters)); ++i) {
        SCOPED_TRACE(kLetters[i].name);
        // Tesseract's command line with its defaults and the same languages, its text
        // layer read the same way as ours.
        const QString base = dir.filePath(QStringLiteral("tesseract%1").arg(i));
        const ToolResult peer = runTool(QStringLiteral("tesseract"),
                                        {images[i], base, QStringLiteral("-l"),
                                         QStringLiteral("deu+eng"), QStringLiteral("pdf")},
                                        120000);
        ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
        // The lines are joined by blanks, to match the text extracted from a page.
        const QString truth = kLetters[i].lines.join(QLatin1Char(' '));
        const QString theirText = pdfText(base + QStringLiteral(".pdf"));
        const QString ourText = pdfText(ours, i + 1);
        const double theirs = characterErrorRate(truth, theirText);
        const double our = characterErrorRate(truth, ourText);
        ::testing::Test::RecordProperty(std::string("cer_ours_") + kLetters[i].name,
                                        QString::number(our, 'f', 2).toStdString());
        ::testing::Test::RecordProperty(std::string("cer_tesseract_") + kLetters[i].name,
                                        QString::number(theirs, 'f', 2).toStdString());
        // Our error rate may exceed Tesseract's by at most kCerTolerance. On failure, both texts
        // are printed flattened to one line each.
        EXPECT_LE(our, theirs + kCerTolerance)
            << "ours: " << ourText.simplified().toStdString()
            << "\ntesseract: " << theirText.simplified().toStdString();
        // Symbols that both engines misread are removed, so only symbols unique to our text fail
        // the test.
        const QSet<QChar> extra = straySymbols(ourText, truth) - straySymbols(theirText, truth);
        EXPECT_TRUE(extra.isEmpty()) << "symbols only we read: " << describe(extra).toStdString();
        // The page comes out at the size of the sheet.
        EXPECT_EQ(pdfPageSizes(ours).value(i),
                  pdfPageSizes(base + QStringLiteral(".pdf")).value(0));
    }
}
