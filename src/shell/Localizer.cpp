/*
 * Keeps one process-wide pair of translators and switches the interface between German, the source
 * language, and English. English installs the application's own translation from the resources.
 * German installs only Qt's base translation for Qt's own texts. The active code and whether any
 * switch has happened live in a function-local static.
 */
#include "shell/Localizer.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace shell {

namespace {

struct Translators {
    std::unique_ptr<QTranslator> ours;
    std::unique_ptr<QTranslator> qt;
    QString code = Localizer::kGerman;
    bool initialised = false;
};

Translators& translators() {
    static Translators t;
    return t;
}

void remove(std::unique_ptr<QTranslator>& translator) {
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
}

/// Qt's own texts (Yes/No buttons, file dialogs) in the user's language.
std::unique_ptr<QTranslator> loadQtTranslation(const QString& language) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + language,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    return translator;
}

} // namespace

bool Localizer::setLanguage(const QString& code) {
    Translators& t = translators();
    const bool english = code == kEnglish;
    // A repeated request for the active language does nothing, but only after the first call:
    // before it, even German must install Qt's translation.
    if (t.initialised && (english ? kEnglish : kGerman) == t.code) {
        return true;
    }
    t.initialised = true;
    remove(t.ours);
    remove(t.qt);
    bool ok = true;
    if (english) {
        auto ours = std::make_unique<QTranslator>();
        ok = ours->load(QStringLiteral(":/i18n/folionix_en.qm"));
        if (ok) {
            QCoreApplication::installTranslator(ours.get());
            t.ours = std::move(ours);
        }
    } else {
        t.qt = loadQtTranslation(QStringLiteral("de"));
        if (t.qt) {
            QCoreApplication::installTranslator(t.qt.get());
        }
    }
    // A failed English load falls back to German; both translators were removed above, so the
    // texts stay in the source language.
    t.code = english && ok ? kEnglish : kGerman;
    return ok;
}

QString Localizer::language() {
    return translators().code;
}

} // namespace shell
