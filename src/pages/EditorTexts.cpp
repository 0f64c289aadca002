/*
 * Maps refused editor steps, and the note for a page written back as a new one, to German user
 * messages passed through tr.
 */
#include "pages/EditorTexts.h"

namespace pages {

QString EditorTexts::failure(EditFailure failure) {
    switch (failure) {
    case EditFailure::TooLarge:
        return tr("Das Bild ist zu groß für die Bearbeitung: seine Arbeitskopie in 24 Bit Farbe "
                  "wäre größer als 1 GB. Das Bild bleibt, wie es war.");
    case EditFailure::Unreadable:
        return tr("Die Bilddaten der Seite können nicht mehr gelesen werden.");
    case EditFailure::OutOfMemory:
        return tr("Für diesen Schritt reicht der Arbeitsspeicher nicht. Das Bild bleibt, wie es "
                  "war.");
    }
    // A value outside the listed failures gives an empty string.
    return {};
}

QString EditorTexts::appendedInstead() {
    return tr("Die bearbeitete Seite ist nicht mehr in der Liste; das Bild wurde als neue "
              "Seite am Ende angefügt.");
}

} // namespace pages
