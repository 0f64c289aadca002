/*
 * Tells which recognition languages have data files in the language data folder and which package
 * supplies a missing one, so the main program can check them before it starts the helper.
 */
#include "ocr/OcrLanguages.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace ocr {

namespace {

const QString kDataSuffix = QStringLiteral(".traineddata");

} // namespace

QString languageDataFolder() {
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    // The environment variable wins over the folder fixed at build time; a variable that is set
    // but empty counts as unset.
    return prefix.isEmpty() ? QStringLiteral(FOLIONIX_TESSDATA_DIR) : prefix;
}

QStringList installedLanguages() {
    QStringList languages;
    const QDir folder(languageDataFolder());
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("*") + kDataSuffix}, QDir::Files, QDir::Name)) {
        // Strips the suffix from the file name, so "deu.traineddata" is listed as "deu".
        languages << file.fileName().chopped(kDataSuffix.size());
    }
    return languages;
}

QStringList missingLanguages(const QString& languages) {
    const QDir folder(languageDataFolder());
    QStringList missing;
    for (const QString& language : languages.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        // Only the characters of language names (the recognizer refuses others):
        // no separator or dot makes the name reach another file.
        const bool plainName = std::all_of(language.begin(), language.end(), [](QChar c) {
            return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ||
                   c == QLatin1Char('-');
        });
        // A name that fails the character check is reported missing without touching the file
        // system, e.g. "../x".
        if (!plainName || !QFileInfo(folder.filePath(language + kDataSuffix)).isFile()) {
            missing << language;
        }
    }
    return missing;
}

QString languagePackage(const QString& language) {
    return QStringLiteral("tesseract-ocr-") +
           language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace ocr
