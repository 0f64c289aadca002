/*
 * Adapts the PDF and TIFF file writers to the PageFileWriter interface and picks one by file
 * suffix or requested format. Each addPage first writes the format's parameters into the page's
 * own record and then hands the page on, so pages keep those parameters after saving.
 */
#include "output/PageFileWriter.h"

#include "output/PageParams.h"
#include "output/PdfWriter.h"
#include "output/TiffWriter.h"

#include <QFileInfo>

namespace output {

namespace {

class PdfPageFile : public PageFileWriter {
public:
    PdfPageFile(const QString& path, const PdfSaveSettings& settings)
        : m_writer(path), m_settings(settings) {}

    void addPage(const pages::PageRef& page) override {
        // The settings go onto a one-page sequence as each page arrives, so pages never need to be
        // collected first.
        applyPdfPageParams({page}, m_settings);
        m_writer.addPage(page);
    }
    int pageCount() const override { return m_writer.pageCount(); }
    int commit() override { return m_writer.commit(); }

private:
    PdfFileWriter m_writer;
    PdfSaveSettings m_settings;
};

class TiffPageFile : public PageFileWriter {
public:
    explicit TiffPageFile(const QString& path) : m_writer(path) {}

    void addPage(const pages::PageRef& page) override {
        applyTiffPageParams({page});
        m_writer.addPage(page->image(), page->params());
    }
    int pageCount() const override { return m_writer.pageCount(); }
    int commit() override {
        // The TIFF writer's commit gives no count, so the count is read from the writer
        // afterwards.
        m_writer.commit();
        return m_writer.pageCount();
    }

private:
    TiffFileWriter m_writer;
};

} // namespace

std::optional<PageFileFormat> pageFileFormatOf(const QString& path) {
    // Matching is on the lower-cased suffix, so "Scan.TIFF" gives Tiff.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return PageFileFormat::Pdf;
    }
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) {
        return PageFileFormat::Tiff;
    }
    return std::nullopt;
}

std::unique_ptr<PageFileWriter> openPageFileWriter(const QString& path, PageFileFormat format,
                                                   const PdfSaveSettings& settings) {
    // Any format other than Pdf gets the TIFF writer, and settings are not used for it.
    if (format == PageFileFormat::Pdf) {
        return std::make_unique<PdfPageFile>(path, settings);
    }
    return std::make_unique<TiffPageFile>(path);
}

} // namespace output
