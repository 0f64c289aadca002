/*
 * Turns save failures into German messages. destinationIssueText and systemErrorText map an issue
 * kind or an errno value to a sentence, and saveErrorReason picks between them for a
 * common::Error. displayFileName and isValidFileNameBytes deal with file names that arrive as raw
 * bytes.
 */
#include "output/SaveErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

namespace output {

namespace {

// lupdate files these texts under the enclosing namespace; the context matches it.
QString tr(const char* text) {
    return QCoreApplication::translate("output", text);
}

} // namespace

QString destinationIssueText(common::DestinationIssue issue, const QString& path) {
    using common::DestinationIssue;
    const QString name = QDir::toNativeSeparators(path);
    switch (issue) {
    case DestinationIssue::None:
        // None has no text and falls through to the empty return.
        break;
    case DestinationIssue::NotUtf8:
        return tr("Der Dateiname ist kein gültiges UTF-8: %1").arg(name);
    case DestinationIssue::Folder:
        return tr("%1 ist ein Ordner, keine Datei.").arg(name);
    case DestinationIssue::Device:
        return tr("%1 ist ein Gerät, keine Datei; es wird nicht überschrieben.").arg(name);
    case DestinationIssue::Fifo:
        return tr("%1 ist eine benannte Pipe, keine Datei; sie wird nicht überschrieben.")
            .arg(name);
    case DestinationIssue::Socket:
        return tr("%1 ist ein Socket, keine Datei; er wird nicht überschrieben.").arg(name);
    case DestinationIssue::OtherKind:
        return tr("%1 ist keine gewöhnliche Datei; sie wird nicht überschrieben.").arg(name);
    case DestinationIssue::WriteProtected:
        return tr("Die Datei %1 ist schreibgeschützt; sie wird nicht überschrieben.").arg(name);
    case DestinationIssue::NoFolder:
        return tr("Den Ordner für %1 gibt es nicht.").arg(name);
    case DestinationIssue::FolderNotWritable:
        return tr("Im Ordner von %1 dürfen keine Dateien angelegt werden.").arg(name);
    }
    return {};
}

QString systemErrorText(int code) {
    switch (code) {
    case 0:
        return {};
    case ENOSPC:
    // A full disk and an exhausted quota get the same sentence.
    case EDQUOT:
        return tr("Auf dem Datenträger ist kein Platz mehr.");
    case EROFS:
        return tr("Der Datenträger ist schreibgeschützt.");
    case EACCES:
    case EPERM:
        return tr("Der Zugriff wurde verweigert.");
    case EIO:
        return tr("Der Datenträger meldet einen Ein-/Ausgabefehler.");
    case ENAMETOOLONG:
        return tr("Der Dateiname ist zu lang.");
    case EFBIG:
        return tr("Die Datei ist zu groß für den Datenträger.");
    default:
        break;
    }
    // Qt translates a few of the system's texts itself (in the context of QIODevice).
    return QCoreApplication::translate("QIODevice", std::strerror(code));
}

QString saveErrorReason(const common::Error& error) {
    // A destination refusal is checked before the error code, so its own text is used whatever
    // code it carries.
    if (const auto* refused = dynamic_cast<const common::DestinationError*>(&error)) {
        return destinationIssueText(refused->issue(), refused->path());
    }
    // Codes of 0 or below fall through to the general sentence.
    if (error.code() > 0) {
        return systemErrorText(error.code());
    }
    return tr("Beim Schreiben ist ein Fehler aufgetreten.");
}

QString displayFileName(const QByteArray& name) {
    QString shown;
    qsizetype at = 0;
    while (at < name.size()) {
        // One character at a time: its length from the lead byte, then a strict decode.
        const uchar lead = uchar(name[at]);
        // 0xC3 gives 2 and 0xE2 gives 3; a continuation byte (0x80 to 0xBF) also gives 2 and then
        // fails the decode below.
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A fresh stateless decoder for each character keeps one bad sequence from affecting the
        // next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString character = decoder.decode(name.mid(at, length));
        // A sequence cut off by the end of the name is rejected, even if the shorter piece that
        // mid returns would decode.
        if (at + length <= name.size() && !decoder.hasError() &&
            !character.contains(QChar::ReplacementCharacter)) {
            shown += character;
            at += length;
        } else {
            // Only the lead byte is consumed, so decoding resumes at the next byte: 61 C3 A4 FF
            // gives "aä\xff".
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}

bool isValidFileNameBytes(const QByteArray& name) {
    // The bytes count as valid when decoding them with Qt's file-name conversion and encoding the
    // result again gives the same bytes.
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

} // namespace output
