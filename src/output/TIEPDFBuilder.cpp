/*
 * Builds a PDF from pages that each carry one image. Each page gets a content stream and a page
 * dictionary. Each image gets an image stream, plus a soft-mask stream when it has alpha. All of
 * these go into the shared resource dictionary and the `indirectObjects` list, in the order they
 * are created. That list's order fixes both the object numbers and the write order. Saving then
 * adds the document information and a page tree root. It writes every registered object and builds
 * the cross-reference table from the byte offsets recorded during that single pass.
 */
#include "output/TIEPDFBuilder.h"

#include "common/Error.h"
#include "output/PdfOutput.h"
#include "output/internal/PdfImageEncoder.h"
#include "output/internal/PdfText.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace output {

namespace {

// Emits a new line, the format text, then the two numbers separated by a space, e.g. ("1. 0. 0. 1.
// ", 60, 797) gives the start of a translation matrix line.
std::string fitLine(const char* format, double a, double b) {
    return std::string("\n") + format + pdftext::fixed2(a) + " " + pdftext::fixed2(b);
}

/// Width or height of a drawn image after the rules for -1, 0 and negative values.
std::pair<std::int64_t, std::int64_t> drawSize(std::int64_t w, std::int64_t h, int pixelsW,
                                               int pixelsH) {
    // A side of 0 takes the pixel count before the negative rules run, so a zero side never
    // reaches the -1 branch.
    if (w == 0) {
        w = pixelsW;
    }
    if (h == 0) {
        h = pixelsH;
    }
    // Only values below -1 flip their sign; -1 itself stays as the marker for deriving this side
    // from the other one.
    if (w < -1) {
        w = -w;
    }
    if (h < -1) {
        h = -h;
    }
    if (w == -1 && h == -1) {
        w = pixelsW;
        h = pixelsH;
    } else if (w == -1) {
        // Derives the width from the height and the pixel aspect ratio, e.g. h 200 for a 400 × 300
        // image gives 266.67, rounded to 267; without a pixel height the height is reused.
        w = pixelsH > 0 ? roundHalfEven(double(h) * pixelsW / pixelsH) : h;
    } else if (h == -1) {
        h = pixelsW > 0 ? roundHalfEven(double(w) * pixelsH / pixelsW) : w;
    }
    // Clamping to 1 keeps a degenerate input, such as a 0 side on an image of 0 pixels, from
    // drawing with zero or negative scale.
    return {std::max<std::int64_t>(w, 1), std::max<std::int64_t>(h, 1)};
}

} // namespace

std::int64_t roundHalfEven(double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even unless someone
    // changed it; do it explicitly so the result never depends on that.
    const double floor = std::floor(value);
    const double diff = value - floor;
    double result = floor;
    // Rounds up past the half, or at exactly the half from an odd floor: -2.5 has floor -3, which
    // is odd, so it gives -2; 2.5 has floor 2 and stays 2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) {
        result = floor + 1.0;
    }
    return static_cast<std::int64_t>(result);
}

FitRect fitImage(std::int32_t w, std::int32_t h, std::int32_t bw, std::int32_t bh, bool enlarge,
                 bool centred) {
    if (w == 0 || h == 0 || bw == 0 || bh == 0) {
        return {};
    }
    // Compares how far each side overflows its box; the larger ratio decides the scale, and a tie
    // picks the height, which gives the same scale.
    const bool widthLimits = double(w) / bw > double(h) / bh;
    const std::int32_t boxSide = widthLimits ? bw : bh;
    const std::int32_t imageSide = widthLimits ? w : h;
    std::int64_t width = w;
    std::int64_t height = h;
    // An image that already fits keeps its pixel size unless enlarging is allowed. Example: 1000 ×
    // 500 into 400 × 400 scales by 0.4 to 400 × 200, and centring puts it at top 100, bottom 300.
    if (boxSide < imageSide || enlarge) {
        const double s = double(boxSide) / imageSide;
        width = roundHalfEven(w * s);
        height = roundHalfEven(h * s);
    }
    FitRect r;
    if (centred) {
        // Truncation moves an odd remainder toward zero, so a centred image may sit half a point
        // toward the top-left.
        r.left = std::int32_t(std::trunc(bw / 2.0 - double(width) / 2.0));
        r.top = std::int32_t(std::trunc(bh / 2.0 - double(height) / 2.0));
    }
    r.right = std::int32_t(r.left + width);
    r.bottom = std::int32_t(r.top + height);
    return r;
}

// Registration order makes the catalog object 1, resources 2 and information 3; `writeDocument`
// writes "/Root 1 0 R" as a fixed number and so depends on the catalog being registered first.
TIEPDFBuilder::TIEPDFBuilder() {
    catalog = std::make_unique<TIEPDFDictionaryObject>();
    catalog->add("Type", new TIEPDFNameObject("Catalog"));
    registerObject(catalog.get());

    resources = std::make_unique<TIEPDFDictionaryObject>();
    resources->DontFree = true;
    auto* procSet = new TIEPDFArrayObject;
    procSet->add(new TIEPDFNameObject("PDF"));
    procSet->add(new TIEPDFNameObject("ImageB"));
    resources->add("ProcSet", procSet);
    // `xObjects()` and `extGStates()` cast these entries back to dictionaries, so they must exist
    // from construction on.
    resources->add("XObject", new TIEPDFDictionaryObject);
    resources->add("Font", new TIEPDFDictionaryObject);
    resources->add("ExtGState", new TIEPDFDictionaryObject);
    registerObject(resources.get());

    info = std::make_unique<TIEPDFDictionaryObject>();
    registerObject(info.get());
    usedStrokeTransps.reset();
    usedFillTransps.reset();
}

TIEPDFBuilder::~TIEPDFBuilder() = default;

// Object numbers start at 1 because the cross-reference table reserves entry 0 as the free-list
// head.
void TIEPDFBuilder::registerObject(TIEPDFObject* object) {
    indirectObjects.push_back(object);
    object->Index = std::int32_t(indirectObjects.size());
}

TIEPDFDictionaryObject& TIEPDFBuilder::xObjects() {
    return static_cast<TIEPDFDictionaryObject&>(*resources->get("XObject"));
}

TIEPDFDictionaryObject& TIEPDFBuilder::extGStates() {
    return static_cast<TIEPDFDictionaryObject&>(*resources->get("ExtGState"));
}

int TIEPDFBuilder::AddPageWithImage(const QImage& bitmap, pages::TIOParams& params) {
    EncodedImage image = encodePdfImage(bitmap, params);
    return AddPageWithImage(std::move(image), params);
}

int TIEPDFBuilder::AddPageWithImage(EncodedImage image, const pages::TIOParams& params) {
    std::int64_t paperW = params.PDF_PaperWidth;
    std::int64_t paperH = params.PDF_PaperHeight;
    const std::int64_t margin = params.PDF_PageMargin;
    // Without a paper size, the image is measured at 110 pixels per inch in 72-point inches plus
    // both margins: 1100 pixels and margin 20 give 720 + 40 = 760 points.
    if (paperW < 1 || paperH < 1) {
        paperW = roundHalfEven(image.width / 110.0 * 72.0) + 2 * margin;
        paperH = roundHalfEven(image.height / 110.0 * 72.0) + 2 * margin;
    }
    // Enlarging is the default; the shrink-only option keeps small images at their pixel size in
    // points.
    const bool enlarge = (params.PDF_ImageOptions & pages::iepioShrinkOnly) == 0;
    const bool centred = (params.PDF_ImageOptions & pages::iepioCentered) != 0;
    const FitRect r = fitImage(image.width, image.height, std::int32_t(paperW - 2 * margin),
                               std::int32_t(paperH - 2 * margin), enlarge, centred);
    // The page is added first so that `AddImage` draws on it as the current page; the fit
    // rectangle is relative to the margin box, hence the margin offset.
    AddPage(std::int32_t(paperW), std::int32_t(paperH));
    AddImage(double(margin + r.left), double(margin + r.top), r.right - r.left, r.bottom - r.top,
             std::move(image), 0.0, 1.0);
    return fPageIndex;
}

int TIEPDFBuilder::AddPage(std::int32_t paperWidth, std::int32_t paperHeight) {
    auto* mediaBox = new TIEPDFArrayObject;
    for (const std::int32_t v : {0, 0, paperWidth, paperHeight}) {
        mediaBox->add(new TIEPDFIntegerObject(v));
    }
    // Content stream and page dictionary are appended once per page, so `contentStreams` and
    // `pages` share indices with `fPageIndex`.
    contentStreams.push_back(std::make_unique<TIEPDFStreamObject>());
    registerObject(contentStreams.back().get());

    auto page = std::make_unique<TIEPDFDictionaryObject>();
    page->add("Type", new TIEPDFNameObject("Page"));
    page->add("Resources", new TIEPDFRefObject(resources->Index));
    page->add("MediaBox", mediaBox);
    page->add("Contents", new TIEPDFRefObject(contentStreams.back()->Index));
    registerObject(page.get());
    pages.push_back(std::move(page));

    fPageIndex = int(pages.size()) - 1;
    // The page height kept here lets `AddImage` turn top-down y values into PDF's bottom-up
    // coordinates.
    pagesSizes.emplace_back(paperWidth, paperHeight);
    return fPageIndex;
}

void TIEPDFBuilder::AddImage(double x, double y, std::int32_t width, std::int32_t height,
                             const QImage& bitmap, double rotation, double opacity,
                             pages::TIOParams& params) {
    AddImage(x, y, width, height, encodePdfImage(bitmap, params), rotation, opacity);
}

std::string TIEPDFBuilder::fillOpacityState(double opacity) {
    // Opacity maps to one of 256 levels by truncation: 0.5 gives 127.5, so the name is "GSF127".
    const int level = std::clamp(int(std::trunc(opacity * 255.0)), 0, 255);
    const std::string name = "GSF" + pdftext::integer(level);
    // Each level's graphics state is added only once, and its "ca" keeps the first opacity that
    // mapped to that level.
    if (!usedFillTransps.test(std::size_t(level))) {
        auto* state = new TIEPDFDictionaryObject;
        state->add("ca", new TIEPDFRealObject(opacity));
        extGStates().add(name, state);
        usedFillTransps.set(std::size_t(level));
    }
    return name;
}

TIEPDFStreamObject* TIEPDFBuilder::addSoftMask(EncodedImage& image) {
    // The mask is registered before its image, so the image's "SMask" can refer to its object
    // number.
    auto mask = std::make_unique<TIEPDFStreamObject>(std::move(*image.alpha));
    mask->dict->add("Type", new TIEPDFNameObject("XObject"));
    mask->dict->add("Subtype", new TIEPDFNameObject("Image"));
    mask->dict->add("ColorSpace", new TIEPDFNameObject("DeviceGray"));
    mask->dict->add("BitsPerComponent", new TIEPDFIntegerObject(8));
    mask->dict->add("Width", new TIEPDFIntegerObject(image.width));
    mask->dict->add("Height", new TIEPDFIntegerObject(image.height));
    registerObject(mask.get());
    // Flushing right after registration hands the encoded bytes to the cache, so they are not held
    // in memory until the save.
    mask->FlushToCache(m_cache);
    images.push_back(std::move(mask));
    return images.back().get();
}

std::string TIEPDFBuilder::addImageStream(EncodedImage& image, const TIEPDFStreamObject* softMask) {
    auto stream = std::make_unique<TIEPDFStreamObject>(std::move(image.data));
    for (auto& entry : image.entries->items) {
        stream->dict->items.push_back(std::move(entry));
    }
    // Inserting "Subtype" first and then "Type" at the front leaves "Type" as the first entry and
    // "Subtype" as the second.
    stream->dict->insertFront("Subtype", new TIEPDFNameObject("Image"));
    stream->dict->insertFront("Type", new TIEPDFNameObject("XObject"));
    stream->dict->add("Width", new TIEPDFIntegerObject(image.width));
    stream->dict->add("Height", new TIEPDFIntegerObject(image.height));
    if (softMask != nullptr) {
        stream->dict->add("SMask", new TIEPDFRefObject(softMask->Index));
    }
    registerObject(stream.get());
    stream->FlushToCache(m_cache);
    // The name counts every stream before this one, masks included, so names are unique but skip
    // numbers: a first image with a mask becomes "lm1".
    const std::string name = "lm" + pdftext::integer(std::int64_t(images.size()));
    xObjects().add(name, new TIEPDFRefObject(stream->Index));
    images.push_back(std::move(stream));
    return name;
}

void TIEPDFBuilder::AddImage(double x, double y, std::int32_t width, std::int32_t height,
                             EncodedImage image, double rotation, double opacity) {
    // `fPageIndex` is -1 until `AddPage` runs, and it indexes `pagesSizes` and `contentStreams`
    // below.
    if (fPageIndex < 0) {
        throw std::logic_error("TIEPDFBuilder::AddImage needs a page");
    }
    const TIEPDFStreamObject* softMask = image.alpha ? addSoftMask(image) : nullptr;
    const std::string imageName = addImageStream(image, softMask);

    // The unit square, centred on the origin, is scaled to the rectangle, turned about
    // its centre and moved there; Y counts from the page's bottom edge in PDF.
    const auto [w, h] = drawSize(width, height, image.width, image.height);
    // Example: page height 842, x 10, y 20, size 100 × 50 gives top 822 and the centre (60, 797).
    const double top = pagesSizes[std::size_t(fPageIndex)].second - y;
    std::string content = "\nq";
    content += fitLine("1. 0. 0. 1. ", x + double(w) / 2.0, top - double(h) / 2.0) + " cm";
    // The rotation is applied about the rectangle's centre, because the translation to the centre
    // comes before it.
    if (rotation != 0.0) {
        const double a = rotation * std::numbers::pi / 180.0;
        content += fitLine("", std::cos(a), std::sin(a)) + " " + pdftext::fixed2(-std::sin(a)) +
                   " " + pdftext::fixed2(std::cos(a)) + " 0 0 cm";
    }
    content += '\n';
    content += pdftext::fixed2(double(w)) + " 0. 0. " + pdftext::fixed2(double(h)) + " 0. 0. cm";
    // Scaling the image's unit square to w × h and then shifting by -0.5 centres that square on
    // the origin set above.
    content += fitLine("1. 0. 0. 1. ", -0.5, -0.5) + " cm";
    content += "\n/" + fillOpacityState(opacity) + " gs";
    content += "\n/" + imageName + " Do";
    // The q/Q pair restores the graphics state, so this image's matrix and opacity do not carry
    // over to the next drawing on the page.
    content += "\nQ";
    contentStreams[std::size_t(fPageIndex)]->AddContent(content);
}

void TIEPDFBuilder::fillInfo(const QString& title, const QString& author, const QString& subject,
                             const QString& keywords, const QString& creator,
                             const QString& producer, const QDateTime& creationDateTime) {
    const std::pair<const char*, const QString*> texts[] = {
        {"Title", &title},       {"Author", &author},   {"Subject", &subject},
        {"Keywords", &keywords}, {"Creator", &creator}, {"Producer", &producer}};
    for (const auto& [key, text] : texts) {
        if (!text->isEmpty()) {
            info->add(key, new TIEPDFStringObject(pdftext::textString(*text)));
        }
    }
    // Both dates receive the same value, so a new document reads as modified at its creation.
    const QDateTime when =
        creationDateTime.isValid() ? creationDateTime : QDateTime::currentDateTime();
    const QByteArray date = pdftext::date(when);
    info->add("CreationDate", new TIEPDFStringObject(date));
    info->add("ModDate", new TIEPDFStringObject(date));
}

// The root is registered last and returned to `SaveToStream`, which owns it and removes it from
// `indirectObjects` after writing.
TIEPDFDictionaryObject* TIEPDFBuilder::buildPageTree() {
    auto* root = new TIEPDFDictionaryObject;
    registerObject(root);
    root->add("Type", new TIEPDFNameObject("Pages"));
    auto* kids = new TIEPDFArrayObject;
    for (const auto& page : pages) {
        kids->add(new TIEPDFRefObject(page->Index));
        // Every page gets its "Parent" only here, when the tree is built at save time.
        page->add("Parent", new TIEPDFRefObject(root->Index));
    }
    root->add("Kids", kids);
    root->add("Count", new TIEPDFIntegerObject(std::int32_t(pages.size())));
    catalog->add("Pages", new TIEPDFRefObject(root->Index));
    return root;
}

QByteArray TIEPDFBuilder::fileId() const {
    // Any identifier other than exactly 16 bytes is ignored, and the identifier comes from random
    // bytes instead.
    if (m_staticId.size() == 16) {
        return m_staticId.toHex();
    }
    quint32 words[4];
    // Four 32-bit words give 16 random bytes, 32 hex digits.
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

void TIEPDFBuilder::writeDocument(QIODevice& fs) {
    PdfOutput out(fs);
    // The second line is the usual binary marker comment of bytes above 127.
    out.write("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    for (TIEPDFObject* object : indirectObjects) {
        // Offsets are recorded during this pass, because the cross-reference table written after
        // it needs each object's byte position.
        object->Position = out.position();
        out.write(pdftext::integer(object->Index));
        out.write(" 0 obj\n");
        object->Write(out);
        out.write("\nendobj\n");
    }
    const std::int64_t xref = out.position();
    // The count includes entry 0, the free entry with generation 65535.
    const std::string count = pdftext::integer(std::int64_t(indirectObjects.size()) + 1);
    out.write("xref\n0 " + count + "\n0000000000 65535 f \n");
    for (const TIEPDFObject* object : indirectObjects) {
        char entry[32];
        // Each entry is 20 bytes, e.g. an object at byte 15 gives "0000000015 00000 n " and a
        // newline.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                      static_cast<long long>(object->Position));
        out.write(entry);
    }
    const QByteArray id = "<" + fileId() + ">";
    // The trailer lists the same identifier twice.
    out.write("trailer\n<< /Size " + count + "\n/Root 1 0 R\n/Info " +
              pdftext::integer(info->Index) + " 0 R\n/ID [");
    out.write(id + " " + id + "]");
    out.write(">>\nstartxref\n" + pdftext::integer(xref) + "\n%%EOF\n");
    out.flush();
}

void TIEPDFBuilder::SaveToStream(QIODevice& fs, const QString& title, const QString& author,
                                 const QString& subject, const QString& keywords,
                                 const QString& creator, const QString& producer,
                                 const QDateTime& creationDateTime) {
    fillInfo(title, author, subject, keywords, creator, producer, creationDateTime);
    std::unique_ptr<TIEPDFDictionaryObject> root(buildPageTree());
    try {
        writeDocument(fs);
    } catch (...) {
        // The page tree root is the last registered object, so `pop_back` removes exactly it on
        // both paths before the `unique_ptr` deletes it.
        indirectObjects.pop_back();
        throw;
    }
    indirectObjects.pop_back();
}

void TIEPDFBuilder::SaveToFile(const QString& fileName, const QString& title, const QString& author,
                               const QString& subject, const QString& keywords,
                               const QString& creator, const QString& producer,
                               const QDateTime& creationDateTime) {
    QFile file(fileName);
    // Truncate replaces the contents of an existing file; a failure to open reports Qt's reason
    // together with the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw common::Error("cannot create the file: " + file.errorString().toStdString(),
                            fileName);
    }
    SaveToStream(file, title, author, subject, keywords, creator, producer, creationDateTime);
    // A failed flush is reported as a write error.
    if (!file.flush()) {
        throw common::Error("cannot write the file: " + file.errorString().toStdString(), fileName);
    }
}

} // namespace output
