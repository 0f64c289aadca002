#include "platform/sane/internal/SaneInterface.h"

#include "platform/sane/SaneConfig.h"

#include <atomic>
#include <mutex>

namespace wia::internal {

namespace {

std::atomic<bool> g_virtualRequested{false};

// Set once sane_exit has run at process end; handles still alive then must not call
// into the library any more (sane_exit has closed them).
std::atomic<bool> g_exited{false};

class NativeHandle : public SaneHandle {
public:
    explicit NativeHandle(SANE_Handle handle) : m_handle(handle) {}
    ~NativeHandle() override {
        if (!g_exited) {
            sane_close(m_handle);
        }
    }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Int index) override {
        return sane_get_option_descriptor(m_handle, index);
    }
    SANE_Status controlOption(SANE_Int index, SANE_Action action, void* value,
                              SANE_Int* info) override {
        return sane_control_option(m_handle, index, action, value, info);
    }
    SANE_Status start() override { return sane_start(m_handle); }
    SANE_Status parameters(SANE_Parameters* params) override {
        return sane_get_parameters(m_handle, params);
    }
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
        return sane_read(m_handle, data, maxLength, length);
    }
    void cancel() override { sane_cancel(m_handle); }
    int selectFd() override {
        SANE_Int fd = -1;
        return sane_get_select_fd(m_handle, &fd) == SANE_STATUS_GOOD ? fd : -1;
    }

private:
    SANE_Handle m_handle;
};

class NativeBackend : public SaneBackend {
public:
    /// Shuts libsane down while the program is still whole. Not from the destructor:
    /// at static destruction some backends' own objects are gone already (a crash
    /// seen with the genesys backend).
    void shutdown() {
        if (m_initialised && !g_exited.exchange(true)) {
            sane_exit();
        }
    }

    SANE_Status devices(std::vector<SaneDeviceEntry>& out) override {
        ensureInit();
        out.clear();
        if (!m_initialised || g_exited) {
            return SANE_STATUS_IO_ERROR;
        }
        const SANE_Device** list = nullptr;
        // Network devices count as devices of this machine for the user.
        const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
        if (status != SANE_STATUS_GOOD || !list) {
            return status;
        }
        for (int i = 0; list[i]; ++i) {
            out.push_back({list[i]->name, list[i]->vendor, list[i]->model, list[i]->type});
        }
        return SANE_STATUS_GOOD;
    }

    SANE_Status open(const QByteArray& name, std::unique_ptr<SaneHandle>& handle) override {
        ensureInit();
        if (!m_initialised || g_exited) {
            return SANE_STATUS_IO_ERROR;
        }
        SANE_Handle raw = nullptr;
        const SANE_Status status = sane_open(name.constData(), &raw);
        if (status == SANE_STATUS_GOOD) {
            handle = std::make_unique<NativeHandle>(raw);
        }
        return status;
    }

    QByteArray version() const override {
        const_cast<NativeBackend*>(this)->ensureInit();
        return QByteArray::number(SANE_VERSION_MAJOR(m_version)) + '.' +
               QByteArray::number(SANE_VERSION_MINOR(m_version)) + '.' +
               QByteArray::number(SANE_VERSION_BUILD(m_version));
    }

private:
    void ensureInit() {
        std::call_once(m_once, [this] {
            // libsane reads SANE_CONFIG_DIR once, at its first initialisation.
            prepareSaneConfig(g_virtualRequested);
            m_initialised = sane_init(&m_version, nullptr) == SANE_STATUS_GOOD;
        });
    }

    std::once_flag m_once;
    bool m_initialised = false;
    SANE_Int m_version = 0;
};

NativeBackend& backendInstance() {
    static NativeBackend backend;
    return backend;
}

} // namespace

SaneBackend& nativeSaneBackend() {
    return backendInstance();
}

void requestVirtualScanners(bool requested) {
    g_virtualRequested = requested;
}

void shutdownSane() {
    backendInstance().shutdown();
}

} // namespace wia::internal

#ifdef FOLIONIX_KEEP_SANE_MODULES
// Sanitizer builds only: libsane unloads its backends in sane_exit, and LeakSanitizer
// then reports their leaks with stacks into a module that is gone ("unknown module"),
// which can be neither read nor suppressed by name. This definition takes the place of
// the C library's dlclose for the whole process (the program's own symbols come first),
// so every library stays mapped until the process ends and each report names its
// library and function.
extern "C" int dlclose(void*) {
    return 0;
}
#endif
