// The exported engine operations: handle tables over the configuration, saver,
// image and recognition objects. Every export takes the engine lock for its whole
// call and converts exceptions into kErrInternal, so nothing C++ crosses the
// library boundary.

#include "NsocrApi.h"

#include "internal/PageSource.h"
#include "internal/PdfDocument.h"
#include "internal/RecognitionRun.h"
#include "internal/Text.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace nsocr {

namespace {

// Default recognition languages, written in the '+'-joined form that validLanguages accepts.
constexpr const char* kDefaultLanguages = "deu+eng";
/// More recognizers than cores gain nothing; this only bounds a caller's request.
constexpr int kMaxWorkers = 16;
// Limit on the option's length in bytes of its UTF-8 form, checked by validLanguages.
constexpr std::size_t kMaxLanguagesLength = 200;

// A saver shares the Config object of the handle it was made from, and startRun copies the fields
// for each run, so a change made after a run has started reaches that run only through the shared
// imageLayer flag.
struct Config {
    /// Read when a document renders its first page, so that it counts however the
    /// caller orders setting it and starting the document; a recognition may read it
    /// meanwhile.
    std::shared_ptr<std::atomic<bool>> imageLayer = std::make_shared<std::atomic<bool>>(true);
    // Stored as given; nothing in this file reads it.
    std::u16string pdfaType;
    std::string languages = kDefaultLanguages;
    int pageSegmentation = kDefaultPageSegmentation;
    std::string workFolder; ///< empty: the folder of the loaded image
};

// `document` stays null until Svr_NewDocument or the first run with kOcrAddToSaver creates it;
// `info` holds the properties, indexed by infoId.
struct Saver {
    std::shared_ptr<Config> config;
    std::shared_ptr<PdfDocument> document;
    DocumentInfo info;
};

// `source` stays null until Img_LoadFile succeeds; `run` keeps the latest recognition after it
// ends, so kOcrResult and kOcrProgress can still report it.
struct Image {
    std::shared_ptr<const PageSource> source;
    std::unique_ptr<RecognitionRun> run;
};

struct EngineState {
    std::mutex mutex;
    bool initialized = false;
    // One counter serves every table, so no handle names objects in two tables.
    // Engine_Uninitialize does not reset it, so handles from an earlier session never match new
    // objects.
    Handle nextHandle = 1;
    std::map<Handle, std::shared_ptr<Config>> configs;
    // Only records the OCR handles given out; nothing in this file looks them up.
    std::set<Handle> ocrObjects;
    std::map<Handle, std::unique_ptr<Image>> images;
    std::map<Handle, std::unique_ptr<Saver>> savers;

    Handle newHandle() { return nextHandle++; }
};

// A function-local static is created once, even when the first calls come from several threads at
// the same time.
EngineState& engine() {
    // Never destroyed: worker threads may still run when the process exits.
    static auto* state = new EngineState;
    return *state;
}

// Returns the pointer owned by the table entry, or null for an unknown handle; it is only valid
// while the entry exists, so callers use it within the same locked call.
template <typename Table> auto* find(Table& table, Handle handle) {
    const auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second.get();
}

// The lock is held for the whole body, so exports run one at a time. Any exception, from the body
// or from taking the lock, becomes kErrInternal.
template <typename Body> Code guarded(Body&& body) noexcept {
    try {
        EngineState& state = engine();
        std::lock_guard lock(state.mutex);
        return body(state);
    } catch (...) {
        return kErrInternal;
    }
}

// Empty text and text over kMaxLanguagesLength bytes are refused before the characters are
// checked.
bool validLanguages(const std::string& languages) {
    if (languages.empty() || languages.size() > kMaxLanguagesLength) {
        return false;
    }
    // Language names only: no path separators or dots reach Tesseract's file lookup.
    return std::all_of(languages.begin(), languages.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '+' || c == '-';
    });
}

/// Modes that give text: 1 and 3 to 13 (0 and 2 analyse the layout only).
std::optional<int> pageSegmentationMode(const std::string& text) {
    // At most two digits, so stoi can neither throw nor overflow: "07" gives 7.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const int mode = std::stoi(text);
    // Modes 0 and 2, and modes of PSM_COUNT or more, fall through to nullopt.
    if (mode == 1 || (mode >= 3 && mode < tesseract::PSM_COUNT)) {
        return mode;
    }
    return std::nullopt;
}

// The error_code overload does not throw; an error or a missing path gives false.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The path must match exactly. A refused value returns kErrInvalidParameter and leaves the Config
// unchanged; any other path gives kErrUnknownOption.
Code setOption(Config& config, const std::u16string& path, const std::u16string& value) {
    if (path == kOptionImageLayer) {
        if (value != u"0" && value != u"1") {
            return kErrInvalidParameter;
        }
        *config.imageLayer = value == u"1";
    } else if (path == kOptionPdfaType) {
        config.pdfaType = value;
    } else if (path == kOptionLanguages) {
        const std::string languages = toUtf8(value);
        if (!validLanguages(languages)) {
            return kErrInvalidParameter;
        }
        config.languages = languages;
    } else if (path == kOptionPageSegmentation) {
        const auto mode = pageSegmentationMode(toUtf8(value));
        if (!mode) {
            return kErrInvalidParameter;
        }
        config.pageSegmentation = *mode;
    } else if (path == kOptionWorkFolder) {
        // The folder must exist when the option is set; it is not checked again when a run uses
        // it.
        const std::string folder = toUtf8(value);
        if (!isFolder(folder)) {
            return kErrInvalidParameter;
        }
        config.workFolder = folder;
    } else {
        return kErrUnknownOption;
    }
    return kOk;
}

/// Tesseract's diagnostics go to a file named by a process-wide parameter: set it
/// once, before any worker runs, as every instance would otherwise write the same
/// global text at the same time.
void silenceTesseractDiagnostics() {
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

// A bare file name has an empty parent path, which becomes ".": "scan.tif" gives the current
// folder.
std::filesystem::path imageFolder(const PageSource& source) {
    const std::filesystem::path folder = std::filesystem::path(source.path()).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A request of 40 gives 16. With 0 or less, the core count is clamped to 1..16, so a
// hardware_concurrency of 0 still gives one worker.
int workerCount(std::int32_t requested) {
    if (requested > 0) {
        return std::min<int>(requested, kMaxWorkers);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<int>(static_cast<int>(cores), 1, kMaxWorkers);
}

// Checks the request, picks the configuration and document, replaces the image's run and starts
// it. For kOcrRun it also waits for the end.
Code startRun(EngineState& state, Image& image, Handle svrObj, std::int32_t first,
              std::int32_t last, std::int32_t ocrObjCnt, std::int32_t flags) {
    // kPending means the previous run is still going; it must end or be cancelled before another
    // starts.
    if (image.run && image.run->result() == kPending) {
        return kErrBusy;
    }
    if (!image.source) {
        return kErrNoImage;
    }
    const int pages = image.source->pageCount();
    // -1 means the last page: with 5 pages, last becomes 4. Any other negative value fails the
    // range check below.
    if (last == -1) {
        last = pages - 1;
    }
    // Checked after the -1 substitution: with 5 pages, first 2 and last 5 is refused, as is any
    // negative worker count.
    if (first < 0 || last < first || last >= pages || ocrObjCnt < 0) {
        return kErrInvalidParameter;
    }
    std::shared_ptr<PdfDocument> document;
    Config config;
    // With kOcrAddToSaver, the saver's configuration applies and the pages go into its document.
    // Without it there is no document, and the options come from the lowest configuration handle
    // (the map's first key), or the defaults when there is none.
    if (flags & kOcrAddToSaver) {
        Saver* saver = find(state.savers, svrObj);
        if (!saver) {
            return kErrInvalidHandle;
        }
        config = *saver->config;
        // The document is made on first use, so a run can add to a saver without Svr_NewDocument;
        // later runs append to the same document.
        if (!saver->document) {
            saver->document = std::make_shared<PdfDocument>(config.imageLayer);
        }
        document = saver->document;
        // Set on every run, so a default work folder follows whichever image is loaded now.
        document->setWorkFolder(config.workFolder.empty()
                                    ? imageFolder(*image.source)
                                    : std::filesystem::path(config.workFolder));
    } else if (!state.configs.empty()) {
        config = *state.configs.begin()->second;
    }
    // The previous, finished run is destroyed before the new one is built.
    image.run.reset();
    image.run = std::make_unique<RecognitionRun>(
        image.source, first, last, document,
        RunSettings{config.languages, workerCount(ocrObjCnt), config.pageSegmentation});
    // A failed start returns its code at once; the run object stays attached to the image.
    if (const Code code = image.run->start(); code != kOk) {
        return code;
    }
    // kOcrRun waits here while the engine lock is held, so every other export blocks until the
    // recognition ends.
    if ((flags & kOcrOperationMask) == kOcrRun) {
        image.run->wait();
        return image.run->result();
    }
    return kOk;
}

} // namespace

} // namespace nsocr

using namespace nsocr;

extern "C" {

// Null output pointers are refused before any state changes. Each call adds a new configuration,
// OCR object and image; handles from earlier calls stay valid. Leptonica's messages are limited to
// errors.
Code Engine_InitializeAdvanced(Handle* cfgObj, Handle* ocrObj, Handle* imgObj) {
    return guarded([&](EngineState& state) {
        if (!cfgObj || !ocrObj || !imgObj) {
            return kErrInvalidParameter;
        }
        setMsgSeverity(L_SEVERITY_ERROR);
        silenceTesseractDiagnostics();
        state.initialized = true;
        *cfgObj = state.newHandle();
        state.configs.emplace(*cfgObj, std::make_shared<Config>());
        *ocrObj = state.newHandle();
        state.ocrObjects.insert(*ocrObj);
        *imgObj = state.newHandle();
        state.images.emplace(*imgObj, std::make_unique<Image>());
        return kOk;
    });
}

// Everything is reset except nextHandle, so handles given out before never match objects made
// after a new initialization.
Code Engine_Uninitialize() {
    return guarded([](EngineState& state) {
        state.images.clear(); // cancels and joins running recognitions
        state.savers.clear();
        state.configs.clear();
        state.ocrObjects.clear();
        state.initialized = false;
        return kOk;
    });
}

// The block type is ignored. The initialized check comes before the handle lookup.
Code Cfg_SetOption(Handle cfgObj, std::int32_t, const char16_t* optionPath,
                   const char16_t* optionValue) {
    return guarded([&](EngineState& state) {
        if (!state.initialized) {
            return kErrNotInitialized;
        }
        Config* config = find(state.configs, cfgObj);
        if (!config) {
            return kErrInvalidHandle;
        }
        return setOption(*config, fromUtf16(optionPath), fromUtf16(optionValue));
    });
}

// Checks run in this order: initialized, handle, output pointer, format. `svrObj` is written only
// on success.
Code Svr_Create(Handle cfgObj, std::int32_t format, Handle* svrObj) {
    return guarded([&](EngineState& state) {
        if (!state.initialized) {
            return kErrNotInitialized;
        }
        const auto config = state.configs.find(cfgObj);
        if (config == state.configs.end()) {
            return kErrInvalidHandle;
        }
        if (!svrObj) {
            return kErrInvalidParameter;
        }
        if (format != kSaverSearchablePdf) {
            return kErrUnsupportedFormat;
        }
        auto saver = std::make_unique<Saver>();
        // The saver shares the configuration object, so a later Cfg_SetOption on the same handle
        // changes what its next run uses.
        saver->config = config->second;
        *svrObj = state.newHandle();
        state.savers.emplace(*svrObj, std::move(saver));
        return kOk;
    });
}

// Replaces the document. A run already adding to the old document keeps it through its own shared
// pointer.
Code Svr_NewDocument(Handle svrObj) {
    return guarded([&](EngineState& state) {
        Saver* saver = find(state.savers, svrObj);
        if (!saver) {
            // An unknown handle reports kErrNotInitialized only while the engine is uninitialized;
            // the other saver and image exports follow the same rule.
            return state.initialized ? kErrInvalidHandle : kErrNotInitialized;
        }
        saver->document = std::make_shared<PdfDocument>(saver->config->imageLayer);
        return kOk;
    });
}

Code Svr_SetDocumentInfo(Handle svrObj, std::int32_t infoId, const char16_t* infoStr) {
    return guarded([&](EngineState& state) {
        Saver* saver = find(state.savers, svrObj);
        if (!saver) {
            return state.initialized ? kErrInvalidHandle : kErrNotInitialized;
        }
        // infoId is used unchanged as the index into `info`, so only 1 to 6 pass.
        if (infoId < kInfoAuthor || infoId > kInfoKeywords) {
            return kErrInvalidParameter;
        }
        saver->info[static_cast<std::size_t>(infoId)] = fromUtf16(infoStr);
        return kOk;
    });
}

// The file name is checked before the document, so an empty name gives kErrInvalidParameter even
// when no document exists.
Code Svr_SaveToFile(Handle svrObj, const char16_t* fileName) {
    return guarded([&](EngineState& state) {
        Saver* saver = find(state.savers, svrObj);
        if (!saver) {
            return state.initialized ? kErrInvalidHandle : kErrNotInitialized;
        }
        const std::string path = toUtf8(fromUtf16(fileName));
        if (path.empty()) {
            return kErrInvalidParameter;
        }
        if (!saver->document) {
            return kErrEmptyDocument;
        }
        return saver->document->saveTo(path, saver->info);
    });
}

// There is no initialized check: after Engine_Uninitialize every handle gives kErrInvalidHandle.
Code Svr_Destroy(Handle svrObj) {
    return guarded(
        [&](EngineState& state) { return state.savers.erase(svrObj) ? kOk : kErrInvalidHandle; });
}

Code Img_LoadFile(Handle imgObj, const char16_t* fileName) {
    return guarded([&](EngineState& state) {
        Image* image = find(state.images, imgObj);
        if (!image) {
            return state.initialized ? kErrInvalidHandle : kErrNotInitialized;
        }
        // A new file cannot replace the source while a recognition is reading it.
        if (image->run && image->run->result() == kPending) {
            return kErrBusy;
        }
        const std::string path = toUtf8(fromUtf16(fileName));
        if (path.empty()) {
            return kErrInvalidParameter;
        }
        // Run and source are dropped before opening, so a failed open leaves the image empty, and
        // a later start returns kErrNoImage.
        image->run.reset();
        image->source.reset();
        return PageSource::open(path, image->source);
    });
}

// Erasing the entry destroys the Image together with its run.
Code Img_Destroy(Handle imgObj) {
    return guarded(
        [&](EngineState& state) { return state.images.erase(imgObj) ? kOk : kErrInvalidHandle; });
}

// The low byte of flags picks the operation; kOcrAddToSaver only matters to run and start.
Code Ocr_ProcessPages(Handle imgObj, Handle svrObj, std::int32_t pageIndexStart,
                      std::int32_t pageIndexEnd, std::int32_t ocrObjCnt, std::int32_t flags) {
    return guarded([&](EngineState& state) {
        Image* image = find(state.images, imgObj);
        if (!image) {
            return state.initialized ? kErrInvalidHandle : kErrNotInitialized;
        }
        switch (flags & kOcrOperationMask) {
        case kOcrRun:
        case kOcrStart:
            return startRun(state, *image, svrObj, pageIndexStart, pageIndexEnd, ocrObjCnt, flags);
        case kOcrResult:
            // Before any run exists, the result is kOk and the progress is 0.
            return image->run ? image->run->result() : kOk;
        case kOcrProgress:
            return image->run ? image->run->progress() : 0;
        case kOcrCancel:
            if (image->run) {
                image->run->cancel();
            }
            return kOk;
        default:
            return kErrInvalidParameter;
        }
    });
}

} // extern "C"
