/*
 * Parses INI-style bytes into an ordered list of sections with key/value entries, and answers
 * case-insensitive lookups through find, value and contains. Each line is decoded on its own,
 * trimmed and classified as a comment, a section header or a key=value pair. Only the first
 * section of a given name collects entries. profileInteger turns a value's text into an int and
 * gives 0 on anything malformed or out of range.
 */
#include "update/IniProfile.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace update {

namespace {

/// One line's bytes as text: UTF-8 when they are valid UTF-8, Latin-1 otherwise.
QString decodeLine(QByteArrayView bytes) {
    // Stateless decoding, one line at a time, lets each line fall back to Latin-1 on its own, so
    // one file can mix UTF-8 lines and Latin-1 lines.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return QString::fromLatin1(bytes);
    }
    return text;
}

QString unquoted(const QString& value) {
    // Removes exactly one pair of surrounding quotes. A lone `"` stays as it is because of the
    // size check.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniProfile::IniProfile(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    // The UTF-8 byte-order mark is stripped only at the very start of the bytes.
    if (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.sliced(3);
    }
    Section* current = nullptr; // nullptr: outside a section, or in a repeated one
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView raw = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QString line = decodeLine(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // With no ']' the rest of the line becomes the name, e.g. "[abc" gives "abc". Text
            // after ']' is dropped.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            const bool repeated =
                std::any_of(m_sections.begin(), m_sections.end(), [&](const Section& s) {
                    return s.name.compare(name, Qt::CaseInsensitive) == 0;
                });
            // A header whose name matches an earlier section ignoring case sets current to null,
            // so the pairs that follow are discarded.
            current = repeated ? nullptr : &m_sections.emplace_back(Section{name, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Pairs before any section, lines without '=', and lines starting with '=' are all
        // skipped.
        if (current == nullptr || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        if (!key.isEmpty()) {
            // Duplicate keys are all kept, but find returns the first one.
            current->entries.push_back({key, unquoted(line.mid(equals + 1).trimmed())});
        }
    }
}

const IniProfile::Entry* IniProfile::find(const QString& section, const QString& key) const {
    for (const Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const Entry& entry : s.entries) {
            if (entry.key.compare(key, Qt::CaseInsensitive) == 0) {
                return &entry;
            }
        }
        return nullptr; // only the first section of a name counts
    }
    return nullptr;
}

QString IniProfile::value(const QString& section, const QString& key,
                          const QString& fallback) const {
    const Entry* entry = find(section, key);
    return entry ? entry->value : fallback;
}

bool IniProfile::contains(const QString& section, const QString& key) const {
    return find(section, key) != nullptr;
}

// Accepts an optional sign followed by decimal digits only. An empty string, a bare sign or any
// other character gives 0.
int profileInteger(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    const bool negative = t.startsWith(u'-');
    if (negative || t.startsWith(u'+')) {
        i = 1;
    }
    if (i == t.size()) {
        return 0;
    }
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return 0;
        }
        value = value * 10 + (c - u'0');
        // The loop allows one more than INT_MAX so that "-2147483648" can still pass after
        // negation. The check below then rejects "+2147483648".
        if (value > qint64(std::numeric_limits<int>::max()) + 1) {
            return 0;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        return 0;
    }
    return static_cast<int>(value);
}

} // namespace update
