#include "pages/Page.h"

namespace pages {

Page::Page(QImage image, TIOParams params, QString sourcePath)
    : m_image(std::move(image)), m_size(m_image.size()), m_form(pixelForm(m_image)),
      m_params(std::move(params)), m_sourcePath(std::move(sourcePath)) {}

Page::~Page() = default;

QImage Page::image() const {
    std::lock_guard lock(m_mutex);
    return m_image;
}

void Page::setImage(const QImage& image) {
    std::lock_guard lock(m_mutex);
    m_image = image;
    m_size = image.size();
    m_form = pixelForm(image);
}

QSize Page::size() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}

PixelForm Page::form() const {
    std::lock_guard lock(m_mutex);
    return m_form;
}

QString pageLabel(int index) {
    return QStringLiteral("No %1").arg(index + 1, 3, 10, QLatin1Char('0'));
}

} // namespace pages
