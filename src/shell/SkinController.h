#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

namespace shell {

/// The look of the whole application: the Fusion style with a light palette (skin
/// "Office2019White") or a dark one ("Office2019Black"). With skins off the style's
/// own palette is used.
class SkinController : public QObject {
    Q_OBJECT
public:
    static inline const QString kWhite = QStringLiteral("Office2019White");
    static inline const QString kBlack = QStringLiteral("Office2019Black");

    explicit SkinController(QObject* parent = nullptr);

    QString skinName() const { return m_skinName; }
    /// Unknown names fall back to "Office2019White".
    void setSkinName(const QString& name);
    bool useSkins() const { return m_useSkins; }
    void setUseSkins(bool on);
    bool isDark() const { return m_useSkins && m_skinName == kBlack; }

signals:
    void skinChanged();

private:
    void apply();

    QString m_skinName = kWhite;
    bool m_useSkins = true;
    std::optional<bool> m_applied; ///< whether the dark palette is in force
};

} // namespace shell
