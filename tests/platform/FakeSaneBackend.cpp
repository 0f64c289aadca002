// The stand-in device (FakeSane.h) as a SANE backend named "fnxfake", so that tests can
// run it inside the real driver host through libsane. Its devices come from
// "fnxfake.conf" in the folders of SANE_CONFIG_DIR; libsane finds this library
// (libsane-fnxfake.so.1) through LD_LIBRARY_PATH when "fnxfake" is in dll.conf.
//
// libsane's dll backend looks up every entry point under the backend's name:
// sane_fnxfake_init, sane_fnxfake_open, ...

#include "FakeSane.h"

#include <QFile>

#include <memory>
#include <string>
#include <vector>

namespace {

// Shared state of every entry point: `names` holds three strings per setup (name, vendor, model,
// in that order), `devices` points into `names`, and `list` points into `devices` and ends with a
// null entry, as SANE's device list must; all three must be rebuilt together, or the pointers
// dangle.
struct Backend {
    std::vector<fake::DeviceSetup> setups;
    std::vector<std::string> names;
    std::vector<SANE_Device> devices;
    std::vector<const SANE_Device*> list;
};

// One instance per loaded library, made on first use; init and exit replace its contents.
Backend& backend() {
    static Backend instance;
    return instance;
}

// Takes the first non-empty folder of SANE_CONFIG_DIR that holds a readable fnxfake.conf and stops
// there; with "a:b", b is read only if a has no such file. Blank lines are skipped. Without any
// file the list holds only its null end, so no devices are offered.
void readConfig() {
    Backend& b = backend();
    b.setups.clear();
    const QList<QByteArray> folders = qgetenv("SANE_CONFIG_DIR").split(':');
    for (const QByteArray& folder : folders) {
        QFile file(QString::fromLocal8Bit(folder) + QStringLiteral("/fnxfake.conf"));
        if (!folder.isEmpty() && file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    b.setups.push_back(fake::parseConfigLine(line));
                }
            }
            break;
        }
    }
    // Stable storage for the strings the device list points at.
    b.names.clear();
    // All strings are stored before any c_str() is taken, because a growing vector moves its
    // strings and a short string's characters move with it; device i then finds its strings at 3i,
    // 3i+1 and 3i+2, e.g. device 1 at 3, 4 and 5.
    for (const fake::DeviceSetup& s : b.setups) {
        b.names.push_back(s.name.toStdString());
        b.names.push_back(s.vendor.toStdString());
        b.names.push_back(s.model.toStdString());
    }
    b.devices.clear();
    for (size_t i = 0; i < b.setups.size(); ++i) {
        b.devices.push_back({b.names[3 * i].c_str(), b.names[3 * i + 1].c_str(),
                             b.names[3 * i + 2].c_str(), "sheetfed scanner"});
    }
    // Built only once `devices` is complete, since it keeps addresses of its elements.
    b.list.clear();
    for (const SANE_Device& d : b.devices) {
        b.list.push_back(&d);
    }
    b.list.push_back(nullptr);
}

fake::FakeDevice* device(SANE_Handle handle) {
    return static_cast<fake::FakeDevice*>(handle);
}

} // namespace

extern "C" {

// The configuration is read again at every init, so a test can rewrite fnxfake.conf between
// sessions; the authorisation callback is ignored.
__attribute__((visibility("default"))) SANE_Status sane_fnxfake_init(SANE_Int* version,
                                                                     SANE_Auth_Callback) {
    if (version) {
        *version = SANE_VERSION_CODE(1, 0, 0);
    }
    readConfig();
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) void sane_fnxfake_exit() {
    backend() = Backend();
}

__attribute__((visibility("default"))) SANE_Status
sane_fnxfake_get_devices(const SANE_Device*** list, SANE_Bool) {
    *list = backend().list.data();
    return SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) SANE_Status sane_fnxfake_open(SANE_String_Const name,
                                                                     SANE_Handle* handle) {
    for (const fake::DeviceSetup& s : backend().setups) {
        // An empty name, SANE's request for the default device, takes the first configured device.
        if (s.name == name || (name && *name == '\0')) {
            // A nonzero openStatus makes opening fail with that status and no handle, as a test's
            // way to make a device refuse.
            if (s.openStatus != SANE_STATUS_GOOD) {
                return SANE_Status(s.openStatus);
            }
            *handle = new fake::FakeDevice(s, nullptr);
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_INVAL;
}

__attribute__((visibility("default"))) void sane_fnxfake_close(SANE_Handle handle) {
    delete device(handle);
}

__attribute__((visibility("default"))) const SANE_Option_Descriptor*
sane_fnxfake_get_option_descriptor(SANE_Handle handle, SANE_Int index) {
    return device(handle)->optionDescriptor(index);
}

__attribute__((visibility("default"))) SANE_Status
sane_fnxfake_control_option(SANE_Handle handle, SANE_Int index, SANE_Action action, void* value,
                            SANE_Int* info) {
    return device(handle)->controlOption(index, action, value, info);
}

__attribute__((visibility("default"))) SANE_Status
sane_fnxfake_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    return device(handle)->parameters(params);
}

__attribute__((visibility("default"))) SANE_Status sane_fnxfake_start(SANE_Handle handle) {
    return device(handle)->start();
}

__attribute__((visibility("default"))) SANE_Status
sane_fnxfake_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    return device(handle)->read(data, maxLength, length);
}

__attribute__((visibility("default"))) void sane_fnxfake_cancel(SANE_Handle handle) {
    device(handle)->cancel();
}

// Only blocking I/O is accepted, and no select descriptor is offered, so the host must read in
// blocking calls.
__attribute__((visibility("default"))) SANE_Status sane_fnxfake_set_io_mode(SANE_Handle,
                                                                            SANE_Bool nonBlocking) {
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

__attribute__((visibility("default"))) SANE_Status sane_fnxfake_get_select_fd(SANE_Handle,
                                                                              SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"
