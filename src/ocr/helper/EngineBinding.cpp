/*
 * Loads the engine library once in the constructor and resolves each exported entry point into a
 * function pointer. Each method forwards its arguments to that pointer, or returns kErrNotLoaded
 * when the pointer is null. If the load fails, every pointer stays null and every call reports
 * kErrNotLoaded instead of jumping through a bad address. If the library lacks only some names,
 * only those operations fail. Text crosses to the engine as a pointer into the QString's own
 * UTF-16 buffer, so it is valid only for the length of one call.
 */
#include "EngineBinding.h"

namespace ocr {

namespace {

// The pointer refers to the QString's internal null-terminated buffer, so it is valid only while
// that string lives unchanged. Every caller here passes it straight into one engine call.
const char16_t* utf16(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.utf16());
}

} // namespace

NsocrBinding::NsocrBinding(const QString& libraryPath) : m_library(libraryPath) {
    // Returning here leaves every pointer at its nullptr default, which loaded() and each wrapper
    // rely on.
    if (!m_library.load()) {
        return;
    }
    m_initializeAdvanced = entry<nsocr::EngineInitializeAdvancedFn>("Engine_InitializeAdvanced");
    m_uninitialize = entry<nsocr::EngineUninitializeFn>("Engine_Uninitialize");
    m_setOption = entry<nsocr::CfgSetOptionFn>("Cfg_SetOption");
    m_createSaver = entry<nsocr::SvrCreateFn>("Svr_Create");
    m_newDocument = entry<nsocr::SvrNewDocumentFn>("Svr_NewDocument");
    m_setDocumentInfo = entry<nsocr::SvrSetDocumentInfoFn>("Svr_SetDocumentInfo");
    m_saveToFile = entry<nsocr::SvrSaveToFileFn>("Svr_SaveToFile");
    m_destroySaver = entry<nsocr::SvrDestroyFn>("Svr_Destroy");
    m_loadImage = entry<nsocr::ImgLoadFileFn>("Img_LoadFile");
    m_destroyImage = entry<nsocr::ImgDestroyFn>("Img_Destroy");
    m_processPages = entry<nsocr::OcrProcessPagesFn>("Ocr_ProcessPages");
}

// The library stays loaded until the process ends: its worker threads and static
// data must not be unmapped under a recognition that is still winding down.
NsocrBinding::~NsocrBinding() = default;

// The name is chosen when compiling. makeProgramEngine joins it with the helper's private folder
// to form the library path.
QString NsocrBinding::libraryFileName() {
#ifdef _WIN32
    return QStringLiteral("NSOCR.dll");
#else
    return QStringLiteral("libNSOCR.so");
#endif
}

// QLibrary::resolve returns null for a name the library does not export. The cast then yields a
// null function pointer, which the wrappers test before calling.
template <typename Fn> Fn NsocrBinding::entry(const char* name) {
    return reinterpret_cast<Fn>(m_library.resolve(name));
}

nsocr::Code NsocrBinding::initializeAdvanced(nsocr::Handle& cfg, nsocr::Handle& ocr,
                                             nsocr::Handle& img) {
    // The engine writes the three handles through these pointers. When nothing is loaded, they
    // keep the values the caller gave them.
    return m_initializeAdvanced ? m_initializeAdvanced(&cfg, &ocr, &img) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::uninitialize() {
    return m_uninitialize ? m_uninitialize() : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::setOption(nsocr::Handle cfg, const QString& path, const QString& value) {
    return m_setOption ? m_setOption(cfg, 0, utf16(path), utf16(value)) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::createSaver(nsocr::Handle cfg, int format, nsocr::Handle& svr) {
    return m_createSaver ? m_createSaver(cfg, format, &svr) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::newDocument(nsocr::Handle svr) {
    return m_newDocument ? m_newDocument(svr) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::setDocumentInfo(nsocr::Handle svr, int id, const QString& text) {
    return m_setDocumentInfo ? m_setDocumentInfo(svr, id, utf16(text)) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::saveToFile(nsocr::Handle svr, const QString& fileName) {
    return m_saveToFile ? m_saveToFile(svr, utf16(fileName)) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::destroySaver(nsocr::Handle svr) {
    return m_destroySaver ? m_destroySaver(svr) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::loadImage(nsocr::Handle img, const QString& fileName) {
    return m_loadImage ? m_loadImage(img, utf16(fileName)) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::destroyImage(nsocr::Handle img) {
    return m_destroyImage ? m_destroyImage(img) : nsocr::kErrNotLoaded;
}

nsocr::Code NsocrBinding::processPages(nsocr::Handle img, nsocr::Handle svr, int first, int last,
                                       int ocrObjects, int flags) {
    // A single entry point serves starting, polling, reading progress and cancelling, chosen by
    // flags. Its code is returned unchanged, so pending and progress values reach the caller as
    // the engine gave them.
    return m_processPages ? m_processPages(img, svr, first, last, ocrObjects, flags)
                          : nsocr::kErrNotLoaded;
}

} // namespace ocr
