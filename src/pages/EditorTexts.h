#pragma once

#include "pages/ImageEditor.h"

#include <QCoreApplication>
#include <QString>

namespace pages {

/// The editor's user texts (German, translated at run time).
class EditorTexts {
    Q_DECLARE_TR_FUNCTIONS(pages::EditorTexts)
public:
    /// The message for a refused editor step.
    static QString failure(EditFailure failure);
    /// The status note after "Original überschreiben" found its page gone.
    static QString appendedInstead();
};

} // namespace pages
