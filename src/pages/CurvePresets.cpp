/*
 * Keeps an in-memory list of presets, each a display name and a file name, mirroring the ".acv"
 * files of one folder. The constructor scans the folder once and sorts the list by locale
 * collation; load parses a file with readAcv, while add, update and remove act on files first and
 * change m_entries only when that succeeded. Writes go through common::ReplacingFile and are
 * committed only after every byte was accepted. Indices are positions in m_entries and shift after
 * a remove.
 */
#include "pages/CurvePresets.h"

#include "common/Error.h"
#include "common/ReplacingFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cstring>

namespace pages {

namespace {

const QString kSuffix = QStringLiteral(".acv");

// A nonzero code gives the C library's text for it; otherwise the error's own message is used.
QString systemReason(const common::Error& error) {
    return error.code() != 0 ? QString::fromLocal8Bit(std::strerror(error.code()))
                             : QString::fromStdString(error.what());
}

} // namespace

CurvePresets::CurvePresets(QString folder) : m_folder(std::move(folder)) {
    // An empty path would make QDir list the current directory, so the list is left empty instead.
    if (m_folder.isEmpty()) {
        return;
    }
    const QDir dir(m_folder);
    // QDir::Files lists no folders, and without QDir::Hidden no hidden files either.
    for (const QString& file : dir.entryList(QDir::Files)) {
        // At least one character must precede the suffix, so a file named only ".acv" is skipped;
        // "Warm.ACV" lists as "Warm".
        if (file.size() > kSuffix.size() && file.endsWith(kSuffix, Qt::CaseInsensitive)) {
            m_entries.push_back({file.chopped(kSuffix.size()), file});
        }
    }
    // The "C" locale of a bare environment collates by code point, which would put
    // umlauts after z; any real locale sorts them with their letters.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::German, QLocale::Germany);
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps the folder's listing order for names the collator finds equal, such as
    // "warm" and "Warm".
    std::stable_sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

QStringList CurvePresets::names() const {
    QStringList names;
    for (const Entry& entry : m_entries) {
        names << entry.name;
    }
    return names;
}

int CurvePresets::indexOf(const QString& name) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // The first match wins when two files differ only in letter case.
        if (m_entries[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

QString CurvePresets::filePath(int index) const {
    // at() throws std::out_of_range for an index outside the list.
    return m_folder + QLatin1Char('/') + m_entries.at(std::size_t(index)).fileName;
}

PresetStatus CurvePresets::checkName(const QString& name) {
    // Only separators and NUL are refused here; other characters the file system rejects surface
    // as SystemError when writing.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0))) {
        return PresetStatus::NameWithSeparator;
    }
    if (name.startsWith(QLatin1Char('.'))) {
        return PresetStatus::NameWithLeadingDot;
    }
    return PresetStatus::Ok;
}

PresetResult CurvePresets::load(int index, ToneCurves& curves) const {
    QFile file(filePath(index));
    if (!file.open(QIODevice::ReadOnly)) {
        // fileStatus stays Ok because nothing was read.
        return {PresetStatus::SystemError, file.errorString(), AcvStatus::Ok};
    }
    // A preset is at most 254 bytes; reading a little more is enough to tell.
    const AcvReadResult read = readAcv(file.read(4096));
    if (read.status != AcvStatus::Ok) {
        return {PresetStatus::BadFile, {}, read.status};
    }
    // Reached only after readAcv accepted the whole file.
    curves = read.curves;
    return {};
}

PresetResult CurvePresets::write(const QString& fileName, const ToneCurves& curves) const {
    if (m_folder.isEmpty()) {
        return {PresetStatus::NoFolder, {}, AcvStatus::Ok};
    }
    try {
        common::ReplacingFile file(m_folder + QLatin1Char('/') + fileName);
        const QByteArray bytes = writeAcv(curves);
        // A short write returns the device's reason without reaching commit().
        if (file.device().write(bytes) != bytes.size()) {
            return {PresetStatus::SystemError, file.device().errorString(), AcvStatus::Ok};
        }
        file.commit();
    } catch (const common::Error& error) {
        return {PresetStatus::SystemError, systemReason(error), AcvStatus::Ok};
    }
    return {};
}

PresetResult CurvePresets::add(const QString& name, const ToneCurves& curves, int& index) {
    const PresetStatus nameStatus = checkName(name);
    if (nameStatus != PresetStatus::Ok) {
        return {nameStatus, {}, AcvStatus::Ok};
    }
    const int existing = indexOf(name);
    // An existing entry keeps its file and name: adding "WARM" over the entry "Warm" rewrites
    // "Warm.acv" and the list still shows "Warm".
    const QString fileName =
        existing >= 0 ? m_entries[std::size_t(existing)].fileName : name + kSuffix;
    const PresetResult result = write(fileName, curves);
    if (!result.ok()) {
        return result;
    }
    if (existing >= 0) {
        index = existing;
    } else {
        // A new entry goes to the end, not to its sorted place; the list is sorted again only by
        // the constructor.
        m_entries.push_back({name, fileName});
        index = count() - 1;
    }
    return result;
}

PresetResult CurvePresets::update(int index, const ToneCurves& curves) {
    return write(m_entries.at(std::size_t(index)).fileName, curves);
}

PresetResult CurvePresets::remove(int index) {
    QFile file(filePath(index));
    // A failed removal counts as an error only while the file still exists, so a file deleted
    // elsewhere still drops its entry.
    if (!file.remove() && file.exists()) {
        return {PresetStatus::SystemError, file.errorString(), AcvStatus::Ok};
    }
    // Entries after `index` move down by one position.
    m_entries.erase(m_entries.begin() + index);
    return {};
}

} // namespace pages
