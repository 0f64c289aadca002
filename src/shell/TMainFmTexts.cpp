// Language switching of the main window: every text it shows is bound here to its
// German source, so that a language change re-sets all of them.
#include "shell/TMainFm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>

namespace shell {

void TMainFm::BindText(const char* source, std::function<void(const QString&)> apply) {
    apply(QCoreApplication::translate("TMainFm", source));
    m_texts.push_back({source, std::move(apply)});
}

QLabel* TMainFm::NewLabel(const char* source, QWidget* parent) {
    auto* label = new QLabel(parent);
    BindText(source, [label](const QString& t) { label->setText(t); });
    return label;
}

QCheckBox* TMainFm::NewCheckBox(const char* name, const char* caption, const char* hint,
                                QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    BindText(caption, [box](const QString& t) { box->setText(t); });
    if (hint) {
        BindText(hint, [box](const QString& t) { box->setToolTip(t); });
    }
    return box;
}

void TMainFm::RetranslateUi() {
    for (const TextBinding& binding : m_texts) {
        binding.apply(QCoreApplication::translate("TMainFm", binding.source));
    }
    RetranslateActions();
}

} // namespace shell
