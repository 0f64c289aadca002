#pragma once

// The few native SANE calls the acquisition layer makes, behind an interface so that
// tests can put a stand-in device with an option list of their own in place of a
// backend. The real implementation calls libsane.

#include <sane/sane.h>

#include <QByteArray>

#include <memory>
#include <vector>

namespace wia {

/// One device as the SANE library lists it.
struct SaneDeviceEntry {
    QByteArray name; ///< SANE device name, e.g. "test:0"
    QByteArray vendor;
    QByteArray model;
    QByteArray type; ///< "flatbed scanner", "still camera", "virtual device", ...
};

/// An open SANE device; closing it is destroying it. The calls of one handle are
/// never made concurrently (the transfer runs on one worker thread at a time).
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
/// when asked for, see SaneConfig.h) and shut down when the application object is
/// destroyed (or by shutdownSane()).
SaneBackend& nativeSaneBackend();

/// Shuts libsane down; devices still open are closed by it. Later calls of the
/// native backend fail. For programs without an application object.
void shutdownSane();

} // namespace wia
