#pragma once

#include "platform/twainsim/SimScript.h"

#include <cstdint>
#include <vector>

namespace twainsim {

/// The inks a simulated picture uses.
enum Ink : std::uint8_t { kWhite = 0, kBlack = 1, kRed = 2 };

/// Where one scanned image lies on its sheet and how fine it is sampled.
struct PageGeometry {
    Picture picture = Picture::Grid;
    int sheet = 1;            ///< the sheet's number in the batch, from 1
    bool back = false;        ///< the back side of a duplex sheet
    double xResolution = 300; ///< dots per inch
    double yResolution = 300;
    int width = 0;        ///< pixels
    int height = 0;       ///< rows
    double originXmm = 0; ///< the image's top-left corner on the sheet (a scan frame)
    double originYmm = 0;
    double sheetWidthMm = 210;
    double sheetHeightMm = 297;
};

/// The pixels of an image of a sheet `widthMm` x `heightMm` at these resolutions:
/// trunc(dpi x mm / 25.4), as SANE's test device counts them.
int pixelsFor(double millimetres, double dpi);

/// Draws the rows of one image's picture: white; "grid", black and white squares of
/// 10 mm from the sheet's top-left corner, the top-left square black; "numbered", the
/// grid with a white box in the middle holding the sheet's number in large red
/// digits, underlined on the back side. A pixel takes the ink at its centre.
/// Deterministic, so a test can draw the page it expects.
class PictureRenderer {
public:
    explicit PictureRenderer(const PageGeometry& geometry);
    /// Fills `inks` (geometry.width bytes) with row `y`.
    void row(int y, std::uint8_t* inks) const;

private:
    struct RectMm {
        double left, top, width, height;
    };
    void paint(const RectMm& rect, double yMm, std::uint8_t ink, std::uint8_t* inks) const;

    PageGeometry m_geometry;
    RectMm m_box{};
    std::vector<RectMm> m_marks;
};

} // namespace twainsim
