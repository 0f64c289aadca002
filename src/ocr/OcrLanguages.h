#pragma once

// Which recognition languages are installed, checked by the main program before it
// hands a job to the helper, with the same folder rule as the recognizer.

#include <QString>
#include <QStringList>

namespace ocr {

/// The folder with the languages' data files: TESSDATA_PREFIX when set (as the
/// recognizer reads it), else the folder the system's packages install to.
QString languageDataFolder();

/// The installed languages (data files "<name>.traineddata"), sorted.
QStringList installedLanguages();

/// The languages of `languages` (names joined by '+', as the setting holds them)
/// that have no data file, in their order. An empty list means all are there.
QStringList missingLanguages(const QString& languages);

/// The Debian package that brings a language's data: "tesseract-ocr-fra" for "fra",
/// "tesseract-ocr-chi-sim" for "chi_sim".
QString languagePackage(const QString& language);

} // namespace ocr
