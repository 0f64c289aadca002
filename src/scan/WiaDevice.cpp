/*
 * Implements the shared, non-virtual part of Device: every property write goes through
 * doWriteProperty and is then reported to the write observer, and the device dialog is run through
 * one process-wide handler. The handler is stored behind g_dialogMutex and copied out before each
 * use. Two free helpers build a device's display name and take the vendor and model back out of
 * one.
 */
#include "scan/WiaDevice.h"

#include <QMutex>
#include <QStringList>

namespace wia {

namespace {

QMutex g_dialogMutex;
// A function-local static, built on first use; both callers reach it only while holding
// g_dialogMutex.
DeviceDialogHandler& dialogHandler() {
    static DeviceDialogHandler handler;
    return handler;
}

} // namespace

void setDeviceDialogHandler(DeviceDialogHandler handler) {
    QMutexLocker lock(&g_dialogMutex);
    dialogHandler() = std::move(handler);
}

bool Device::writeProperty(const Item& item, PropId id, const QVariant& value) {
    // The observer hears refused writes too, with accepted false.
    const bool accepted = doWriteProperty(item, id, value);
    if (m_writeObserver) {
        m_writeObserver(id, value, accepted);
    }
    return accepted;
}

Device::DialogResult Device::deviceDialog(std::vector<ItemRef>& chosen) {
    DeviceDialogHandler handler;
    {
        QMutexLocker lock(&g_dialogMutex);
        // The handler is copied under the lock and called outside it, so a dialog that stays open
        // does not block setDeviceDialogHandler.
        handler = dialogHandler();
    }
    if (!handler) {
        return DialogResult::Failed;
    }
    // Settings written before the dialog reach the device first, so it shows them.
    commitItemProperties();
    // Reloaded before the dialog so it shows the committed values, and again after so the options
    // hold what the dialog changed.
    options().reload();
    const DialogResult result = handler(*this);
    options().reload();
    if (result == DialogResult::Ok) {
        syncFromDevice();
        // chosen is overwritten only on Ok, with the root's children, which is the image item.
        chosen = root()->children;
    }
    return result;
}

QString displayName(const QString& vendor, const QString& model, const QString& id) {
    QStringList parts;
    for (const QString& part : {vendor, model}) {
        if (!part.trimmed().isEmpty()) {
            parts << part.trimmed();
        }
    }
    parts << QStringLiteral("(%1)").arg(id);
    return parts.join(QLatin1Char(' '));
}

// "Noname frontend-tester (test:0)": " (" is found at 22, so the result is "Noname
// frontend-tester". A name not ending in ')' or without " (" comes back trimmed but otherwise
// unchanged.
QString vendorAndModel(const QString& displayName) {
    const QString name = displayName.trimmed();
    if (!name.endsWith(QLatin1Char(')'))) {
        return name;
    }
    const qsizetype open = name.lastIndexOf(QStringLiteral(" ("));
    return open > 0 ? name.left(open).trimmed() : name;
}

} // namespace wia
