#include "pages/ImageFileLoader.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace pages {

namespace {

int dpiFromDotsPerMeter(int dpm) {
    return dpm > 0 ? static_cast<int>(std::lround(dpm * 0.0254)) : 0;
}

} // namespace

LoadResult loadImageFile(const QString& path) {
    LoadResult result;
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QImageReader reader(fullPath);
    reader.setAutoTransform(false);
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            if (result.pages.empty()) {
                result.error = reader.errorString();
            }
            break;
        }
        const QImage form = normalizePageImage(image);
        TIOParams params;
        params.DpiX = dpiFromDotsPerMeter(image.dotsPerMeterX());
        params.DpiY = dpiFromDotsPerMeter(image.dotsPerMeterY());
        params.BitsPerSample = bitsPerSample(pixelForm(form));
        params.SamplesPerPixel = samplesPerPixel(pixelForm(form));
        result.pages.push_back(std::make_shared<Page>(form, params, fullPath));
    } while (reader.jumpToNextImage());
    return result;
}

} // namespace pages
