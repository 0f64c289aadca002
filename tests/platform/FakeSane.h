#pragma once

// A small stand-in for a SANE device whose option list the test spells out: the
// things SANE's own test backend lacks (a duplex source, a lineart mode, a contrast
// option, a resolution word list, a jam in the middle of a batch).

#include "platform/sane/internal/SaneInterface.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <string>
#include <vector>

namespace fake {

struct DeviceSetup {
    QByteArray name = "fake:duplex";
    QByteArray vendor = "Acme";
    QByteArray model = "DuplexScan";
    QList<QByteArray> sources{"Flatbed", "ADF Front", "ADF Duplex"}; ///< empty: no source option
    QList<QByteArray> modes{"Lineart", "Gray", "Color"};
    std::vector<int> resolutions{75, 150, 300, 600};
    bool contrast = true;    ///< an integer "contrast" option, -100 .. 100
    double bedWidth = 215.9; ///< mm
    double bedHeight = 297.0;
    int feederSheets = 3;   ///< sheets in the feeder; a duplex source gives two pages each
    int jamAfterPages = -1; ///< the start after this many pages reports a jam
};

/// What the device was asked to do, for the test to check.
struct DeviceLog {
    std::vector<std::string> sets; ///< "name=value" per option write, in order
    int starts = 0;
    int cancels = 0;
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

    DeviceSetup m_setup;
    std::shared_ptr<DeviceLog> m_log;
    std::vector<std::unique_ptr<Option>> m_options;
    int m_sheetsLeft;
    int m_pages = 0;
    std::int64_t m_remaining = 0;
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

private:
    std::vector<DeviceSetup> m_setups;
};

} // namespace fake
