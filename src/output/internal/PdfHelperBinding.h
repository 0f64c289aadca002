#pragma once

#include "platform/pdfhelper/PdfHelperApi.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace output::internal {

/// The rasterizer library loaded from one full path and its entry points, bound by
/// name. Unloaded when the last holder lets go, so a load in progress keeps it mapped.
class PdfHelperBinding {
public:
    /// Loads the library at `path` (absolute; no search path is used) and binds the
    /// entry points; a library without "pdfMakeImageExt" is unloaded again.
    explicit PdfHelperBinding(const QString& path);
    ~PdfHelperBinding();
    PdfHelperBinding(const PdfHelperBinding&) = delete;
    PdfHelperBinding& operator=(const PdfHelperBinding&) = delete;

    bool bound() const { return makeImage != nullptr; }
    /// Why the library could not be bound (the loader's text); empty when bound.
    const QString& failure() const { return m_failure; }

    PdfMakeImageExtFn makeImage = nullptr;
    PdfExtractImageExtFn extractImage = nullptr;    ///< may be missing in an older library
    PdfReleaseDocumentFn releaseDocument = nullptr; ///< may be missing in an older library

private:
    QLibrary m_library;
    QString m_failure;
};

/// The binding in use (null when none); loads take a reference for their duration.
std::shared_ptr<PdfHelperBinding> currentPdfHelper();
void setCurrentPdfHelper(std::shared_ptr<PdfHelperBinding> binding);

} // namespace output::internal
