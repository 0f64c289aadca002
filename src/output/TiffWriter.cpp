/*
 * Writes pages as little-endian classic TIFF, one image file directory per page. WriteTiffImage
 * chooses an output form, writes the strips, then builds the directory with IfdBuilder. It links
 * the directory either through a freshly patched 8-byte header or by patching a link found by
 * walking the existing chain (findLinkSlot). All offsets count from the position where the TIFF
 * starts. SaveToStreamTIFF and TiffFileWriter call it once per page, re-seeking to that start each
 * time; SaveToFileTIFF and TiffFileWriter go through a ReplacingFile that only replaces the
 * destination on commit.
 */
#include "output/TiffWriter.h"

#include "common/Error.h"
#include "common/ReplacingFile.h"
#include "output/internal/IccSpace.h"
#include "output/internal/TiffIfd.h"
#include "output/internal/TiffOutputForm.h"
#include "output/internal/TiffStrips.h"

#include <QIODevice>

#include <iterator>
#include <map>
#include <optional>

namespace output {

namespace {

using namespace tiff;

// Field tags of TIFF 6.0 and its technical notes.
enum Tag : std::uint16_t {
    kNewSubfileType = 254,
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometricInterpretation = 262,
    kFillOrder = 266,
    kDocumentName = 269,
    kImageDescription = 270,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kPageName = 285,
    kXPosition = 286,
    kYPosition = 287,
    kT4Options = 292,
    kT6Options = 293,
    kResolutionUnit = 296,
    kPageNumber = 297,
    kPredictor = 317,
    kColorMap = 320,
    kCleanFaxData = 327,
    kExtraSamples = 338,
    kIccProfile = 34675,
};

// TIFF 6.0 values: ExtraSamples 2 marks unassociated alpha, ResolutionUnit 2 is the inch.
constexpr std::uint16_t kUnassociatedAlpha = 2;
constexpr std::uint16_t kInch = 2;

/// Where a new directory is linked into an existing file.
struct LinkSlot {
    // These defaults serve a new file: the header's link at 4, a next link of 0 that ends the
    // chain, and no earlier images, so WriteTiffImage returns 1.
    std::uint32_t offset = 4;   ///< of the 32-bit link to patch
    std::uint32_t previous = 0; ///< what it held: the new directory's next link
    int imageCount = 0;
};

/// Reads `size` bytes at `position` of the existing file. Never seeks past its end: a
/// buffer device grows (padded with zeros) on such a seek, and a file that is refused
/// must stay as it was.
void readAt(QIODevice& stream, std::int64_t position, std::uint8_t* bytes, int size) {
    if (position < 0 || position + size > stream.size() || !stream.seek(position) ||
        stream.read(reinterpret_cast<char*>(bytes), size) != size) {
        throw common::Error("cannot read the TIFF file to extend it", {}, -1, position);
    }
}

std::uint32_t readU32(QIODevice& stream, std::int64_t position) {
    std::uint8_t bytes[4];
    readAt(stream, position, bytes, 4);
    // Little-endian assembly; the top byte is widened first so shifting it by 24 cannot reach the
    // sign bit of an int. Bytes 01 02 00 00 give 513.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

std::uint16_t readU16(QIODevice& stream, std::int64_t position) {
    std::uint8_t bytes[2];
    readAt(stream, position, bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

/// Adds the part [start, end) of the file to `parts` unless it overlaps one of them.
bool addPart(std::map<std::int64_t, std::int64_t>& parts, std::int64_t start, std::int64_t end) {
    // The first part starting at or after `start` overlaps when it begins before `end`; parts that
    // only touch are allowed. With {0, 8}, adding [8, 26) succeeds and [4, 10) fails.
    const auto next = parts.lower_bound(start);
    if (next != parts.end() && next->first < end) {
        return false;
    }
    // The part before may still reach past `start`.
    if (next != parts.begin() && std::prev(next)->second > start) {
        return false;
    }
    parts.emplace(start, end);
    return true;
}

/// Walks the directory chain of the TIFF at `base`. The slot noted is the link with
/// ordinal `index` (the header's link is 0, directory k's next link is k + 1), or the
/// final 0 link when the chain is shorter. Returns nothing when the file is not a
/// little-endian classic TIFF.
std::optional<LinkSlot> findLinkSlot(QIODevice& stream, std::int64_t base, int index) {
    std::uint8_t header[4];
    readAt(stream, base, header, 4);
    // Only "II", 42 is accepted; big-endian files and BigTIFF (43) give nothing, and the caller
    // then writes nothing.
    if (header[0] != 'I' || header[1] != 'I' || header[2] != 42 || header[3] != 0) {
        return std::nullopt;
    }
    LinkSlot slot;
    std::uint32_t linkOffset = 4;
    std::uint32_t value = readU32(stream, base + 4);
    // The header and every directory (count, entries, next link) by start and end: a
    // directory overlapping another part would have its link patched into that part.
    std::map<std::int64_t, std::int64_t> parts{{0, 8}};
    for (int ordinal = 0;; ++ordinal) {
        // With index 5 and a chain of two directories, ordinals 0 and 1 are skipped and ordinal 2
        // meets the 0 link, so the slot is the last directory's next link with previous 0. With
        // index 0 the slot is the header's link, and previous is the first directory, which will
        // follow the new one.
        if (ordinal == index || (value == 0 && ordinal < index)) {
            slot.offset = linkOffset;
            slot.previous = value;
        }
        if (value == 0) {
            break;
        }
        // A link into nowhere, back into the chain or into another directory would make
        // the file unreadable after our change (or loop forever): refuse to touch it.
        if (base + value + 2 > stream.size()) {
            throw common::Error("the TIFF file's directory chain is damaged", {}, -1, base + value);
        }
        ++slot.imageCount;
        // A directory is a 2-byte count, 12 bytes per entry, then the 4-byte next link. A count of
        // 10 at offset 8 puts the link at 130, so the part is [8, 134).
        linkOffset = value + 2 + 12 * std::uint32_t{readU16(stream, base + value)};
        // A link back to a directory already visited overlaps that directory's own part, so loops
        // end here with an error.
        if (!addPart(parts, value, std::int64_t{linkOffset} + 4)) {
            throw common::Error("the TIFF file's directory chain is damaged", {}, -1, base + value);
        }
        value = readU32(stream, base + linkOffset);
    }
    return slot;
}

QByteArray text(const QString& value) {
    return value.toLatin1();
}

bool isValidIccProfile(const QByteArray& profile) {
    // 132 bytes is the ICC header (128) plus the tag count. The size declared big-endian in bytes
    // 0..3 must equal the actual size, and "acsp" at offset 36 is the ICC file signature.
    if (profile.size() < 132) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(profile.constData());
    const std::uint32_t declared =
        std::uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    return declared == static_cast<std::uint32_t>(profile.size()) &&
           profile.mid(36, 4) == QByteArrayLiteral("acsp");
}

/// The ICC signature of the colour space of the written samples (a palette's entries are
/// RGB colours).
QByteArray outputColourSpace(const OutputForm& form) {
    return form.colourSamples == 3 || form.photometric == kPalette ? QByteArrayLiteral("RGB ")
                                                                   : QByteArrayLiteral("GRAY");
}

void addResolution(IfdBuilder& ifd, const pages::TIOParams& params) {
    if (!params.TIFF_ImageDescription.isEmpty()) {
        ifd.addAscii(kImageDescription, text(params.TIFF_ImageDescription));
    }
    ifd.addRational(kXResolution, toRational(params.DpiX));
    ifd.addRational(kYResolution, toRational(params.DpiY));
    ifd.addShort(kResolutionUnit, kInch);
}

void addLayout(IfdBuilder& ifd, const QImage& bitmap, const OutputForm& form,
               const pages::TIOParams& params) {
    ifd.addLong(kImageWidth, static_cast<std::uint32_t>(bitmap.width()));
    ifd.addLong(kImageLength, static_cast<std::uint32_t>(bitmap.height()));
    // One BitsPerSample value per sample, all the same.
    ifd.addShorts(kBitsPerSample,
                  std::vector<std::uint16_t>(static_cast<std::size_t>(form.samplesPerPixel()),
                                             form.bitsPerSample));
    ifd.addShort(kCompression, form.compression);
    ifd.addShort(kPhotometricInterpretation, form.photometric);
    if (!params.TIFF_DocumentName.isEmpty()) {
        ifd.addAscii(kDocumentName, text(params.TIFF_DocumentName));
    }
    // Fields written only for CCITT forms: chunky planar configuration 1 and CleanFaxData 0 next
    // to the form's fill order.
    if (form.ccitt()) {
        ifd.addShort(kFillOrder, static_cast<std::uint16_t>(form.fillOrder));
        ifd.addShort(kPlanarConfiguration, 1);
        ifd.addShort(kCleanFaxData, 0);
    }
}

void addStrips(IfdBuilder& ifd, const StripLayout& strips) {
    ifd.addLong(kRowsPerStrip, strips.rowsPerStrip);
    ifd.addLongs(kStripOffsets, strips.offsets);
    ifd.addLongs(kStripByteCounts, strips.byteCounts);
}

void addPageFields(IfdBuilder& ifd, const OutputForm& form, const pages::TIOParams& params) {
    ifd.addShort(kSamplesPerPixel, static_cast<std::uint16_t>(form.samplesPerPixel()));
    if (form.alpha) {
        ifd.addShort(kExtraSamples, kUnassociatedAlpha);
    }
    if (form.predictor) {
        ifd.addShort(kPredictor, 2);
    }
    if (!params.TIFF_PageName.isEmpty()) {
        ifd.addAscii(kPageName, text(params.TIFF_PageName));
    }
    if (params.TIFF_XPos != 0) {
        ifd.addRational(kXPosition, toRational(params.TIFF_XPos));
    }
    if (params.TIFF_YPos != 0) {
        ifd.addRational(kYPosition, toRational(params.TIFF_YPos));
    }
    if (form.compression == kCcittT4 || form.compression == kCcittT6) {
        // Group 4 pages also get T4Options, with value 0.
        ifd.addLong(kT4Options, form.compression == kCcittT4 ? form.t4Options : 0);
        ifd.addLong(kT6Options, 0);
    }
    ifd.addLong(kNewSubfileType, static_cast<std::uint32_t>(params.TIFF_NewSubfileType));
    // Written when either number is set; a missing one is stored as 0, so page 2 of an unknown
    // count gives {2, 0}.
    if (params.TIFF_PageNumber >= 0 || params.TIFF_PageCount >= 0) {
        ifd.addShorts(kPageNumber,
                      {static_cast<std::uint16_t>(std::max(0, params.TIFF_PageNumber)),
                       static_cast<std::uint16_t>(std::max(0, params.TIFF_PageCount))});
    }
    // The profile is embedded only when the samples were not already converted with it, it is well
    // formed, and its colour space matches the samples. An RGB profile on a grey page is dropped.
    if (!params.InputICCApplied && isValidIccProfile(params.InputICCProfile) &&
        iccColourSpace(params.InputICCProfile) == outputColourSpace(form)) {
        ifd.addUndefined(kIccProfile, params.InputICCProfile);
    }
}

void addColourMap(IfdBuilder& ifd, const OutputForm& form) {
    if (form.colourMap.empty()) {
        return;
    }
    std::vector<std::uint16_t> values;
    values.reserve(form.colourMap.size() * 3);
    for (int shift : {16, 8, 0}) { // all red values, then all green, then all blue
        for (QRgb colour : form.colourMap) {
            // Scales 8-bit values to 16 bits: 0xff gives 65535, 0x80 gives 32896.
            values.push_back(static_cast<std::uint16_t>(((colour >> shift) & 0xff) * 257));
        }
    }
    ifd.addShorts(kColorMap, values);
}

} // namespace

int WriteTiffImage(QIODevice& stream, bool append, const QImage& bitmap, pages::TIOParams& params) {
    // Every offset written into this TIFF counts from `base`, which is also where findLinkSlot
    // expects the header.
    const std::int64_t base = stream.pos();
    std::optional<LinkSlot> link = LinkSlot{};
    if (append) {
        // A negative index counts as 0, so the new image is linked first.
        link = findLinkSlot(stream, base, std::max(0, params.TIFF_ImageIndex));
        if (!link) {
            return 0;
        }
    }
    const OutputForm form = chooseOutputForm(bitmap, params);
    // Appended data goes to the end of the device, after every existing byte. Nothing has been
    // written before this point, so a 0 return leaves the file unchanged.
    if (!stream.seek(append ? stream.size() : base)) {
        throw common::Error("cannot write the TIFF file: " + stream.errorString().toStdString());
    }
    TiffStream out(stream, base);
    if (!append) {
        // The header's link is unknown until the directory is written, so zeros are patched
        // afterwards.
        const std::uint8_t placeholder[8] = {};
        out.write(placeholder, sizeof placeholder);
    }
    IfdBuilder ifd(out);
    addResolution(ifd, params);
    addLayout(ifd, bitmap, form, params);
    const int rowBytes = static_cast<int>(bitmap.bytesPerLine());
    // The strips are written before the directory, so their offsets and byte counts are known when
    // the fields are added.
    addStrips(ifd, writeStrips(out, bitmap, form,
                               rowsPerStrip(bitmap.height(), rowBytes, params.TIFF_StripCount)));
    addPageFields(ifd, form, params);
    addColourMap(ifd, form);
    // The new directory's next link takes over what the slot held, splicing it into the chain
    // ahead of the old successor (or ending the chain with 0).
    const std::uint32_t position = ifd.write(link->previous);
    if (append) {
        // The existing chain is changed only here, after the new directory is completely written.
        out.patchU32(link->offset, position);
    } else {
        const std::uint8_t header[8] = {'I',
                                        'I',
                                        42,
                                        0,
                                        static_cast<std::uint8_t>(position),
                                        static_cast<std::uint8_t>(position >> 8),
                                        static_cast<std::uint8_t>(position >> 16),
                                        static_cast<std::uint8_t>(position >> 24)};
        out.patch(0, header, sizeof header);
    }
    out.flush();
    // A file with 3 directories returns 4.
    return link->imageCount + 1;
}

TiffSaveResult SaveToStreamTIFF(QIODevice& stream, const pages::PageSequence& pages,
                                const TiffProgress& progress) {
    TiffSaveResult result;
    const std::int64_t start = stream.pos();
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
        // WriteTiffImage takes its base from the current position, and appending leaves the device
        // at its end, so each page starts again at `start`.
        if (!stream.seek(start)) {
            throw common::Error("cannot seek in the TIFF file", {}, i);
        }
        pages::Page& page = *pages[static_cast<std::size_t>(i)];
        page.params().TIFF_ImageIndex = i;
        try {
            if (WriteTiffImage(stream, i > 0, page.image(), page.params()) == 0) {
                result.aborted = true;
                break;
            }
        } catch (const common::Error& e) {
            // Adds the index of the failing page to the error.
            throw common::Error(e.what(), e.path(), i, e.offset(), e.code());
        }
        ++result.pagesWritten;
        // The share is computed in 64 bits, so 100 * i cannot overflow. With 4 pages the reports
        // are 0, 25, 50 and 75. A stop after the last page does not count as aborted.
        if (progress && !progress(static_cast<int>(std::int64_t{100} * i / count)) &&
            i + 1 < count) {
            result.aborted = true;
            break;
        }
    }
    return result;
}

TiffSaveResult SaveToFileTIFF(const QString& fileName, const pages::PageSequence& pages,
                              const TiffProgress& progress) {
    if (pages.empty()) {
        // Returns before the ReplacingFile is created, so the destination is not touched.
        return {};
    }
    common::ReplacingFile file(fileName);
    TiffSaveResult result;
    try {
        result = SaveToStreamTIFF(file.device(), pages, progress);
    } catch (const common::Error& e) {
        // The error gains the file name, and the file's system error when the error has no code of
        // its own.
        throw common::Error(e.what(), fileName, e.page(), e.offset(),
                            e.code() != 0 ? e.code() : file.systemError());
    }
    // Also committed after an abort, so the pages written until then replace the destination.
    file.commit();
    return result;
}

TiffFileWriter::TiffFileWriter(const QString& fileName)
    : m_file(std::make_unique<common::ReplacingFile>(fileName)) {}

TiffFileWriter::~TiffFileWriter() = default;

void TiffFileWriter::addPage(const QImage& image, pages::TIOParams& params) {
    params.TIFF_ImageIndex = m_pages;
    QIODevice& device = m_file->device();
    // The temporary file holds only this TIFF, so its base is 0.
    if (!device.seek(0)) {
        throw common::Error("cannot seek in the TIFF file", {}, m_pages);
    }
    try {
        WriteTiffImage(device, m_pages > 0, image, params);
    } catch (const common::Error& e) {
        throw common::Error(e.what(), e.path(), m_pages, e.offset(),
                            e.code() != 0 ? e.code() : m_file->systemError());
    }
    ++m_pages;
}

void TiffFileWriter::commit() {
    m_file->commit();
}

} // namespace output
