#pragma once

// The OCR engine library's exported operations, bound by name at run time by the
// helper program. Every operation returns a 32-bit code: a value above kErrorBase
// is an error, anything else is a success value (0, a progress value, ...).
// Handles are 32-bit values; text crosses the boundary as zero-terminated UTF-16.
//
// One job, in order: Engine_InitializeAdvanced, Svr_Create, Svr_NewDocument,
// Cfg_SetOption, Svr_SetDocumentInfo, Img_LoadFile, Ocr_ProcessPages (start, then
// polling), Svr_SaveToFile, Img_Destroy, Svr_Destroy, Engine_Uninitialize.
//
// Threading: the operations may be called from any one thread at a time; a
// recognition started in the background runs on the library's own worker threads
// (one recognizer per worker, pages in parallel, the document in page order).

#include <cstdint>

#if defined(_WIN32)
#define NSOCR_EXPORT __declspec(dllexport)
#else
#define NSOCR_EXPORT __attribute__((visibility("default")))
#endif

namespace nsocr {

using Handle = std::int32_t;
using Code = std::int32_t;

constexpr Code kOk = 0;
/// Codes above this value are errors.
constexpr Code kErrorBase = 0x70000000;

constexpr Code kErrInternal = 0x70000001;      ///< unexpected failure inside the engine
constexpr Code kErrInvalidHandle = 0x70000002; ///< no object with this handle
constexpr Code kErrInvalidParameter = 0x70000003;
constexpr Code kErrNotInitialized = 0x70000004; ///< Engine_InitializeAdvanced not called
constexpr Code kErrLanguageData = 0x70000005;   ///< recognition data for the languages missing
constexpr Code kErrFileOpen = 0x70000006;       ///< input file missing or unreadable
constexpr Code kErrImageFormat = 0x70000007;    ///< not an image the engine reads, or no pages
constexpr Code kErrFileWrite = 0x70000008;      ///< output file could not be written
constexpr Code kErrNoImage = 0x70000009;        ///< no image loaded
constexpr Code kErrEmptyDocument = 0x7000000A;  ///< the document has no pages
constexpr Code kErrUnknownOption = 0x7000000B;
constexpr Code kErrUnsupportedFormat = 0x7000000C; ///< saver format not offered
constexpr Code kErrBusy = 0x7000000D;              ///< a recognition is still running
constexpr Code kErrCancelled = 0x7000000E;         ///< the recognition was cancelled
constexpr Code kErrRecognition = 0x7000000F;       ///< the recognizer failed on a page
constexpr Code kErrImageRead = 0x70000010;         ///< a page of the image could not be decoded
/// Result of Ocr_ProcessPages(kOcrResult) while the background recognition runs.
constexpr Code kPending = 0x7000001B;
/// Returned by the caller's binding when the library or an entry point is missing.
constexpr Code kErrNotLoaded = 0x70010002;

/// Saver formats of Svr_Create.
constexpr std::int32_t kSaverSearchablePdf = 1;

/// Ocr_ProcessPages flags: the low byte selects the operation, kOcrAddToSaver
/// adds every recognised page to the saver's document.
constexpr std::int32_t kOcrRun = 0;      ///< recognise and return when done
constexpr std::int32_t kOcrStart = 1;    ///< start in the background, return at once
constexpr std::int32_t kOcrResult = 2;   ///< kPending while running, else the run's result
constexpr std::int32_t kOcrProgress = 3; ///< 0..100
constexpr std::int32_t kOcrCancel = 4;   ///< cancel and wait until the workers have stopped
constexpr std::int32_t kOcrAddToSaver = 0x100;
constexpr std::int32_t kOcrOperationMask = 0xFF;

/// Svr_SetDocumentInfo identifiers.
enum DocumentInfoId : std::int32_t {
    kInfoAuthor = 1,
    kInfoCreator = 2,
    kInfoProducer = 3,
    kInfoTitle = 4,
    kInfoSubject = 5,
    kInfoKeywords = 6,
};

/// Cfg_SetOption paths the engine knows. Values are text.
/// "Saver/PDF/ImageLayer": "1" page image under the invisible text (default), "0" text only.
/// "PDF/PDFA_Type": accepted and kept ("1b", ...); the PDF is not made conforming.
/// "Main/Languages": recognition languages joined by '+', e.g. "deu+eng" (default).
/// "Main/PageSegmentation": Tesseract's page segmentation mode as a decimal number:
///     3 automatic (default, as Tesseract's command line), or 1 and 4 to 13; 0 and 2
///     (layout only, no text) are refused.
/// "Main/WorkFolder": an existing folder for the engine's working files (the page
///     document while it grows); each document makes its own subfolder there and
///     removes it. Default: the folder of the loaded image file.
inline constexpr const char16_t* kOptionImageLayer = u"Saver/PDF/ImageLayer";
inline constexpr const char16_t* kOptionPdfaType = u"PDF/PDFA_Type";
inline constexpr const char16_t* kOptionLanguages = u"Main/Languages";
inline constexpr const char16_t* kOptionPageSegmentation = u"Main/PageSegmentation";
inline constexpr const char16_t* kOptionWorkFolder = u"Main/WorkFolder";

/// Tesseract's automatic page segmentation (PSM_AUTO), the default mode.
constexpr int kDefaultPageSegmentation = 3;
/// Resolution given to a page whose file carries none: what the PDF writer assumes
/// for a bitmap without a paper size, so the page comes out the same size.
constexpr int kDefaultDpi = 110;
/// Pages with more pixels are recognised on a reduced copy of at most this many
/// pixels. Tesseract needs up to about 32 bytes per pixel (a page of one-pixel
/// stripes; text pages far less), and two pages may be recognised at once: two such
/// pages plus the engine's own memory stay under 2 GB.
constexpr long long kMaxRecognitionPixels = 25'000'000;

// Entry point types, for binding by name.
using EngineInitializeAdvancedFn = Code (*)(Handle* cfgObj, Handle* ocrObj, Handle* imgObj);
using EngineUninitializeFn = Code (*)();
using CfgSetOptionFn = Code (*)(Handle cfgObj, std::int32_t blockType, const char16_t* optionPath,
                                const char16_t* optionValue);
using SvrCreateFn = Code (*)(Handle cfgObj, std::int32_t format, Handle* svrObj);
using SvrNewDocumentFn = Code (*)(Handle svrObj);
using SvrSetDocumentInfoFn = Code (*)(Handle svrObj, std::int32_t infoId, const char16_t* infoStr);
using SvrSaveToFileFn = Code (*)(Handle svrObj, const char16_t* fileName);
using SvrDestroyFn = Code (*)(Handle svrObj);
using ImgLoadFileFn = Code (*)(Handle imgObj, const char16_t* fileName);
using ImgDestroyFn = Code (*)(Handle imgObj);
using OcrProcessPagesFn = Code (*)(Handle imgObj, Handle svrObj, std::int32_t pageIndexStart,
                                   std::int32_t pageIndexEnd, std::int32_t ocrObjCnt,
                                   std::int32_t flags);

} // namespace nsocr

extern "C" {

/// Starts the engine; returns a configuration, an OCR object and an image object.
NSOCR_EXPORT nsocr::Code Engine_InitializeAdvanced(nsocr::Handle* cfgObj, nsocr::Handle* ocrObj,
                                                   nsocr::Handle* imgObj);
/// Cancels every running recognition and frees every object.
NSOCR_EXPORT nsocr::Code Engine_Uninitialize();
/// Sets an option of the configuration (block type 0).
NSOCR_EXPORT nsocr::Code Cfg_SetOption(nsocr::Handle cfgObj, std::int32_t blockType,
                                       const char16_t* optionPath, const char16_t* optionValue);
/// Creates a saver for `format` (kSaverSearchablePdf) with the configuration's options.
NSOCR_EXPORT nsocr::Code Svr_Create(nsocr::Handle cfgObj, std::int32_t format,
                                    nsocr::Handle* svrObj);
/// Starts an empty document, dropping any pages added before.
NSOCR_EXPORT nsocr::Code Svr_NewDocument(nsocr::Handle svrObj);
/// Sets one document property (DocumentInfoId); an empty text leaves it out.
NSOCR_EXPORT nsocr::Code Svr_SetDocumentInfo(nsocr::Handle svrObj, std::int32_t infoId,
                                             const char16_t* infoStr);
/// Writes the document to `fileName`, replacing the file.
NSOCR_EXPORT nsocr::Code Svr_SaveToFile(nsocr::Handle svrObj, const char16_t* fileName);
NSOCR_EXPORT nsocr::Code Svr_Destroy(nsocr::Handle svrObj);
/// Opens a multi-page TIFF (or a single-page image) for recognition.
NSOCR_EXPORT nsocr::Code Img_LoadFile(nsocr::Handle imgObj, const char16_t* fileName);
/// Cancels a running recognition of the image and frees it.
NSOCR_EXPORT nsocr::Code Img_Destroy(nsocr::Handle imgObj);
/// Recognises pages pageIndexStart..pageIndexEnd (-1: the last) of the image with
/// up to ocrObjCnt workers (0: one per processor core); see the kOcr* flags. The
/// polling operations pass 0 for the other arguments.
NSOCR_EXPORT nsocr::Code Ocr_ProcessPages(nsocr::Handle imgObj, nsocr::Handle svrObj,
                                          std::int32_t pageIndexStart, std::int32_t pageIndexEnd,
                                          std::int32_t ocrObjCnt, std::int32_t flags);
}
