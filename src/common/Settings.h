#pragma once

#include "common/ClientRoutines.h"

#include <QString>

#include <type_traits>

/// The catalogue of the settings store: every key path and value name the programs
/// use, each written down once. Key paths keep their historic spellings exactly
/// ("FolionixLight", "Folionix light", "Folionix Light", "Folionix"); other
/// programs and earlier versions read the same values.
///
/// A `settings::Value<T>` is one typed value of the store; `read()` gives the type's
/// default (empty, 0, 0.0, false) when the key or the value is missing, and a
/// `write()` that cannot be stored is dropped, as every access of the store.
/// Thread-safe like the store itself.
namespace common::settings {

// ---- Key paths --------------------------------------------------------------------

/// The remembered scanner and the scanner options of the program.
inline constexpr char kScannerKey[] = "Software\\Tarnholt\\FolionixLight\\Scanner";
/// Recognition settings handed to the OCR helper.
inline constexpr char kOcrKey[] = "Software\\Tarnholt\\FolionixLight\\OCR";
/// Window placements: this prefix plus the window's component name.
inline constexpr char kFormStorePrefix[] = "Software\\Tarnholt\\Folionix light\\FormStore\\";
/// The main window's splitter.
inline constexpr char kMainFormStoreKey[] = "Software\\Tarnholt\\Folionix\\FormStore\\MainFm";
/// The running program's path, written at every start for other programs.
inline constexpr char kPathKey[] = "Software\\Tarnholt\\Folionix\\Path";
/// The print margins, in inches.
inline constexpr char kPrintKey[] = "Software\\Tarnholt\\Folionix\\PrintPrev";
/// The update check's stamp.
inline constexpr char kVersionKey[] = "Software\\Tarnholt\\Folionix Light\\Version";
/// The main window's persisted control properties.
inline constexpr char kPropertiesKey[] = "Software\\Tarnholt\\Folionix Light2.1";
/// The vendor's web addresses.
inline constexpr char kVendorKey[] = "Software\\Tarnholt\\Folionix\\Vendor";
/// The folders the file dialogs remember.
inline constexpr char kFoldersKey[] = "Software\\Tarnholt\\Folionix\\Folders";
/// The machine's shell folders (machine-wide store).
inline constexpr char kShellFoldersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// ---- Typed values -----------------------------------------------------------------

/// One value of the store: root, key path and value name, and its type.
template <typename T> struct Value {
    static_assert(std::is_same_v<T, QString> || std::is_same_v<T, int> ||
                      std::is_same_v<T, double> || std::is_same_v<T, bool>,
                  "the store holds texts, integers, floats and booleans");

    const char* key;
    const char* name;
    RegRoot root = RegRoot::CurrentUser;

    QString keyPath() const { return QString::fromLatin1(key); }
    QString valueName() const { return QString::fromLatin1(name); }
    bool exists() const { return RegKey(root, keyPath()).hasValue(valueName()); }

    T read() const {
        if constexpr (std::is_same_v<T, QString>) {
            return RegReadString(root, keyPath(), valueName());
        } else if constexpr (std::is_same_v<T, int>) {
            return RegReadInteger(root, keyPath(), valueName());
        } else if constexpr (std::is_same_v<T, double>) {
            return RegReadFloat(root, keyPath(), valueName());
        } else {
            return RegReadBool(root, keyPath(), valueName());
        }
    }

    void write(const T& data) const {
        if constexpr (std::is_same_v<T, QString>) {
            RegWriteString(root, keyPath(), valueName(), data);
        } else if constexpr (std::is_same_v<T, int>) {
            RegWriteInteger(root, keyPath(), valueName(), data);
        } else if constexpr (std::is_same_v<T, double>) {
            RegWriteFloat(root, keyPath(), valueName(), data);
        } else {
            RegWriteBool(root, keyPath(), valueName(), data);
        }
    }
};

// Scanner
inline constexpr Value<QString> LastScanner{kScannerKey, "LastScanner"};
/// SANE's virtual test scanners beside the machine's own.
inline constexpr Value<bool> VirtualScanners{kScannerKey, "VirtualScanners"};
/// The TWAIN Data Source Manager library to load: a path, or "none" for no TWAIN;
/// empty means the system's search (the variable FOLIONIX_TWAIN_DSM wins).
inline constexpr Value<QString> TwainDsm{kScannerKey, "TwainDsm"};
/// The TWAIN session's log file; empty means no log (FOLIONIX_TWAIN_LOG wins).
inline constexpr Value<QString> TwainLogFile{kScannerKey, "TwainLogFile"};

// OCR
/// Tesseract language names joined by '+'; empty means "deu+eng".
inline constexpr Value<QString> OcrLanguages{kOcrKey, "Languages"};
/// Tesseract's page segmentation mode for recognition: 1 or 3 to 13; anything else
/// (0 when the value is missing) means 3, automatic, as Tesseract's command line.
inline constexpr Value<int> OcrPageSegmentation{kOcrKey, "PageSegmentation"};

// Main window
inline constexpr Value<int> SplitterState{kMainFormStoreKey, "SplitterState"};
inline constexpr Value<QString> AppPath{kPathKey, "AppPath"};

// Printing (inches)
inline constexpr Value<double> MarginTop{kPrintKey, "MarginTop"};
inline constexpr Value<double> MarginBottom{kPrintKey, "MarginBottom"};
inline constexpr Value<double> MarginRight{kPrintKey, "MarginRight"};
inline constexpr Value<double> MarginLeft{kPrintKey, "MarginLeft"};

// Update check: the day number of the last look (1 January of the year 1 is day 1).
inline constexpr Value<int> LastLook{kVersionKey, "LastLook"};

// Vendor addresses; a missing or empty value means the built-in default.
inline constexpr Value<QString> HomePage{kVendorKey, "HomePage"};
inline constexpr Value<QString> UpdateInfo{kVendorKey, "UpdateInfo"};
inline constexpr Value<QString> DownloadPage{kVendorKey, "DownloadPage"};
inline constexpr Value<QString> VideoChannel{kVendorKey, "VideoChannel"};

// File dialogs: the folder each one showed when the user last chose a file there.
inline constexpr Value<QString> OpenImageFolder{kFoldersKey, "OpenImageDialog"};
inline constexpr Value<QString> SavePdfFolder{kFoldersKey, "SaveDialogPdf"};

// Machine-wide data folder
inline constexpr Value<QString> CommonAppData{kShellFoldersKey, "Common AppData",
                                              RegRoot::LocalMachine};

/// The placement key of the window with the component name `windowName`.
inline QString formStoreKey(const QString& windowName) {
    return QString::fromLatin1(kFormStorePrefix) + windowName;
}

} // namespace common::settings
