#include "shell/FolionixStyle.h"

#include <QStyleFactory>
#include <QToolBar>

namespace shell {

namespace {
constexpr int kToolButtonTrim = 10;
}

FolionixStyle::FolionixStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize FolionixStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ToolButton && widget && qobject_cast<const QToolBar*>(widget->parentWidget())) {
        result.rwidth() = std::max(result.width() - kToolButtonTrim, size.width() + 6);
    }
    return result;
}

} // namespace shell
