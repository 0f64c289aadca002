#include "scan/GettextCatalog.h"

#include <QFile>
#include <QMutex>
#include <QStringDecoder>
#include <QtEndian>

#include <map>
#include <memory>

namespace scan {

namespace {

// Layout of a compiled catalogue (GNU gettext manual, "The Format of GNU MO Files"):
// magic, revision, number of strings N, offset of the originals' table, offset of the
// translations' table; each table holds N pairs (length, offset) of strings, and a
// string's length does not count its terminating zero.
constexpr quint32 kMagic = 0x950412de;
constexpr qsizetype kHeaderSize = 20;
constexpr quint32 kMaxStrings = 1u << 20;

class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool open() {
        if (m_data.size() < kHeaderSize) {
            return false;
        }
        const quint32 magic = qFromLittleEndian<quint32>(m_data.constData());
        if (magic != kMagic && qFromBigEndian<quint32>(m_data.constData()) != kMagic) {
            return false;
        }
        m_bigEndian = magic != kMagic;
        return true;
    }
    quint32 word(qsizetype offset) const {
        return m_bigEndian ? qFromBigEndian<quint32>(m_data.constData() + offset)
                           : qFromLittleEndian<quint32>(m_data.constData() + offset);
    }
    /// String `i` of the table at `table`; false when it lies outside the data.
    bool string(quint32 table, quint32 i, QByteArray& out) const {
        const qint64 entry = qint64(table) + 8 * qint64(i);
        if (entry < 0 || entry + 8 > m_data.size()) {
            return false;
        }
        const qint64 length = word(entry);
        const qint64 offset = word(entry + 4);
        if (offset + length >= m_data.size()) {
            return false; // the terminating zero must be there too
        }
        out = QByteArray(m_data.constData() + offset, qsizetype(length));
        return true;
    }

private:
    const QByteArray& m_data;
    bool m_bigEndian = false;
};

/// The text up to the first zero byte.
QByteArray firstPart(const QByteArray& text) {
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

/// "charset=X" of the catalogue's header entry.
QByteArray charsetOf(const QByteArray& header) {
    const qsizetype at = header.indexOf("charset=");
    if (at < 0) {
        return "UTF-8";
    }
    QByteArray charset = header.mid(at + 8);
    const qsizetype end = charset.indexOf('\n');
    return (end < 0 ? charset : charset.left(end)).trimmed();
}

} // namespace

GettextCatalog GettextCatalog::fromBytes(const QByteArray& data) {
    GettextCatalog catalog;
    Reader reader(data);
    if (!reader.open()) {
        return catalog;
    }
    const quint32 count = reader.word(8);
    const quint32 originals = reader.word(12);
    const quint32 translations = reader.word(16);
    if (count > kMaxStrings) {
        return catalog;
    }
    std::unique_ptr<QStringDecoder> decoder;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray original;
        QByteArray translation;
        if (!reader.string(originals, i, original) ||
            !reader.string(translations, i, translation)) {
            return {};
        }
        if (original.isEmpty()) {
            const QByteArray charset = charsetOf(translation);
            decoder = std::make_unique<QStringDecoder>(charset.constData());
            if (!decoder->isValid()) {
                decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
            }
            continue;
        }
        if (!decoder) {
            decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
        }
        // Plural entries hold their forms separated by zeros: the first is the singular.
        const QByteArray key = firstPart(original);
        const QByteArray text = firstPart(translation);
        if (!text.isEmpty() && !key.contains('\x04')) {
            catalog.m_entries.insert(key, (*decoder)(text));
        }
    }
    return catalog;
}

GettextCatalog GettextCatalog::load(const QByteArray& domain, const QString& language) {
    QFile file(QStringLiteral("/usr/share/locale/%1/LC_MESSAGES/%2.mo")
                   .arg(language, QString::fromLatin1(domain)));
    if (language.isEmpty() || domain.isEmpty() || !file.open(QIODevice::ReadOnly) ||
        file.size() > (qint64(64) << 20)) {
        return {};
    }
    return fromBytes(file.readAll());
}

const GettextCatalog& GettextCatalog::cached(const QByteArray& domain, const QString& language) {
    static QMutex mutex;
    static std::map<std::pair<QByteArray, QString>, GettextCatalog> catalogs;
    QMutexLocker lock(&mutex);
    const auto key = std::make_pair(domain, language);
    auto it = catalogs.find(key);
    if (it == catalogs.end()) {
        it = catalogs.emplace(key, load(domain, language)).first;
    }
    return it->second;
}

QString GettextCatalog::translate(const QString& text) const {
    const auto it = m_entries.constFind(text.toUtf8());
    return it == m_entries.constEnd() ? text : it.value();
}

} // namespace scan
