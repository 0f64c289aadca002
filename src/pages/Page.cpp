/*
 * Forwards every pixel query and edit of a page to its PixelSlot, which holds the pixels, and
 * keeps the parameter record, label and source path beside it. Saved state is not a flag:
 * markSaved remembers the slot's serial, and isSaved compares that with the serial the slot has
 * now.
 */
#include "pages/Page.h"

#include "pages/internal/PixelStore.h"

namespace pages {

Page::Page(QImage image, TIOParams params, QString sourcePath)
    : m_pixels(std::make_unique<internal::PixelSlot>(image)), m_params(std::move(params)),
      m_sourcePath(std::move(sourcePath)) {}

Page::Page(const PixelFile& file, bool ownsFile, TIOParams params, QString sourcePath)
    : m_pixels(std::make_unique<internal::PixelSlot>(file, ownsFile)), m_params(std::move(params)),
      m_sourcePath(std::move(sourcePath)) {}

Page::~Page() = default;

QImage Page::image() const {
    return m_pixels->image();
}

void Page::setImage(const QImage& image) {
    m_pixels->setImage(image);
}

QSize Page::size() const {
    return m_pixels->size();
}

PixelForm Page::form() const {
    return m_pixels->form();
}

quint64 Page::imageSerial() const {
    return m_pixels->serial();
}

bool Page::isResident() const {
    return m_pixels->isResident();
}

bool Page::isSaved() const {
    // Zero means markSaved was never called. After that, a new image gives the slot a different
    // serial, and the page reads as unsaved again.
    return m_savedSerial != 0 && m_savedSerial == m_pixels->serial();
}

void Page::markSaved() {
    m_savedSerial = m_pixels->serial();
}

namespace internal {

PixelSlot& pixelsOf(const Page& page) {
    return *page.m_pixels;
}

} // namespace internal

QString pageLabel(int index) {
    // The width of 3 is only a minimum. Index 0 gives "No 001", index 999 gives "No 1000".
    return QStringLiteral("No %1").arg(index + 1, 3, 10, QLatin1Char('0'));
}

} // namespace pages
