#pragma once

#include <QString>

namespace shell {

/// Run-time language of the user interface. German ("DEU") is the source language of
/// every text; "EN" installs the English translation compiled from
/// i18n/folionix_en.ts. Qt's own texts (dialog buttons) follow the same choice.
/// Every widget receives a LanguageChange event and re-sets its texts.
class Localizer {
public:
    static inline const QString kGerman = QStringLiteral("DEU");
    static inline const QString kEnglish = QStringLiteral("EN");

    /// Switches to `code` ("DEU" or "EN"; anything else means "DEU"). Returns false
    /// when the English translation could not be loaded (the texts stay German).
    static bool setLanguage(const QString& code);
    /// The active language code.
    static QString language();
};

} // namespace shell
