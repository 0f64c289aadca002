#pragma once

#include "output/internal/PdfCache.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace output {

class PdfOutput;

/// Base of the small PDF object model the writer builds a document from. `Write`
/// serialises the object's body at the output's current position; an indirect
/// object's number and "obj" line are the builder's business.
class TIEPDFObject {
public:
    virtual ~TIEPDFObject() = default;
    virtual void Write(PdfOutput& out) = 0;

    /// Object number once registered as an indirect object, else 0.
    std::int32_t Index = 0;
    /// Document offset of the object's "N 0 obj" line, recorded when written.
    std::int64_t Position = 0;
    /// Set on objects another owner frees: containers then leave them alone.
    bool DontFree = false;
};

/// Deletes an object unless its `DontFree` is set.
struct PdfObjectDeleter {
    void operator()(TIEPDFObject* object) const {
        if (object != nullptr && !object->DontFree) {
            delete object;
        }
    }
};
using PdfObjectPtr = std::unique_ptr<TIEPDFObject, PdfObjectDeleter>;

/// "N G R".
class TIEPDFRefObject : public TIEPDFObject {
public:
    explicit TIEPDFRefObject(std::int32_t objectNumber, std::int32_t generationNumber = 0)
        : ObjectNumber(objectNumber), GenerationNumber(generationNumber) {}
    void Write(PdfOutput& out) override;

    std::int32_t ObjectNumber;
    std::int32_t GenerationNumber;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
    explicit TIEPDFBooleanObject(bool value) : Value(value) {}
    void Write(PdfOutput& out) override;

    bool Value;
};

class TIEPDFIntegerObject : public TIEPDFObject {
public:
    explicit TIEPDFIntegerObject(std::int32_t value) : Value(value) {}
    void Write(PdfOutput& out) override;

    std::int32_t Value;
};

/// An integral value is written as an integer, any other with two decimals and ".".
class TIEPDFRealObject : public TIEPDFObject {
public:
    explicit TIEPDFRealObject(double value) : Value(value) {}
    void Write(PdfOutput& out) override;

    double Value;
};

/// "(" escaped bytes ")". The bytes are taken as they are; text from the user goes
/// through `pdftext::textString` first.
class TIEPDFStringObject : public TIEPDFObject {
public:
    explicit TIEPDFStringObject(QByteArray value) : Value(std::move(value)) {}
    void Write(PdfOutput& out) override;

    QByteArray Value;
};

class TIEPDFNameObject : public TIEPDFObject {
public:
    explicit TIEPDFNameObject(QByteArray value) : Value(std::move(value)) {}
    void Write(PdfOutput& out) override;

    QByteArray Value;
};

/// "[" each item and a blank "]"; owns its items.
class TIEPDFArrayObject : public TIEPDFObject {
public:
    void Write(PdfOutput& out) override;
    void add(TIEPDFObject* item) { Items.emplace_back(item); }

    std::vector<PdfObjectPtr> Items;
};

/// "<< " then "/key value" LF per entry in insertion order, then ">>"; owns its values.
class TIEPDFDictionaryObject : public TIEPDFObject {
public:
    void Write(PdfOutput& out) override;

    /// Appends an entry (keys are not checked for duplicates).
    void add(std::string key, TIEPDFObject* value);
    /// Puts an entry in front of all others.
    void insertFront(std::string key, TIEPDFObject* value);
    /// Replaces the value of `key`, or appends the entry when the key is new.
    void set(const std::string& key, TIEPDFObject* value);
    /// The value of `key`, or nullptr.
    TIEPDFObject* get(const std::string& key) const;

    std::vector<std::pair<std::string, PdfObjectPtr>> items;
};

/// A dictionary, then "stream" data "endstream". The data lives in `databuf` until
/// `FlushToCache` moves it into the document's cache file; `Write` takes it from
/// wherever it is and sets `Length` to its byte count first.
class TIEPDFStreamObject : public TIEPDFObject {
public:
    TIEPDFStreamObject();
    /// A stream holding a copy of `data`.
    explicit TIEPDFStreamObject(QByteArray data);
    void Write(PdfOutput& out) override;

    void AddContent(const char* data, std::size_t length) {
        databuf.append(data, qsizetype(length));
    }
    void AddContent(std::string_view text) { AddContent(text.data(), text.size()); }
    /// Moves the data into `cache` and frees the buffer.
    void FlushToCache(PdfCache& cache);
    /// Byte count of the data, in memory or in the cache.
    std::int64_t dataLength() const;

    QByteArray databuf;
    std::unique_ptr<TIEPDFDictionaryObject> dict;
    PdfCache* cache = nullptr;
    PdfCache::Segment cacheSegment;
};

} // namespace output
