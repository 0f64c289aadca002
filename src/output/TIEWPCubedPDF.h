#pragma once

// PDF import: the plug-in that binds the PDF rasterizer library (pdfhelper64, AGPL, an
// optional part of the installation) at run time and registers PDF with the page
// loader's format registry. Without the library the program reads every image format
// and says so when a PDF is opened.

#include "pages/ImageFileLoader.h"
#include "pages/TIOParams.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace output {

/// File type of PDF in the loader's format registry.
constexpr int kPdfFileType = 9222;

/// The rasterizer library's file name in a 64-bit build.
#ifdef _WIN32
inline constexpr const char* glWPViewPDF_DLLName64 = "pdfhelper64.dll";
#else
inline constexpr const char* glWPViewPDF_DLLName64 = "libpdfhelper64.so";
#endif

/// Class operations only. Threading: Initialize, RegisterPlugin and Finalize belong to
/// start-up (or a test) while no PDF is being read; the loading operations may run on
/// any thread, several at once. A load keeps the library it started with, so a Finalize
/// meanwhile cannot unmap it under the load.
class TIEWPCubedPDF {
public:
    TIEWPCubedPDF() = delete;

    /// Binds the library: at `WPViewPDF_DLLFilePath` when given (made absolute), else
    /// `DefaultLibraryPath()`; never through the system's library search. True when the
    /// entry point "pdfMakeImageExt" is bound; a library without it is unloaded again.
    /// Without `reinitialize` an already bound library is kept.
    static bool Initialize(bool reinitialize = false, const QString& WPViewPDF_DLLFilePath = {});
    static bool IsAvailable();
    /// Registers PDF (file type 9222, "PDF;PDFA;EPDF") with the page loader, replacing an
    /// earlier record of that type.
    static void RegisterPlugin();
    /// Unbinds and unloads the library (loads already running keep theirs).
    static void Finalize();

    /// Reads the PDF's pages in document order, each handed to `sink` as soon as it is
    /// made (a false return stops after that page). `Width` and `Height` above 0 ask for
    /// pages fitted into that pixel box, `Password` opens protected documents. Pages come
    /// at 300 dpi, or, when the page is one scanned image and no box is asked for, as
    /// that image itself. The result's error is the rasterizer's message (German reason)
    /// when the document cannot be read, names the pages left out when some fail, and
    /// notes a document cut at the loader's 10000 pages.
    static pages::LoadResult LoadFromFilePDF(const QString& FileName, int Width, int Height,
                                             const QString& Password, const pages::PageSink& sink);
    /// As LoadFromFilePDF, reading the PDF from `Stream` (from its position; it must stay
    /// open and be used by nobody else until the call returns). `name` labels messages
    /// and the pages' source path.
    static pages::LoadResult LoadFromStreamPDF(QIODevice& Stream, const QString& name, int Width,
                                               int Height, const QString& Password,
                                               const pages::PageSink& sink);

    /// True when the next 10 bytes of `stream` begin with "%PDF-"; the position is kept.
    /// False while the plug-in is not available.
    static bool Probe(QIODevice& stream);

    /// The rasterizer's size argument for a page record: 16384250 (a 250 x 250 box) for a
    /// thumbnail; width + height x 65536 when "PDF:DesiredWidth" and "PDF:DesiredHeight"
    /// are given; "PDF:Density"; else the larger of DpiX and DpiY. A value below 1, above
    /// 65535 or not an integer gives 196611000 (a 3000 x 3000 box).
    static std::int32_t SizeArgument(const pages::TIOParams& params);

    /// Beside the running program, or in ../lib/folionix/ when installed.
    static QString DefaultLibraryPath();
};

/// Start-up of PDF import: Initialize(false) and, when the library is bound,
/// RegisterPlugin. Otherwise PDF files fail with a message naming the missing library
/// (and are not offered in open dialogs). Returns whether PDF files can be read.
bool setUpPdfImport();

} // namespace output
