/*
 * Builds a Fusion-based proxy style that packs toolbars tighter: items sit without spacing,
 * separators take 4 pixels, and tool buttons without a menu inside a toolbar become narrower;
 * every other metric and size goes to Fusion.
 */
#include "shell/FolionixStyle.h"

#include <QStyleFactory>
#include <QStyleOptionToolButton>
#include <QToolBar>

namespace shell {

namespace {
constexpr int kToolButtonTrim = 10;
}

FolionixStyle::FolionixStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int FolionixStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
    switch (metric) {
    case PM_ToolBarItemSpacing:
        return 0;
    case PM_ToolBarSeparatorExtent:
        return 4;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize FolionixStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    const bool hasMenu = button && (button->features & QStyleOptionToolButton::HasMenu);
    if (type == CT_ToolButton && !hasMenu && widget &&
        qobject_cast<const QToolBar*>(widget->parentWidget())) {
        // The button loses 10 pixels but never goes below its contents plus 4: a 40-pixel button
        // with 24-pixel contents gets max(30, 28) = 30, while 32-pixel contents keep it at 36.
        result.rwidth() = std::max(result.width() - kToolButtonTrim, size.width() + 4);
    }
    return result;
}

} // namespace shell
