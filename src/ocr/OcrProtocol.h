#pragma once

// What the main program and the OCR helper agree on. Header-only: the helper links
// nothing of the system but Qt, yet both programs must use the same constants.

namespace ocr {

/// Caller identification: the main program sends it as PID=..., the helper starts
/// a job only when it matches. 24 characters.
inline constexpr char kCallerId[] = "FolionixOcravoHandoff-v1";
static_assert(sizeof(kCallerId) - 1 == 24);

/// Environment variable with the recognition languages ("deu+eng"); the helper has
/// no settings store, so the main program passes its setting this way.
inline constexpr char kLanguagesVariable[] = "FOLIONIX_OCR_LANGUAGES";

/// Tesseract's OpenMP threads make every page several times slower; the helper
/// must run with this variable set to "1" before the engine library is loaded.
inline constexpr char kThreadLimitVariable[] = "OMP_THREAD_LIMIT";

/// File name of the helper program beside the main program.
#ifdef _WIN32
inline constexpr char kHelperFileName[] = "Ocravo64.exe";
#else
inline constexpr char kHelperFileName[] = "Ocravo64";
#endif

/// Exit codes of the helper.
enum HelperExitCode : int {
    kHelperSucceeded = 0,
    kHelperFailed = 1, ///< an error text was shown (or the caller was refused)
};

} // namespace ocr
