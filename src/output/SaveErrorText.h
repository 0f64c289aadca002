#pragma once

// The user's words for a failed or refused save, shared by the window and the
// command-line front: the German reason first (translated with the program's texts),
// the technical English detail kept apart for "Details" or a log.

#include "common/Error.h"
#include "common/ReplacingFile.h"

#include <QByteArray>
#include <QString>

namespace output {

/// Why `path` cannot be written, in the user's words ("… ist ein Gerät, keine Datei").
/// `issue` must not be None.
QString destinationIssueText(common::DestinationIssue issue, const QString& path);

/// The system's reason for error number `code` in the user's words ("Auf dem
/// Datenträger ist kein Platz mehr."); Qt's own translation of the system's text where
/// this program has none; empty for 0.
QString systemErrorText(int code);

/// The reason of a failed save in the user's words: the destination's issue, the
/// system's reason, or a general sentence for failures without either (an encoder
/// failing); `error.what()` is the detail.
QString saveErrorReason(const common::Error& error);

/// A file name given as bytes, shown as far as it can be: what is UTF-8 as text, every
/// other byte as \xNN.
QString displayFileName(const QByteArray& name);

/// Whether a name given as bytes (a command-line argument) survives the way Qt 6 turns
/// names into text and back; one that does not would name another file.
bool isValidFileNameBytes(const QByteArray& name);

} // namespace output
