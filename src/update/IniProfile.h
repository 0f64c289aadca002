#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace update {

/// A small INI file read the way the Windows profile routines read one, for the update
/// information file the vendor's server sends.
///
/// - Text: UTF-8, a leading byte-order mark skipped; a line whose bytes are not UTF-8
///   is read as Latin-1 (files written by older tools in a Western code page).
/// - Lines end with LF or CR LF. A line starting with ";" (after blanks) is a comment.
/// - "[name]" starts a section; "key=value" belongs to the section above it; other
///   lines are ignored. Section and key names compare without regard to case; when a
///   section or a key occurs twice, the first occurrence counts.
/// - Values lose surrounding blanks and then one pair of enclosing double quotes. Nothing
///   else is interpreted: commas, backslashes and semicolons inside a value stay as
///   they are (QSettings would split at commas and apply its own escapes).
///
/// Works on any bytes; memory grows with the input only.
class IniProfile {
public:
    explicit IniProfile(const QByteArray& bytes);

    /// The value of `key` in `section`; `fallback` when the section or key is missing.
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    /// Whether `section` holds `key` (an empty value counts).
    bool contains(const QString& section, const QString& key) const;

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    const Entry* find(const QString& section, const QString& key) const;

    std::vector<Section> m_sections;
};

/// A profile integer as the update information file carries it: optional blanks, an
/// optional sign and decimal digits only, within the range of int; anything else
/// (empty, "46o5", "0x1200", "1e4", out of range) is 0.
int profileInteger(const QString& text);

} // namespace update
