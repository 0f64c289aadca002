#pragma once

#include "common/Error.h"
#include "pages/Page.h"
#include "pages/RowBands.h"
#include "pages/ToneCurves.h"

#include <QImage>
#include <QRect>

#include <deque>
#include <memory>

namespace pages {

class PageList;

namespace internal {
class PixelSlot;
}

/// The colour depth a page had when it entered the editor; it gets it back on leaving.
enum class EditDepth {
    Colour24, ///< 24-bit colour (and colour with alpha, which comes back without it)
    Grey8,    ///< 8-bit grey or palette; comes back as 8-bit grey
    Bilevel1  ///< 1-bit; comes back as bilevel
};

/// Why the editor refused a step. The step changed nothing.
enum class EditFailure {
    TooLarge = 1, ///< the working copy or the result would pass kMaxImageBytes
    Unreadable,   ///< the page's (or an undo step's) pixels cannot be read
    OutOfMemory   ///< the memory for the result could not be had
};

/// A refused step; `failure()` tells why.
class EditError : public common::Error {
public:
    explicit EditError(EditFailure failure);
    EditFailure failure() const { return m_failure; }

private:
    EditFailure m_failure;
};

/// The depth recorded for a page form.
EditDepth editDepthOf(PixelForm form);

/// Bytes of a working image (`Format_RGB888`, rows padded to 4 bytes) of `size`.
qint64 editorImageBytes(QSize size);

/// The editor's working copy of a page image: bilevel pages become black and white,
/// grey and palette pages the colours of their values and table, colour with alpha is
/// laid over white; colour pages are taken as they are (shared, not copied).
/// Throws EditError (TooLarge before anything is allocated, OutOfMemory). Thread-safe.
QImage toEditorImage(const QImage& page, const RowBands& bands = {});

/// The page image for a working image: colour byte for byte; grey by luminance
/// 0.299 R + 0.587 G + 0.114 B rounded; bilevel black where that luminance is below
/// 128, no dithering. The densities are kept. Throws EditError (OutOfMemory).
/// Thread-safe.
QImage fromEditorImage(const QImage& image, EditDepth depth, const RowBands& bands = {});

/// What entering the editor takes from a page; made by `prepareEditorEntry`, which may
/// run on a worker thread (reading a spilled page and converting a big one take time).
struct EditorEntry {
    PageRef page;
    QImage image;
    EditDepth depth = EditDepth::Colour24;
};

/// Reads the page's pixels and makes the working copy. Throws EditError (Unreadable,
/// TooLarge, OutOfMemory). Thread-safe.
EditorEntry prepareEditorEntry(const PageRef& page, const RowBands& bands = {});

/// Where `ImageEditor::writeBack` put the result.
struct WriteBackResult {
    int row = -1;                 ///< the row of the written page
    bool appendedInstead = false; ///< "overwrite" found its page gone and appended
};

/// The image editor without its view: the working image of one page, its recorded
/// depth, the page it was taken from, and an undo stack of at most `kMaxSteps` steps
/// (a further step drops the oldest).
///
/// A step keeps only what restores it exactly: a quarter turn keeps nothing (undo turns
/// back); crop, free rotation and curves keep the previous image in the page store, so
/// undo counts against the page memory budget and spills losslessly to the cache
/// folder. A refused or failed step (EditError) leaves image and stack as they were.
///
/// Lives on the user-interface thread. The heavy work takes a `RowBands` so the caller
/// can spread it over worker threads; `image()` may be read from a worker while no
/// step runs.
class ImageEditor {
public:
    static constexpr int kMaxSteps = 20;

    ImageEditor();
    /// Closes.
    ~ImageEditor();
    ImageEditor(const ImageEditor&) = delete;
    ImageEditor& operator=(const ImageEditor&) = delete;

    bool isOpen() const { return !m_image.isNull(); }
    /// Takes the working copy made by `prepareEditorEntry`; the stack starts empty.
    void open(EditorEntry entry);
    /// `open(prepareEditorEntry(page, bands))`.
    void open(const PageRef& page, const RowBands& bands = {});
    /// Forgets image, page and every step (their memory is freed).
    void close();

    /// The working image, `Format_RGB888`.
    const QImage& image() const { return m_image; }
    EditDepth depth() const { return m_depth; }
    /// The page the image was taken from (it may have left the list meanwhile).
    const PageRef& page() const { return m_page; }
    int stepCount() const { return int(m_steps.size()); }
    bool canUndo() const { return !m_steps.empty() && !m_curvesActive; }
    /// Quarter turns applied and not undone, counter-clockwise, 0..3.
    int netQuarterTurns() const { return m_turns; }

    /// Turns by 90, -90 or 180 degrees, exactly.
    void turn(int angle);
    /// Crops to `selection` clipped to the image; false (and no step) when nothing of
    /// it lies inside.
    bool crop(const QRect& selection);
    /// The result of turning `image` freely by `degrees`: grown to hold the whole
    /// picture with white corners when `keepWholeImage`, else the centred crop with no
    /// uncovered corner (FreeRotation.h). Throws EditError (TooLarge before allocating,
    /// OutOfMemory). For a worker thread; `installFreeRotation` takes the result.
    static QImage freeRotationResult(const QImage& image, double degrees, bool keepWholeImage,
                                     const RowBands& bands = {});
    /// Makes `result` (from `freeRotationResult` on the current image) the image, as a
    /// step.
    void installFreeRotation(QImage result);
    /// Free rotation in one call: multiples of 90 degrees take the exact quarter turn,
    /// 0 changes nothing and returns false.
    bool rotateFreely(double degrees, bool keepWholeImage, const RowBands& bands = {});

    /// Starts a curves session: one step holding the image as it is now, from which
    /// every preview is computed (so previews never compound).
    void beginCurves();
    bool curvesActive() const { return m_curvesActive; }
    /// Shows `tables` applied to the image as it was at `beginCurves`. The preview is a
    /// new image each time (two buffers take turns), so a view may keep the last one.
    /// Throws EditError (OutOfMemory) for the second buffer.
    void previewCurves(const ChannelTables& tables, const RowBands& bands = {});
    /// Keeps the preview; the step stays for undo.
    void commitCurves();
    /// Restores the image of `beginCurves` byte for byte and removes its step.
    void cancelCurves();

    /// Takes back the last step; false when there is none.
    bool undo();

    /// The working image converted back to the recorded depth (fromEditorImage).
    QImage resultImage(const RowBands& bands = {}) const;
    /// Leaves with the result `pageImage` (from `resultImage`) and closes the editor.
    /// tag 1 writes into the page the editor took, wherever it stands now; its label,
    /// source path and record stay, DpiX/DpiY swap after an odd number of quarter turns
    /// and BitsPerSample/SamplesPerPixel follow the written form. When that page has
    /// left the list, and always with tag 2, the result is appended as a new page
    /// without label, with the edited page's resolution (swapped likewise) and the bits
    /// of its form, and becomes the current page. The written row's thumbnail is
    /// rebuilt.
    WriteBackResult writeBack(PageList& list, int tag, const QImage& pageImage);

private:
    struct Step;
    void pushStep(std::unique_ptr<Step> step);
    void pushImageStep(QImage next);
    void trimSteps();
    void updateReservation();

    QImage m_image;
    EditDepth m_depth = EditDepth::Colour24;
    PageRef m_page;
    std::deque<std::unique_ptr<Step>> m_steps;
    int m_turns = 0;
    bool m_curvesActive = false;
    QImage m_curvesBase;
    QImage m_curvesSpare;
    qint64 m_reserved = 0; ///< bytes counted against the page budget
};

} // namespace pages
