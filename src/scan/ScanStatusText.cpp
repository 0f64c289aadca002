/*
 * Turns a ScanStatus into a sentence for the user. Each known status picks an untranslated source
 * text, and a single translate call at the end looks it up in the "scan" context. Good gives an
 * empty string. A number that matches no enumerator gets a fallback text that carries the number.
 */
#include "scan/ScanStatusText.h"

#include <QCoreApplication>

namespace scan {

QString deviceStatusText(ScanStatus status) {
    using S = ScanStatus;
    // Stays null only for a value that matches none of the cases below, such as a number cast in
    // from outside; that null selects the fallback at the end.
    const char* text = nullptr;
    switch (status) {
    // Returns at once, so callers can treat an empty result as nothing to report.
    case S::Good:
        return {};
    case S::Unsupported:
        // QT_TRANSLATE_NOOP only marks the literal for the translation tools and yields it
        // unchanged; the lookup happens once, after the switch.
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner unterstützt diesen Vorgang nicht.");
        break;
    case S::Cancelled:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanvorgang wurde abgebrochen.");
        break;
    case S::DeviceBusy:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner ist belegt.");
        break;
    case S::Invalid:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner lehnt die Einstellungen ab.");
        break;
    case S::Eof:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner hat keine Bilddaten geliefert.");
        break;
    case S::Jammed:
        text = QT_TRANSLATE_NOOP("scan", "Papierstau im Einzug.");
        break;
    case S::NoDocs:
        text = QT_TRANSLATE_NOOP("scan", "Im Einzug liegt kein Papier.");
        break;
    case S::CoverOpen:
        text = QT_TRANSLATE_NOOP("scan", "Die Abdeckung des Scanners ist offen.");
        break;
    case S::IoError:
        text = QT_TRANSLATE_NOOP("scan", "Die Verbindung zum Scanner ist gestört.");
        break;
    case S::NoMemory:
        text = QT_TRANSLATE_NOOP("scan", "Nicht genug Arbeitsspeicher.");
        break;
    case S::AccessDenied:
        text = QT_TRANSLATE_NOOP("scan", "Der Zugriff auf den Scanner wurde verweigert.");
        break;
    case S::WarmingUp:
        text = QT_TRANSLATE_NOOP("scan", "Die Lampe des Scanners wärmt sich noch auf.");
        break;
    case S::HardwareLocked:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner ist für den Transport verriegelt.");
        break;
    case S::UnsupportedFormat:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner liefert ein nicht unterstütztes Bildformat.");
        break;
    case S::NotConnected:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner ist nicht verbunden.");
        break;
    case S::DriverCrashed:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner-Treiber ist abgestürzt.");
        break;
    case S::DriverHung:
        text = QT_TRANSLATE_NOOP("scan", "Der Scanner antwortet nicht mehr.");
        break;
    }
    // Example: a status of 42 matches no case, so text stays null and the result is the fallback
    // text with 42 put in for %1.
    return text ? QCoreApplication::translate("scan", text)
                : QCoreApplication::translate("scan", "Unbekannter Scannerstatus %1")
                      .arg(int(status));
}

} // namespace scan
