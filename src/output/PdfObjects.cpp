/*
 * Serialises each kind of object in the PDF object model into a PdfOutput. Arrays and dictionaries
 * write their children by calling each child's Write in turn, so one call on a root writes its
 * whole tree. Dictionaries keep their entries in a vector in insertion order and find keys by a
 * linear search. A stream keeps its data in memory until FlushToCache moves it into a PdfCache,
 * and Write reads it from whichever of the two holds it.
 */
#include "output/PdfObjects.h"

#include "output/PdfOutput.h"
#include "output/internal/PdfText.h"

#include <algorithm>

namespace output {

void TIEPDFRefObject::Write(PdfOutput& out) {
    out.write(pdftext::integer(ObjectNumber));
    out.writeByte(' ');
    out.write(pdftext::integer(GenerationNumber));
    out.write(" R");
}

void TIEPDFBooleanObject::Write(PdfOutput& out) {
    out.write(Value ? "true" : "false");
}

void TIEPDFIntegerObject::Write(PdfOutput& out) {
    out.write(pdftext::integer(Value));
}

void TIEPDFRealObject::Write(PdfOutput& out) {
    out.write(pdftext::real(Value));
}

void TIEPDFStringObject::Write(PdfOutput& out) {
    out.writeByte('(');
    out.write(pdftext::escapeString(Value));
    out.writeByte(')');
}

void TIEPDFNameObject::Write(PdfOutput& out) {
    out.write(pdftext::name(Value));
}

void TIEPDFArrayObject::Write(PdfOutput& out) {
    // Each item is followed by one blank, so the integers 1 and 2 give "[1 2 ]" and an empty array
    // gives "[]".
    out.writeByte('[');
    for (const PdfObjectPtr& item : Items) {
        item->Write(out);
        out.writeByte(' ');
    }
    out.writeByte(']');
}

void TIEPDFDictionaryObject::Write(PdfOutput& out) {
    out.write("<< ");
    for (const auto& [key, value] : items) {
        out.writeByte('/');
        // The key goes out as its bytes stand, without the escaping that pdftext::name applies to
        // name objects.
        out.write(key);
        out.writeByte(' ');
        value->Write(out);
        out.writeByte('\n');
    }
    out.write(">>");
}

void TIEPDFDictionaryObject::add(std::string key, TIEPDFObject* value) {
    items.emplace_back(std::move(key), PdfObjectPtr(value));
}

void TIEPDFDictionaryObject::insertFront(std::string key, TIEPDFObject* value) {
    items.emplace(items.begin(), std::move(key), PdfObjectPtr(value));
}

void TIEPDFDictionaryObject::set(const std::string& key, TIEPDFObject* value) {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&key](const auto& entry) { return entry.first == key; });
    if (it == items.end()) {
        add(key, value);
    } else {
        // The entry keeps its place in the order. reset frees the old value through
        // PdfObjectDeleter, so a value marked DontFree is left to its owner.
        it->second.reset(value);
    }
}

TIEPDFObject* TIEPDFDictionaryObject::get(const std::string& key) const {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&key](const auto& entry) { return entry.first == key; });
    // When add has put a key in more than once, the first matching entry wins.
    return it == items.end() ? nullptr : it->second.get();
}

TIEPDFStreamObject::TIEPDFStreamObject() : dict(std::make_unique<TIEPDFDictionaryObject>()) {
    // This placeholder makes Length the first entry. Write later replaces it with the real count
    // through set, which keeps its place.
    dict->add("Length", new TIEPDFIntegerObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(QByteArray data) : TIEPDFStreamObject() {
    databuf = std::move(data);
}

std::int64_t TIEPDFStreamObject::dataLength() const {
    // After FlushToCache the buffer is empty, so the length comes from the cache segment.
    return cache != nullptr ? cacheSegment.length : databuf.size();
}

void TIEPDFStreamObject::FlushToCache(PdfCache& target) {
    cacheSegment = target.append(databuf);
    cache = &target;
    databuf = QByteArray();
}

void TIEPDFStreamObject::Write(PdfOutput& out) {
    // Our offsets are 32-bit; PdfOutput refuses anything larger before it is written.
    dict->set("Length", new TIEPDFIntegerObject(std::int32_t(
                            std::min<std::int64_t>(dataLength(), PdfOutput::kMaxDocumentOffset))));
    dict->Write(out);
    out.write("\nstream\n");
    if (cache != nullptr) {
        cache->copyTo(cacheSegment, out);
    } else {
        out.write(databuf);
    }
    out.write("\nendstream");
}

} // namespace output
