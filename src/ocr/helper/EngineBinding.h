#pragma once

#include "NsocrApi.h"

#include <QLibrary>
#include <QString>

namespace ocr {

/// The OCR engine's operations as the helper's task calls them. Text goes in as
/// QString and crosses to the engine as UTF-16.
class EngineBinding {
public:
    virtual ~EngineBinding() = default;

    /// False when the engine library could not be loaded.
    virtual bool loaded() const = 0;

    virtual nsocr::Code initializeAdvanced(nsocr::Handle& cfg, nsocr::Handle& ocr,
                                           nsocr::Handle& img) = 0;
    virtual nsocr::Code uninitialize() = 0;
    virtual nsocr::Code setOption(nsocr::Handle cfg, const QString& path, const QString& value) = 0;
    virtual nsocr::Code createSaver(nsocr::Handle cfg, int format, nsocr::Handle& svr) = 0;
    virtual nsocr::Code newDocument(nsocr::Handle svr) = 0;
    virtual nsocr::Code setDocumentInfo(nsocr::Handle svr, int id, const QString& text) = 0;
    virtual nsocr::Code saveToFile(nsocr::Handle svr, const QString& fileName) = 0;
    virtual nsocr::Code destroySaver(nsocr::Handle svr) = 0;
    virtual nsocr::Code loadImage(nsocr::Handle img, const QString& fileName) = 0;
    virtual nsocr::Code destroyImage(nsocr::Handle img) = 0;
    virtual nsocr::Code processPages(nsocr::Handle img, nsocr::Handle svr, int first, int last,
                                     int ocrObjects, int flags) = 0;
};

/// Binds the engine library at `libraryPath` by its exported names. An operation
/// whose library or entry point is missing returns kErrNotLoaded without calling
/// anything.
class NsocrBinding : public EngineBinding {
public:
    explicit NsocrBinding(const QString& libraryPath);
    ~NsocrBinding() override;

    /// The engine library's file name inside the helper's bin folder.
    static QString libraryFileName();

    bool loaded() const override { return m_library.isLoaded(); }

    nsocr::Code initializeAdvanced(nsocr::Handle& cfg, nsocr::Handle& ocr,
                                   nsocr::Handle& img) override;
    nsocr::Code uninitialize() override;
    nsocr::Code setOption(nsocr::Handle cfg, const QString& path, const QString& value) override;
    nsocr::Code createSaver(nsocr::Handle cfg, int format, nsocr::Handle& svr) override;
    nsocr::Code newDocument(nsocr::Handle svr) override;
    nsocr::Code setDocumentInfo(nsocr::Handle svr, int id, const QString& text) override;
    nsocr::Code saveToFile(nsocr::Handle svr, const QString& fileName) override;
    nsocr::Code destroySaver(nsocr::Handle svr) override;
    nsocr::Code loadImage(nsocr::Handle img, const QString& fileName) override;
    nsocr::Code destroyImage(nsocr::Handle img) override;
    nsocr::Code processPages(nsocr::Handle img, nsocr::Handle svr, int first, int last,
                             int ocrObjects, int flags) override;

private:
    template <typename Fn> Fn entry(const char* name);

    QLibrary m_library;
    nsocr::EngineInitializeAdvancedFn m_initializeAdvanced = nullptr;
    nsocr::EngineUninitializeFn m_uninitialize = nullptr;
    nsocr::CfgSetOptionFn m_setOption = nullptr;
    nsocr::SvrCreateFn m_createSaver = nullptr;
    nsocr::SvrNewDocumentFn m_newDocument = nullptr;
    nsocr::SvrSetDocumentInfoFn m_setDocumentInfo = nullptr;
    nsocr::SvrSaveToFileFn m_saveToFile = nullptr;
    nsocr::SvrDestroyFn m_destroySaver = nullptr;
    nsocr::ImgLoadFileFn m_loadImage = nullptr;
    nsocr::ImgDestroyFn m_destroyImage = nullptr;
    nsocr::OcrProcessPagesFn m_processPages = nullptr;
};

} // namespace ocr
