#pragma once

#include "output/PdfObjects.h"
#include "output/internal/PdfCache.h"
#include "pages/TIOParams.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace output {

struct EncodedImage;

/// Rounds to the nearest integer, halves to the even neighbour (2.5 → 2, 3.5 → 4).
std::int64_t roundHalfEven(double value);

/// Where an image of w × h pixels goes in a box of bw × bh points, relative to the
/// box: scaled by the limiting side (enlarging only when `enlarge`), at the top-left
/// corner or centred. Any side of 0 gives an empty rectangle.
struct FitRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FitRect&) const = default;
};
FitRect fitImage(std::int32_t w, std::int32_t h, std::int32_t bw, std::int32_t bh, bool enlarge,
                 bool centred);

/// Builds one PDF 1.4 document of pages that each show one image, and writes it in
/// one pass with a cross-reference table and trailer.
///
/// Object numbers follow registration: catalog 1, shared resources 2, document
/// information 3, then per page its content stream, page dictionary, [soft mask,]
/// image, and the page tree root last. Image data is encoded when its page is added
/// and moves to a temporary file at once, so memory does not grow with the pages.
///
/// Order of calls: construct, add pages, exactly one `SaveToStream`/`SaveToFile`,
/// destroy. Not thread-safe; `encodePdfImage` may prepare images on other threads
/// for `AddPageWithImage(EncodedImage)`.
class TIEPDFBuilder {
public:
    TIEPDFBuilder();
    ~TIEPDFBuilder();
    TIEPDFBuilder(const TIEPDFBuilder&) = delete;
    TIEPDFBuilder& operator=(const TIEPDFBuilder&) = delete;

    /// Adds a page showing `bitmap` (a writer bitmap, see `toWriterBitmap`), sized
    /// from the record's paper size and margin (110 pixels per inch when the size is
    /// below 1) and encoded with its compression. Returns the page index.
    int AddPageWithImage(const QImage& bitmap, pages::TIOParams& params);
    /// The same for an image encoded beforehand with `encodePdfImage`.
    int AddPageWithImage(EncodedImage image, const pages::TIOParams& params);

    /// Adds an empty page of the given size in points and makes it current.
    int AddPage(std::int32_t paperWidth, std::int32_t paperHeight);

    /// Draws `bitmap` on the current page into the rectangle with top-left corner
    /// (x, y) points from the page's top-left corner and size width × height points
    /// (-1: from the other side and the aspect ratio; 0: the pixel count; other
    /// negative values count by their magnitude; at least 1), turned by `rotation`
    /// degrees counter-clockwise, with fill opacity `opacity` (0..1).
    void AddImage(double x, double y, std::int32_t width, std::int32_t height, const QImage& bitmap,
                  double rotation, double opacity, pages::TIOParams& params);
    void AddImage(double x, double y, std::int32_t width, std::int32_t height, EncodedImage image,
                  double rotation, double opacity);

    /// Completes the document and writes it into `fs` from its current position.
    /// Empty texts are left out of the document information; an invalid
    /// `creationDateTime` means now, in local time. Throws `common::Error`.
    void SaveToStream(QIODevice& fs, const QString& title, const QString& author,
                      const QString& subject, const QString& keywords, const QString& creator,
                      const QString& producer, const QDateTime& creationDateTime = {});
    void SaveToFile(const QString& fileName, const QString& title, const QString& author,
                    const QString& subject, const QString& keywords, const QString& creator,
                    const QString& producer, const QDateTime& creationDateTime = {});

    int PageCount() const { return int(pages.size()); }
    int CurrentPageIndex() const { return fPageIndex; }

    /// Uses `id` (16 bytes) as the file identifier instead of a random one, so that
    /// two runs give the same bytes.
    void setStaticId(const QByteArray& id) { m_staticId = id; }

private:
    void registerObject(TIEPDFObject* object);
    /// Registers the soft mask of `image` (its alpha rows) and returns it.
    TIEPDFStreamObject* addSoftMask(EncodedImage& image);
    /// Registers the image XObject, adds it to the resources; returns its name "lm" + p.
    std::string addImageStream(EncodedImage& image, const TIEPDFStreamObject* softMask);
    TIEPDFDictionaryObject& xObjects();
    TIEPDFDictionaryObject& extGStates();
    std::string fillOpacityState(double opacity);
    void fillInfo(const QString& title, const QString& author, const QString& subject,
                  const QString& keywords, const QString& creator, const QString& producer,
                  const QDateTime& creationDateTime);
    TIEPDFDictionaryObject* buildPageTree();
    void writeDocument(QIODevice& fs);
    QByteArray fileId() const;

    std::vector<TIEPDFObject*> indirectObjects;
    std::vector<std::unique_ptr<TIEPDFDictionaryObject>> pages;
    std::vector<std::unique_ptr<TIEPDFStreamObject>> images;
    std::vector<std::unique_ptr<TIEPDFStreamObject>> contentStreams;
    std::unique_ptr<TIEPDFDictionaryObject> resources;
    std::unique_ptr<TIEPDFDictionaryObject> catalog;
    std::unique_ptr<TIEPDFDictionaryObject> fonts;
    std::unique_ptr<TIEPDFDictionaryObject> info;
    std::bitset<256> usedStrokeTransps;
    std::bitset<256> usedFillTransps;
    std::vector<std::pair<double, double>> pagesSizes;
    int fPageIndex = -1;

    PdfCache m_cache;
    QByteArray m_staticId;
};

} // namespace output
