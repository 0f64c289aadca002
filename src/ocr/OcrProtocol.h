#pragma once

// What the main program and the OCR helper agree on: shared constants, the helper's
// command line and the info file, built and read by the same code on both sides.
// Qt Core only: the helper links nothing of the system but this unit and Qt
// (library `ocr_protocol`).

#include <QString>
#include <QStringList>

namespace ocr {

/// Caller identification: the main program sends it as PID=..., the helper starts
/// a job only when it matches. 24 characters.
inline constexpr char kCallerId[] = "FolionixOcravoHandoff-v1";
static_assert(sizeof(kCallerId) - 1 == 24);

/// Environment variable with the recognition languages ("deu+eng"); the helper has
/// no settings store, so the main program passes its setting this way.
inline constexpr char kLanguagesVariable[] = "FOLIONIX_OCR_LANGUAGES";

/// Environment variable with the page segmentation mode (Tesseract's number, "3"
/// automatic); empty or missing: the engine's default, automatic.
inline constexpr char kPageSegmentationVariable[] = "FOLIONIX_OCR_PAGE_SEGMENTATION";

/// Environment variable naming the folder for the engine's working files: a folder of
/// its own in the main program's instance cache folder, which the main program
/// removes after the helper has ended, however it ended.
inline constexpr char kWorkFolderVariable[] = "FOLIONIX_OCR_WORK_FOLDER";

/// Pages with more pixels are recognised on a reduced copy (the engine's limit, see
/// NsocrApi.h); the main program tells the user so before the job starts.
inline constexpr long long kMaxRecognitionPixels = 25'000'000;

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

/// The helper's command line as a list of "name=value" lines, one per argument
/// (the program path excluded). Each argument arrives whole from the caller's
/// argument list, so blanks and quotes inside a value stay as they are.
class CommandLine {
public:
    explicit CommandLine(QStringList arguments) : m_lines(std::move(arguments)) {}

    bool isEmpty() const { return m_lines.isEmpty(); }
    /// The value of the first argument whose name (the text before its first '=')
    /// equals `name` without regard to case; empty when there is none. Arguments
    /// without '=' match nothing.
    QString value(const QString& name) const;
    /// True when an argument with that name exists.
    bool contains(const QString& name) const;

private:
    const QString* find(const QString& name) const;

    QStringList m_lines;
};

/// One OCR job as the helper's command line carries it.
struct HelperJob {
    QString source;        ///< Source: the multi-page page TIFF
    QString destination;   ///< Dest: the searchable PDF to write
    QString info;          ///< Info: the info file with the document properties
    QString callerId;      ///< PID: `kCallerId` when the main program started the job
    qint64 callerPid = 0;  ///< I: the main program's process id
    bool override = false; ///< Override: "Yes" lets the helper replace an existing file
    int pdfFormat = 0;     ///< PDFFORMAT: the output kind (0 searchable PDF)

    bool operator==(const HelperJob&) const = default;
};

/// The helper's arguments, one per parameter, in the order Source, Dest, Info, PID, I,
/// Override, PDFFORMAT; values go in unchanged (no quoting: each is one argument).
QStringList helperArguments(const HelperJob& job);

/// The helper's reading of its arguments.
struct ParsedHelperJob {
    HelperJob job;
    bool empty = true;          ///< no arguments at all: the helper only shows its window
    bool pdfFormatValid = true; ///< false when PDFFORMAT is given but not a whole number
    QString pdfFormatText;      ///< PDFFORMAT as given, for the error message
};

/// Reads the arguments as `CommandLine` does: names without regard to case, the first
/// of a name wins, unknown names and arguments without '=' are ignored, missing
/// values read as empty, 0 or false. Override is true only for exactly "Yes".
ParsedHelperJob parseHelperArguments(const QStringList& arguments);

/// The document properties of the info file.
struct OcrInfo {
    QString author;
    QString creator;
    QString producer;
    QString subject;
    QString keywords;
    QString title;

    bool operator==(const OcrInfo&) const = default;
};

/// The info file's six lines without line ends, in the order Author, Creator,
/// Producer, Subject, Keywords, Title ("Author=..."). A line break inside a value
/// becomes a blank, so that every property stays on its own line.
QStringList infoFileLines(const OcrInfo& info);
/// Reads "name=value" lines: names without regard to case, the first of a name wins,
/// other lines are ignored.
OcrInfo parseInfoFileLines(const QStringList& lines);

/// Writes the info file: the six lines, each ended by CR LF, in UTF-8 (the system's
/// ANSI code page on Windows), no byte-order mark. Returns an empty text on success,
/// otherwise the reason (technical, English).
QString writeInfoFile(const QString& path, const OcrInfo& info);
/// Reads an info file as written above (a byte-order mark, when present, decides the
/// encoding). A missing or unreadable file gives empty properties.
OcrInfo readInfoFile(const QString& path);

} // namespace ocr
