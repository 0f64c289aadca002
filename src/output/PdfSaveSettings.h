#pragma once

#include <QString>
#include <QStringList>

namespace output {

/// The values of the main window's PDF panel (and the two scan-panel options that
/// concern saving) as one plain record, so that the window, the command-line front
/// and the OCR hand-off run the same save code. The window only reads its controls
/// into this record; nothing here refers to a widget.
struct PdfSaveSettings {
    QString title;        ///< `PdfTitle`; empty gives the fixed default title
    QString author;       ///< `PdfAutor`
    QString subject;      ///< `PdfSubject`
    QStringList keywords; ///< the tokens of `PdfTokens`, in order

    int jpegQuality = 80;  ///< `CompressionSpin`, 50..100: JPEG quality of colour and grey pages
    int fallbackDpi = 300; ///< `ResolutionSpin`: resolution of pages that carry none

    bool thumbnails = false;     ///< `PdfThumbnailsCheckBox`
    bool ocr = false;            ///< `OCRCheckBox`: searchable PDF through the OCR helper
    bool openAfterSave = false;  ///< `OpenAfterSaveCheckBox`
    bool clearAfterSave = false; ///< `ClearAfterSave`

    /// The keywords as written into the document: the tokens joined by commas.
    QString keywordText() const { return keywords.join(QLatin1Char(',')); }
};

} // namespace output
