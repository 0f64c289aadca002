#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace scan {

/// The translations of one gettext domain for one language, read from a compiled
/// catalogue (`.mo`). Drivers ship their option titles and descriptions this way
/// (SANE: the domain "sane-backends"); reading the file ourselves keeps the
/// translation independent of the process's locale, so it follows the program's own
/// language switch.
class GettextCatalog {
public:
    GettextCatalog() = default;
    /// Reads a catalogue from its bytes; an empty catalogue when they are malformed.
    static GettextCatalog fromBytes(const QByteArray& data);
    /// The catalogue of `domain` for `language` ("de") from the system's locale folder
    /// (`/usr/share/locale/<language>/LC_MESSAGES/<domain>.mo`); empty when missing.
    static GettextCatalog load(const QByteArray& domain, const QString& language);
    /// The same, read once per process and kept.
    static const GettextCatalog& cached(const QByteArray& domain, const QString& language);

    bool isEmpty() const { return m_entries.isEmpty(); }
    /// The translation of `text`, or `text` itself when the catalogue has none.
    QString translate(const QString& text) const;

private:
    QHash<QByteArray, QString> m_entries;
};

} // namespace scan
