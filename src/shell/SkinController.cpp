/*
 * Switches the application palette between a fixed dark palette and the current style's standard
 * palette. The dark one is used only when skins are on and the dark skin is chosen. Both setters
 * and the constructor go through apply, which remembers the last applied darkness and emits
 * skinChanged only when the palette actually changes.
 */
#include "shell/SkinController.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace shell {

namespace {

QPalette darkPalette() {
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabledText(0x80, 0x80, 0x80);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(0x4c, 0xa3, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x26, 0x7b, 0xd3));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    // Disabled texts in the three text roles take the placeholder's colour, so disabled controls
    // look dimmed against the dark base.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

} // namespace

SkinController::SkinController(QObject* parent) : QObject(parent) {
    apply();
}

void SkinController::setSkinName(const QString& name) {
    m_skinName = name == kBlack ? kBlack : kWhite;
    apply();
}

void SkinController::setUseSkins(bool on) {
    m_useSkins = on;
    apply();
}

void SkinController::apply() {
    // A palette change reaches every widget of the application: only when it differs.
    if (m_applied && *m_applied == isDark()) {
        return;
    }
    m_applied = isDark();
    QApplication::setPalette(isDark() ? darkPalette() : QApplication::style()->standardPalette());
    emit skinChanged();
}

} // namespace shell
