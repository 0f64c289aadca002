#pragma once

// What a page list looks like to its user, for comparing lists before and after an
// undo, a crash or a recovery: every page's pixels, label, file, record and saved mark.

#include "pages/Page.h"

#include <QImage>
#include <QString>

#include <ostream>
#include <vector>

namespace pages {
class PageList;
}

namespace page_state {

struct PageState {
    QString label;
    QString sourcePath;
    int dpiX = 0;
    int dpiY = 0;
    int bitsPerSample = 0;
    QString pdfTitle;
    bool saved = false;
    QImage image;

    bool operator==(const PageState& other) const;
};

std::vector<PageState> stateOf(const pages::PageSequence& pages);
std::vector<PageState> stateOf(const pages::PageList& list);
std::ostream& operator<<(std::ostream& out, const PageState& page);

/// A page image whose every byte depends on its position and on `seed`, in `format`
/// (Format_Mono with the page colour table, Grayscale8, Indexed8 with a palette,
/// RGB888), with a resolution of 300 x 200 dpi.
QImage patterned(QImage::Format format, int width, int height, int seed);

/// A page of `patterned` pixels with a source path and resolution in its record.
pages::PageRef newPage(QImage::Format format, int seed, int width = 61, int height = 47);

/// Copies the files of the instance folder `from` into a new ended instance folder of
/// the cache folder (no lock held): what a crash of the instance would leave. Returns
/// its path.
QString copyAsEndedInstance(const QString& from);

} // namespace page_state
