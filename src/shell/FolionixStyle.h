#pragma once

#include <QProxyStyle>

namespace shell {

/// The application's window style: Fusion with compact tool buttons, so that the
/// toolbars fit the window's design width with the wider fonts of Linux desktops.
class FolionixStyle : public QProxyStyle {
    Q_OBJECT
public:
    FolionixStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

} // namespace shell
