#pragma once

#include <QString>
#include <QStringList>

namespace common {

// ---- Private files of the programs ----------------------------------------------------
// The programs' private helpers and libraries (the OCR engine library, the PDF
// rasterizer, the scanner driver host) are found relative to the running program's own
// folder, never through the library search path, so the build tree, an install under
// any prefix and a relocated install (DESTDIR, a moved tree) all work:
//
//   installed    <prefix>/bin/LFolionix      <prefix>/lib/folionix/<file>
//   build tree   build/out/LFolionix         build/out/bin/<library>, build/out/<helper>
//
// Qt Core only: Ocravo64 links this, as do LFolionix and folionix.

/// The places where `fileName` may be for a program living in `programFolder`, in the
/// order they are tried (the installed layout's first); absolute paths, cleaned (no
/// "..").
QStringList privateFileCandidates(const QString& programFolder, const QString& fileName);

/// Full path of the private file `fileName` for a program in `programFolder`: the first
/// candidate that exists, or the installed layout's when none does (so a message names
/// where it belongs).
QString privateFile(const QString& programFolder, const QString& fileName);

/// `privateFile` for the running program (QCoreApplication::applicationDirPath(); an
/// application object must exist).
QString privateFile(const QString& fileName);

} // namespace common
