#pragma once

// A small stand-in for a SANE device whose option list the test spells out: the
// things SANE's own test backend lacks (a duplex source or switch, a lineart mode, a
// dithered grey mode, a contrast option, a resolution word list, a scan area in
// pixels) and the ways real drivers misbehave (a jam in the middle of a batch, a
// status at the first read, a line shorter than its pixels, pages of unknown length,
// reads that bring nothing, an empty feeder found only at the first read, a crash or
// a hang in the middle of a sheet).
//
// The same device runs in the test's process (FakeBackend, behind the layer's SANE
// seam) and, as the SANE backend "fnxfake" (libsane-fnxfake.so.1, FakeSaneBackend.cpp),
// inside the real driver host, which loads it through libsane like any backend; its
// devices then come from "fnxfake.conf" in SANE_CONFIG_DIR (writeBackendConfig).

#include "platform/sane/internal/SaneInterface.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fake {

/// How a device offers scanning both sides.
enum class DuplexKind {
    Source,    ///< a value of the source option ("ADF Duplex") does it
    AdfMode,   ///< a string option "adf-mode" with the values Simplex and Duplex
    BoolOption ///< a boolean option "duplex"
};

/// How a device tells that its feeder is empty.
enum class FeederEnd {
    AtStart,      ///< sane_start answers NO_DOCS
    NoDocsAtRead, ///< sane_start succeeds; the first read answers NO_DOCS
    EofAtRead,    ///< sane_start succeeds; the first read answers EOF without data
};

struct DeviceSetup {
    QByteArray name = "fake:duplex";
    QByteArray vendor = "Acme";
    QByteArray model = "DuplexScan";
    QList<QByteArray> sources{"Flatbed", "ADF Front", "ADF Duplex"}; ///< empty: no source option
    DuplexKind duplex = DuplexKind::Source;
    QList<QByteArray> modes{"Lineart", "Gray", "Color"};
    std::vector<int> resolutions{75, 150, 300, 600};
    bool contrast = true;    ///< an integer "contrast" option, -100 .. 100
    bool pixelArea = false;  ///< the scan area in pixels at the resolution, not millimetres
    double bedWidth = 215.9; ///< mm
    double bedHeight = 297.0;
    int feederSheets = 3; ///< sheets in the feeder; a duplex scan gives two pages each
    FeederEnd feederEnd = FeederEnd::AtStart;
    int jamAfterPages = -1;  ///< the start after this many pages reports a jam
    int firstReadStatus = 0; ///< a SANE status the first read of every page answers
    int strideShort = 0;     ///< bytes_per_line is this much smaller than the pixels need
    int unknownLength = 0;   ///< >0: lines = -1, and each page has this many lines
    int emptyReads = 0;      ///< reads that bring nothing before a page's data (-1: forever)
    int crashAtPage = 0;     ///< >0: abort() half-way through this page (backend only)
    int hangAtPage = 0;      ///< >0: block forever half-way through this page (backend only)
    int openStatus = 0;      ///< a SANE status opening the device answers
    /// Called at every sane_start with the number of the page it starts (from 1); in
    /// the test's process only.
    std::function<void(int page)> onStart;
};

/// What the device was asked to do, for the test to check.
struct DeviceLog {
    std::vector<std::string> sets; ///< "name=value" per option write, in order
    int starts = 0;
    int cancels = 0;
    int reads = 0;
};

/// Each page is filled with one grey value (colour: equal samples; lineart: all black
/// for odd pages, all white for even ones) that tells the page number: page n
/// (from 1) has the value 10 × n.
class FakeDevice : public wia::internal::SaneHandle {
public:
    FakeDevice(DeviceSetup setup, std::shared_ptr<DeviceLog> log);
    ~FakeDevice() override;

    const SANE_Option_Descriptor* optionDescriptor(SANE_Int index) override;
    SANE_Status controlOption(SANE_Int index, SANE_Action action, void* value,
                              SANE_Int* info) override;
    SANE_Status start() override;
    SANE_Status parameters(SANE_Parameters* params) override;
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override;
    void cancel() override;

    static int pageValue(int page) { return 10 * page; }

    struct Option;

private:
    Option* option(const char* name);
    QByteArray string(const char* name);
    double number(const char* name);
    bool duplexOn();
    bool feederSource();

    DeviceSetup m_setup;
    std::shared_ptr<DeviceLog> m_log;
    std::vector<std::unique_ptr<Option>> m_options;
    int m_sheetsLeft;
    int m_pages = 0;
    std::int64_t m_remaining = 0;
    std::int64_t m_pageBytes = 0;
    int m_readsThisPage = 0;
    bool m_feederEmpty = false; ///< this start found no sheet (FeederEnd at the read)
    bool m_scanning = false;
};

class FakeBackend : public wia::internal::SaneBackend {
public:
    explicit FakeBackend(std::vector<DeviceSetup> setups = {DeviceSetup{}});
    SANE_Status devices(std::vector<wia::internal::SaneDeviceEntry>& out) override;
    SANE_Status open(const QByteArray& name,
                     std::unique_ptr<wia::internal::SaneHandle>& handle) override;
    QByteArray version() const override { return "1.0.0"; }

    /// The log of the device opened last.
    std::shared_ptr<DeviceLog> log;
    /// The names of the devices asked to open, in order (those that failed too).
    std::vector<QByteArray> opened;

private:
    std::vector<DeviceSetup> m_setups;
};

/// One device as a line of "fnxfake.conf", and back.
QByteArray configLine(const DeviceSetup& setup);
DeviceSetup parseConfigLine(const QByteArray& line);
/// Writes "fnxfake.conf" with these devices into `folder`.
bool writeBackendConfig(const QString& folder, const std::vector<DeviceSetup>& setups);

} // namespace fake
