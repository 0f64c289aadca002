#pragma once

// The few native SANE calls the acquisition layer makes, behind an interface so that
// tests can put a stand-in device with an option list of their own in place of a
// backend. The real implementation calls libsane.

#include <sane/sane.h>

#include <QByteArray>

#include <memory>
#include <vector>

namespace wia::internal {

/// One device as the SANE library lists it.
struct SaneDeviceEntry {
    QByteArray name; ///< SANE device name, e.g. "test:0"
    QByteArray vendor;
    QByteArray model;
    QByteArray type; ///< "flatbed scanner", "still camera", "virtual device", ...
};

/// An open SANE device; closing it is destroying it. The calls of one handle are
/// made from one thread at a time, except cancel(), which SANE allows from a second
/// thread while the first blocks in read().
class SaneHandle {
public:
    virtual ~SaneHandle() = default;
    /// The descriptor of option `index`, or null past the last option.
    virtual const SANE_Option_Descriptor* optionDescriptor(SANE_Int index) = 0;
    virtual SANE_Status controlOption(SANE_Int index, SANE_Action action, void* value,
                                      SANE_Int* info) = 0;
    virtual SANE_Status start() = 0;
    virtual SANE_Status parameters(SANE_Parameters* params) = 0;
    virtual SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) = 0;
    virtual void cancel() = 0;
    /// A descriptor that becomes readable when image data is waiting, while a page is
    /// being scanned; -1 when the backend offers none.
    virtual int selectFd() { return -1; }
};

/// The SANE library of the process.
class SaneBackend {
public:
    virtual ~SaneBackend() = default;
    virtual SANE_Status devices(std::vector<SaneDeviceEntry>& out) = 0;
    virtual SANE_Status open(const QByteArray& name, std::unique_ptr<SaneHandle>& handle) = 0;
    /// Version of the library, e.g. "1.0.28".
    virtual QByteArray version() const = 0;
};

/// libsane, initialised on first use (after the virtual scanners have been set up
/// when asked for, see SaneConfig.h) and shut down by shutdownSane().
SaneBackend& nativeSaneBackend();

/// Asks for SANE's virtual scanners before the library is initialised (the driver
/// host's command line says whether the user wants them). Without a call, none.
void requestVirtualScanners(bool requested);

/// Shuts libsane down; devices still open are closed by it. Later calls of the
/// native backend fail.
void shutdownSane();

} // namespace wia::internal
