#pragma once

#include "pages/ImageFileLoader.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace pages {

/// A file format that a plug-in reads for the loader (PDF through the rasterizer
/// library), beside the formats the loader recognises from their content.
///
/// Such a format is taken by the file's name: `loadImageFile` reads a file through the
/// record whose extensions its name ends in (any letter case), unless its content is an
/// image the loader reads anyway (a PNG named x.pdf stays a PNG).
struct FileFormatRecord {
    int fileType = 0;
    QString fullName;
    QStringList extensions; ///< without the dot, e.g. "PDF", "PDFA"
    QString defaultExtension;
    bool internalFormat = false;
    /// True when the data at the device's position starts like this format; the position
    /// is kept.
    std::function<bool(QIODevice&)> probe;
    /// Reads the file at `fullPath` as pages, as `loadImageFile` does. Empty for a format
    /// that is known but cannot be read in this run (its library is missing): such files
    /// fail with `unavailableMessage`, and the format is not offered in open dialogs.
    std::function<LoadResult(const QString& fullPath, const PageSink& sink)> read;
    QString unavailableMessage;
};

/// Adds `record`, replacing any record of the same file type. Thread-safe, like the
/// other functions here; meant for start-up (a load that runs meanwhile may still see
/// the old record).
void registerFileFormat(FileFormatRecord record);
void unregisterFileFormat(int fileType);
std::optional<FileFormatRecord> registeredFileFormat(int fileType);
std::vector<FileFormatRecord> registeredFileFormats();

/// The record whose extensions the name of `path` ends in, if any.
std::optional<FileFormatRecord> fileFormatForName(const QString& path);

} // namespace pages
