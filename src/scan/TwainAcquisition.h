#pragma once

#include "scan/AcquisitionSession.h"
#include "scan/TIETwainParams.h"

#include <atomic>

namespace scan {

class HostConnection;

/// The TWAIN interface as the scan job drives it. The DSM and its sources run in the
/// scanner driver host (TwainService there); this side keeps the TWAIN parameters
/// (the source list, the selected source, the capability cache with what the panel
/// changed) and sends them with every operation, taking back what the host's session
/// made of them. No DSM is ever loaded into the program itself.
///
/// A source's Location is its index in the DSM's list; its ID is its ProductName. The
/// panel's values go into the capability cache and reach the source with the next
/// acquisition. A stop at any level but Abandon ends the batch after the sheet in
/// progress, as TWAIN allows; a sheet that has not come within the host's cancel limit
/// ends the host (ScanStatus::DriverHung).
///
/// Threading: as AcquisitionSession.
class TwainAcquisition : public AcquisitionSession {
public:
    /// `params` is TIEAcquireParams' TWAIN parameter object; both must outlive this.
    TwainAcquisition(TIETwainParams& params, HostConnection& connection);
    ~TwainAcquisition() override;

    TIEAcquireApi api() const override { return ieaTwain; }
    const std::vector<AcquireSourceEntry>& sources() override;
    ScanStatus select(int location) override;
    int selected() const override { return m_selected; }
    QString sourceDetails(int location) override;
    bool setValue(PanelValue which, const QVariant& value) override;
    std::optional<QVariant> value(PanelValue which) override;
    bool acquire(const AcquireCallbacks& callbacks) override;
    void cancel(StopLevel level) override;
    ScanStatus lastStatus() const override { return m_lastStatus; }
    QString lastErrorText() const override;
    wia::DeviceOptions* deviceOptions() override { return nullptr; }

    /// Unloads the DSM in the host (TIETwainParams::FreeResources there).
    void freeResources();

private:
    class PageReceiver;

    /// Runs `operation` in the host on the parameters and takes back its state. False
    /// when the operation failed; m_lastStatus tells when the host did.
    bool run(std::uint8_t operation);

    TIETwainParams& m_params;
    HostConnection& m_connection;
    std::vector<AcquireSourceEntry> m_sources;
    bool m_listed = false;
    int m_selected = -1;
    ScanStatus m_lastStatus = ScanStatus::Good;
    std::atomic<StopLevel> m_stop{StopLevel::None};
};

} // namespace scan
